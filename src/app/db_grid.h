// DBGridEh1: the record grid, a QTableView over TableModel with an indicator
// column (the vertical header), column lines, row lines and resizable columns.
#pragma once

#include <QTableView>

namespace ravolin::app {

class DbGrid : public QTableView {
  Q_OBJECT
 public:
  explicit DbGrid(QWidget* parent = nullptr);

  // dgEditing: cells are edited in place (typing or double click starts).
  void setEditingEnabled(bool on);
  bool editingEnabled() const { return editingEnabled_; }
  // Writes an open cell editor's text into the model and closes it.
  void commitEditor();
  // Closes an open cell editor without writing.
  void cancelEditor();
  bool hasOpenEditor() const;

 private:
  bool editingEnabled_ = false;
};

}  // namespace ravolin::app
