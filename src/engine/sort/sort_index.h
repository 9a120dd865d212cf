// The sort index: a single-order index built from a key expression over every
// record, kept in memory as the table's controlling order and written to a
// file of our own format.
//
// Order: keys ascending (or descending), equal keys by increasing record
// number (the sort is stable). Character keys collate by the characters they
// encode (engine/sort/collation.h: Korean dictionary order for code page 949),
// trailing blanks insignificant; numeric keys numerically; dates
// chronologically with the empty date first; logical F before T.
//
// File layout (all integers little-endian); the same for ".ntx" and ".idx"
// names, an existing file is replaced:
//   0   4  magic "RVSX"
//   4   2  format version (1)
//   6   2  flags: bit 0 descending
//   8   1  key type: 'C', 'N', 'D' or 'L'
//   9   1  0
//  10   2  key length: the longest key's bytes in the table's code page
//          (C), 8 (N, D), 1 (L)
//  12   4  number of record numbers that follow (n)
//  16   2  length of the key expression (k)
//  18   2  length of the condition (c), 0 when none
//  20   k  key expression, bytes in the table's code page
//  20+k c  condition
//  then n x 4 bytes: record numbers in index order
// The file is written when the index is built. An edit (post, append, zap)
// changes the order in memory only; the file is written again, to a new
// file renamed over the old one, when the order is flushed: when the table
// drops the order (closeIndexes, another order) or closes, or when the index
// is destroyed. It is never truncated in place and never left open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expression.h"
#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace xbase {

inline constexpr char kSortIndexMagic[4] = {'R', 'V', 'S', 'X'};

class SortIndex : public Table::ActiveOrder {
 public:
  // When the file is written: as the order is built, or later by save()
  // (a worker that has more cancellable work to do after the sort writes the
  // file last, so that a cancel leaves the disk as it was).
  enum class FileWrite { Now, Later };

  // Builds the order over every record of the open `table` and writes
  // `file` (with FileWrite::Later: save() writes it). Throws Error
  // (IOError when the file cannot be written; Cancelled when `progress` was
  // cancelled, before anything is written). `progress` (may be null) hears
  // of every few thousand records keyed.
  SortIndex(const Table& table, std::string file, Expression key, bool descending,
            std::optional<Expression> condition, TaskProgress* progress = nullptr,
            FileWrite write = FileWrite::Now);

  // Makes `table` the one the key reads memo text from: for an index built
  // over another handle of the same file (a worker's), before it becomes
  // `table`'s order.
  void attachTo(const Table& table);
  ~SortIndex() override;

  std::vector<uint32_t> recnos(const Table& table) override;
  void recordChanging(const Table& table, uint32_t recno) override;
  void recordWritten(const Table& table, uint32_t recno, bool appended) override;
  const std::vector<uint32_t>* placeOf(uint32_t recno, size_t& at) const override;
  // Writes the file when the order changed since it was last written.
  void flush() override;
  // Writes the file now, whether or not the order changed; Error(Cancelled)
  // from `progress` between two blocks leaves the file that was there.
  void save(TaskProgress* progress);

  const std::vector<uint32_t>& order() const { return order_; }
  const std::string& file() const { return file_; }
  ValueType keyType() const { return key_.type(); }
  bool descending() const { return descending_; }

 private:
  // Sorts every record again (SortRecords) into order_.
  void sortAll(const Table& table, TaskProgress* progress = nullptr);
  // The key of `recno` as FullSortKey bytes, read from the record.
  std::string keyOf(const Table& table, uint32_t recno) const;
  // keyOf for a record being placed (insert, move), the key read once: a
  // character key's length also widens keyLength_.
  std::string placingKey(const Table& table, uint32_t recno);
  bool included(const Table& table, uint32_t recno);
  // Whether entry `other` goes before `recno` with key `key` in the order.
  bool before(const Table& table, uint32_t other, const std::string& key, uint32_t recno) const;
  void insert(const Table& table, uint32_t recno);
  // Where `recno` stands in order_ (order_.size() when it is not there):
  // the place recordChanging found, checked, else a walk.
  size_t oldPlaceOf(uint32_t recno) const;
  // Moves order_[from] (record `recno`, whose key changed) to its place.
  void move(const Table& table, size_t from, uint32_t recno);
  void extendTo(const Table& table, uint32_t records);
  // Writes the order to file_; Error(Cancelled) from `progress` between two
  // blocks of the file leaves nothing new behind.
  void writeFile(TaskProgress* progress = nullptr) const;

  std::string file_;
  Expression key_;
  std::optional<Expression> condition_;
  bool descending_;
  int codePage_;
  const class Collation& collation_;
  // The order is all the index keeps: keys are read again from the records
  // when an edit or an append needs a place found (a binary search); an
  // edited record is found by its old key, read before the write.
  std::vector<uint32_t> order_;
  uint32_t keyed_ = 0;             // records 1..keyed_ have been placed
  uint16_t keyLength_ = 0;
  bool dirty_ = false;             // the order differs from the file
  // Found by recordChanging from the record's old key, for the
  // recordWritten that follows: a binary search instead of a walk.
  uint32_t changingRecno_ = 0;
  size_t changingAt_ = 0;  // order_.size() when the record was not in it
  // Where the last record placed (insert, move) went, for placeOf.
  uint32_t placedRecno_ = 0;
  size_t placedAt_ = 0;
};

// The table's Index: builds a sort index over `table` into `file` and makes
// it the controlling order (the view is read again, a query stays in force).
// Refuses (Error InvalidArgument) an empty file name or key, a key that does
// not compile or is a memo field, and a condition that is not logical.
// `option` 0 is the standard index; no other option is defined and other
// values build the same index. `condition`, when not empty, keeps only the
// records for which it is true.
void Index(Table& table, const std::string& file, const std::string& keyExpression, int option,
           bool descending, const std::string& condition);

// The building half of Index, for a worker: checks the arguments the same
// way and builds the index over `table` (a read-only handle of the file),
// cancellable through `progress`, without making it any table's order. The
// caller flushes the order in force on the window's table beforehand (it may
// own the same file), then attaches the index to that table and sets it as
// the order there.
std::shared_ptr<SortIndex> BuildSortIndex(
    const Table& table, const std::string& file, const std::string& keyExpression,
    bool descending, const std::string& condition, TaskProgress* progress,
    SortIndex::FileWrite write = SortIndex::FileWrite::Now);

}  // namespace xbase
