// RecordGrid, the main window's grid: a QTableView over TableModel with an
// indicator column, column lines, row lines and resizable columns.
//
// The indicator column (a triangle on the current record, an I-beam while it
// is edited) is a narrow strip of our own (indicator()) that the window lays
// out at the grid's left edge, rather than the table's vertical header: the
// header measures and paints per-row sections, which costs tens of
// milliseconds on a view of a million records each time the view is re-read.
#pragma once

#include <QTableView>
#include <utility>

namespace ravolin::app {

class RecordGrid : public QTableView {
  Q_OBJECT
 public:
  static constexpr int kIndicatorWidth = 12;

  explicit RecordGrid(QWidget* parent = nullptr);
  ~RecordGrid() override;

  // Cells are edited in place (typing or double click starts).
  void setEditingEnabled(bool on);
  bool editingEnabled() const { return editingEnabled_; }
  // Writes an open cell editor's text into the model and closes it.
  void commitEditor();
  // Closes an open cell editor without writing.
  void cancelEditor();
  bool hasOpenEditor() const;
  QWidget* indicator() const { return indicator_; }
  void setModel(QAbstractItemModel* model) override;
  // First and last rows wholly inside the viewport (-1, -1 when none).
  std::pair<int, int> visibleRows() const;

 signals:
  // Ctrl+Delete: the window asks before deleting the current record.
  void deleteRequested();
  // Delete: the window's "delete one record" command, with its question.
  void deleteOneRequested();
  // Ctrl+End while the model does not have every row yet: the window moves
  // to the last record once the rows are known.
  void lastRowRequested();

 protected:
  // The rows scroll a whole row at a time with the top row always whole:
  // at the end of the view the last row is whole too and any space left
  // stays blank below it (Qt's own table would push the top row half under
  // the column titles to fill that space).
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;
  void keyPressEvent(QKeyEvent* event) override;
  // The wheel moves the current record with the rows it scrolls, so the
  // current record stays on screen.
  void wheelEvent(QWheelEvent* event) override;
  // A smaller grid (a taller lower pane, a smaller window) scrolls so that
  // the current record stays on screen.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Puts the rows' offset on the top row of the scroll bar's value.
  void alignTopRow();
  // Makes the visible row nearest to the current one current, after the user
  // scrolled with the scroll bar.
  void keepCurrentVisible();
  // Moves the current cell to `row`, keeping its column.
  void moveCurrentToRow(int row);

  bool editingEnabled_ = false;
  bool userScrolled_ = false;  // the scroll bar was used; the next scroll follows it
  int wheelRemainder_ = 0;     // eighths of a degree not yet turned into rows
  QWidget* indicator_ = nullptr;
};

}  // namespace ravolin::app
