// "값 목록": a column's distinct values with their counts, most frequent
// first, each with a check box, and a search box that narrows the list. The
// values come from the column statistics of the view (at most
// kValueListLength of them, a note says when there are more); "(빈 값)"
// stands for the blank records. OK hands back the values ticked; the window
// builds the filter from them (value_filter.h).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sort/column_stats.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ravolin::app {

// How many values the list shows at most.
inline constexpr size_t kValueListLength = 10000;
inline constexpr const char* kBlankValueText = "(빈 값)";

class ValueListDialog : public QDialog {
  Q_OBJECT

 public:
  // `decode` turns bytes of the table's code page into text.
  ValueListDialog(const xbase::ColumnStats& stats, const xbase::FieldDescriptor& field,
                  const std::function<QString(std::string_view)>& decode, QWidget* parent);

  // The keys ticked ("" for the blank value), in the list's order.
  std::vector<std::string> tickedKeys() const;
  // The keys not ticked, when the list holds every value of the view (no
  // value left out, none estimated, no damaged value): then "not these"
  // says the same as "these".
  std::optional<std::vector<std::string>> untickedKeysIfComplete() const;

  // Shows only the values whose text holds `text` (case ignored).
  void narrow(const QString& text);
  // Ticks (or clears) every value shown.
  void tickShown(bool on);

  QLineEdit* searchBox() const { return search_; }
  QTreeWidget* list() const { return list_; }
  QLabel* note() const { return note_; }
  QPushButton* okButton() const { return ok_; }

 private:
  void updateOk();

  QLineEdit* search_;
  QTreeWidget* list_;
  QLabel* note_;
  QPushButton* ok_;
  std::vector<std::string> keys_;  // by row
  bool complete_ = false;
};

}  // namespace ravolin::app
