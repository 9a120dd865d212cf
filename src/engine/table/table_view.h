// The view of a table: the record numbers the user sees, in view order.
// Engine-internal (Table's cursor and navigation sit on it).
//
// Kept small for large tables: when every record shows in record-number
// order (no order, no filter, nothing hidden) the view holds no list at all
// ("identity": row == recno - 1). Otherwise it holds the list of record
// numbers. Moving to a record finds its row by binary search when the list
// is in record-number order; in another order through the inverse (record ->
// row), built only when first asked for and dropped when the list changes.
//
// Partial: the view of every live record in record-number order can be known
// for records 1..scanned() only, and grow at its end as more of the file is
// read (by the window's own walk or from what a worker read). Rows already
// known never change meaning when it grows; rows past the known ones do not
// exist yet.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/table/table.h"

namespace xbase {

class TableView {
 public:
  static constexpr uint32_t kNoRow = 0xFFFFFFFFu;

  bool built() const { return built_; }
  bool identity() const { return identity_; }
  bool partial() const { return partial_; }
  // Records 1..scanned() are known (partial views; every record otherwise).
  uint32_t scanned() const { return scanned_; }
  // Changes whenever the view is dropped or rebuilt, never when it grows.
  uint64_t epoch() const { return epoch_; }
  void invalidate() {
    built_ = false;
    partial_ = false;
    scanned_ = 0;
    ++epoch_;
    clearList();
  }
  // Builds the view from the order (or record numbers), hiding deleted
  // records (when asked) and those the filter rejects, except records marked
  // in `keep` (may be null).
  void build(const Table& table, Table::ActiveOrder* order, const Table::RecordPredicate& filter,
             bool hideDeleted, uint32_t records, const std::vector<bool>* keep);
  // Takes `rows` as the view (built, not identity).
  void assign(std::vector<uint32_t> rows);

  // An empty partial view of the live records in record-number order.
  void beginPartial();
  // Adds the live records among scanned()+1..last (`live` ascending; numbers
  // outside that range are skipped, so overlapping reads add nothing twice).
  void extend(uint32_t last, std::span<const uint32_t> live);
  // The same, taking the list itself when the view knows no record yet.
  void extend(uint32_t last, std::vector<uint32_t>&& live);
  // Every record is known: the view is whole (identity when nothing is hidden).
  void finishPartial(uint32_t records);

  uint32_t count(uint32_t records) const {
    return identity_ ? records : static_cast<uint32_t>(rows_.size());
  }
  uint32_t recnoAt(uint32_t row) const { return identity_ ? row + 1 : rows_[row]; }
  // Row of `recno`, or kNoRow.
  uint32_t rowOf(uint32_t recno, uint32_t records) const;
  // The same without building the inverse (a walk when the list is in
  // another order): for the one look-up after the view was rebuilt.
  uint32_t findRow(uint32_t recno, uint32_t records) const;
  const std::vector<uint32_t>& rows() const { return rows_; }

  // A record appended at the end of record-number order.
  void appended(uint32_t recno, uint32_t recordsBefore);
  // Removes `recno` from the view (a delete while deleted records are hidden).
  void remove(uint32_t recno, uint32_t records);
  // The row of `recno` in a view whose rows are the records of an order
  // list less at most `hidden` of them, `recno` standing at `place` in
  // that list: looked for among the rows near `place` (kNoRow when not
  // there), without building the inverse.
  uint32_t findNear(uint32_t recno, size_t place, size_t hidden, uint32_t records) const;
  // A record the order moved (or added): `recno` goes right after the
  // record at row `after` (kNoRow: first), taken from the row it held
  // (`from` when that row holds it, else looked for; none for a new
  // record). Only the rows between its old place and the new one shift.
  // Gives its new row.
  uint32_t placeAfter(uint32_t recno, uint32_t after, uint32_t from, uint32_t records);

 private:
  void clearList() {
    std::vector<uint32_t>().swap(rows_);
    std::vector<uint32_t>().swap(inverse_);
  }

  bool built_ = false;
  bool identity_ = false;
  bool partial_ = false;
  uint32_t scanned_ = 0;
  uint64_t epoch_ = 0;
  bool ascending_ = true;  // rows_ in record-number order
  std::vector<uint32_t> rows_;
  mutable std::vector<uint32_t> inverse_;  // by record number; empty until asked for
};

}  // namespace xbase
