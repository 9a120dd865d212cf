// TableModel: the grid's model over the open table's view. Row r of the
// model is row r of the view (its record number comes from the view); column
// c is field c. Only the cells the grid asks for are read and decoded, so a
// table of a million records costs what ten do. A small cache keeps the
// first lines of memo cells, the one read that touches another file.
//
// While the table's view is partial (table.h) the model has the rows known
// so far: rows are added at the end as the view grows (viewGrew, and
// fetchMore when the grid scrolls to the last row), and every row is a live
// record from the start.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/table.h"
#include "ui/text_codec.h"

namespace ravolin::app {

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TableModel(xbase::Table& table, QObject* parent = nullptr);

  // Re-reads the table's fields and view (after an open, a query, an order
  // change, a delete or a zap).
  void reload();

  // The table's view knows more rows than the model has: they are added at
  // the end (before the record being inserted).
  void viewGrew();
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // In edit mode: checks the typed text against the field, writes it to the
  // record and posts it to the file. A refused value writes nothing and is
  // reported through onError.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Cells can be edited in place.
  void setEditing(bool on) { editing_ = on; }
  bool editing() const { return editing_; }

  // The record being inserted: one row after the view's rows that shows the
  // table's append buffer (the table must be appending). Typed cells change
  // that buffer only; the record reaches the file when the window posts it.
  void showNewRecord();
  // After the table's cancel: the row goes.
  void dropNewRecord();
  // After the table's post: the row becomes the record's own row (the whole
  // view is re-read when an order put the record elsewhere).
  void newRecordPosted();
  bool hasNewRecord() const { return newRow_ >= 0; }
  int newRecordRow() const { return newRow_; }
  // True when a field or a memo of the new record was given a value.
  bool newRecordTouched() const;

  // The indicator column marks this row (-1: none).
  void setCurrentRow(int row);
  int currentRow() const { return currentRow_; }

  QString fieldName(int column) const;
  // A cell's whole value as copied to the clipboard: what the cell shows,
  // but a memo's whole text (cut at kCopiedMemoChars characters, the most a
  // spreadsheet cell holds); a blob is "(BLOB)".
  static constexpr int kCopiedMemoChars = 32767;
  QString copyText(int row, int column) const;
  QString decode(std::string_view bytes) const;
  std::string encode(const QString& text) const;
  int codePage() const { return codePage_; }

  // Called with a message when an edit is refused.
  std::function<void(const QString&)> onError;
  // Called (queued) when a posted edit moved the record to another row.
  std::function<void()> onViewReordered;

 private:
  QString displayText(uint32_t recno, int field) const;
  QString newRecordText(int field) const;
  QString memoFirstLine(uint32_t recno, int field) const;
  QString validateAndWrite(int row, int field, const QString& text);

  xbase::Table& table_;
  int rows_ = 0;
  int columns_ = 0;
  int codePage_ = 949;
  bool editing_ = false;
  int currentRow_ = -1;
  int newRow_ = -1;                  // row of the record being inserted, -1: none
  std::vector<uint8_t> blankRecord_;  // its image when the insert began
  ravolin::ui::TextCodec codec_;
  mutable QHash<quint64, QString> memoCache_;
};

// The date a user typed (yyyy.mm.dd, yyyy-mm-dd, yyyy/mm/dd or yyyymmdd) as
// the eight digits a date field stores; "" for an empty text. `ok` turns
// false when the text is no real date.
std::string DateDigitsFromText(const QString& text, bool* ok);

}  // namespace ravolin::app
