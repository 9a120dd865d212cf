// The view of a table: the record numbers the user sees, in view order.
// Engine-internal (Table's cursor and navigation sit on it).
//
// Kept small for large tables: when every record shows in record-number
// order (no order, no filter, nothing hidden) the view holds no list at all
// ("identity": row == recno - 1). Otherwise it holds the list of record
// numbers. Moving to a record finds its row by binary search when the list
// is in record-number order; in another order through the inverse (record ->
// row), built only when first asked for and dropped when the list changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/table.h"

namespace xbase {

class TableView {
 public:
  static constexpr uint32_t kNoRow = 0xFFFFFFFFu;

  bool built() const { return built_; }
  bool identity() const { return identity_; }
  void invalidate() {
    built_ = false;
    clearList();
  }
  // Builds the view from the order (or record numbers), hiding deleted
  // records (when asked) and those the filter rejects, except records marked
  // in `keep` (may be null).
  void build(const Table& table, Table::ActiveOrder* order, const Table::RecordPredicate& filter,
             bool hideDeleted, uint32_t records, const std::vector<bool>* keep);
  // Takes `rows` as the view (built, not identity).
  void assign(std::vector<uint32_t> rows);

  uint32_t count(uint32_t records) const {
    return identity_ ? records : static_cast<uint32_t>(rows_.size());
  }
  uint32_t recnoAt(uint32_t row) const { return identity_ ? row + 1 : rows_[row]; }
  // Row of `recno`, or kNoRow.
  uint32_t rowOf(uint32_t recno, uint32_t records) const;
  const std::vector<uint32_t>& rows() const { return rows_; }

  // A record appended at the end of record-number order.
  void appended(uint32_t recno, uint32_t recordsBefore);
  // Removes `recno` from the view (a delete while deleted records are hidden).
  void remove(uint32_t recno, uint32_t records);

 private:
  void clearList() {
    std::vector<uint32_t>().swap(rows_);
    std::vector<uint32_t>().swap(inverse_);
  }

  bool built_ = false;
  bool identity_ = false;
  bool ascending_ = true;  // rows_ in record-number order
  std::vector<uint32_t> rows_;
  mutable std::vector<uint32_t> inverse_;  // by record number; empty until asked for
};

}  // namespace xbase
