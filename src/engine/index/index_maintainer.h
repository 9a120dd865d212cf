// IndexMaintainer: keeps every tag of a table's indexes true on each write of
// the table (the Table calls it through RecordWriteListener): the structural
// bag (.cdx, .nsx) and each single-index .ntx that belongs to the table.
//
//   append         the new record's key goes into every tag whose FOR
//                  condition holds for it;
//   post           only the tags whose key or FOR result changed: the old
//                  entry out, the new one in;
//   delete/recall  nothing (deleted records stay indexed);
//   zap            every tag keeps its definition and loses all its keys;
//   settle         after a stopped write: one record's entries made what its
//                  bytes give, entries past the last record removed.
//
// A unique tag holds each key once, under the lowest record number that has
// it (as a rebuild makes it): an append adds its key only when the tag lacks
// it; a post moves the entry to the record when it is now the lowest with
// its key, and when the record held its old key, hands that key on to the
// next record with it (found by a scan of the table).
//
// When a tag cannot be kept (its key or FOR expression does not compile with
// the engine's evaluator, a damaged index file) the table still
// opens and reads, but checkWritable() refuses every write with a message
// naming the tag and the expression, instead of writing a record the index
// would then contradict.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/field.h"
#include "engine/index/structural_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/base/platform_file.h"
#include "engine/table/record_write_listener.h"

namespace xbase::index {

class IndexMaintainer final : public RecordWriteListener {
 public:
  // Takes the open bag; `layout`, `codePage` and `dateFormat` are the table's.
  IndexMaintainer(std::unique_ptr<StructuralIndex> index, const RecordLayout& layout,
                  int codePage, DateFormat dateFormat = DateFormat::Ansi);
  // A maintainer for a bag that could not be opened: refuses every write
  // with `refusal`.
  explicit IndexMaintainer(std::string refusal);

  // Keeps `index` (an .ntx that belongs to the table) too.
  void add(std::unique_ptr<StructuralIndex> index, const RecordLayout& layout, int codePage,
           DateFormat dateFormat = DateFormat::Ansi);
  // An index this program cannot keep: writes are refused with `refusal`
  // (the first one added wins) unless stale indexes were allowed.
  void refuse(const std::string& refusal);

  void checkWritable() override;
  void recordAppended(uint32_t recno, std::span<const uint8_t> record) override;
  void recordChanged(uint32_t recno, std::span<const uint8_t> before,
                     std::span<const uint8_t> after) override;
  void tableZapped() override;
  void sync() override;
  void settleRecord(uint32_t recno, std::span<const uint8_t> image, uint32_t records) override;
  std::string verify(const Table& table) override;

  // "" when every tag is kept; else why writes are refused.
  const std::string& refusal() const { return refusal_; }
  // The table whose records a unique tag's upkeep scans (it owns this
  // listener, so it outlives it).
  void setTable(const Table* table) { table_ = table; }

  // An index of the table at `tablePath` that the user lets go stale: the
  // first write that changes keys notes it (stale_marks.h).
  void leaveStale(const std::string& tablePath, const std::string& indexPath);

  // The first index kept (the structural bag when the table has one).
  StructuralIndex* index() { return held_.empty() ? nullptr : held_.front().index.get(); }

 private:
  struct Held {
    std::unique_ptr<StructuralIndex> index;
    std::vector<std::optional<TagKeyMaker>> makers;
  };
  void noteStale();
  // A post's change to unique tag `t` of `h` (lowest-record rule above).
  void changeUnique(Held& h, size_t t, uint32_t recno, bool wasIn, bool isIn);

  std::vector<Held> held_;
  std::string refusal_;
  std::string tablePath_;
  const Table* table_ = nullptr;
  std::vector<std::string> stale_;  // indexes to note as stale at the first write
  std::string oldKey_, newKey_;  // a post's keys, storage kept between posts
};

// The lowest record of `table` other than `except` that `maker`'s tag takes
// (its FOR condition holds, deleted or not) with key `key`: the record a
// unique tag holds that key under once `except` gives it up. A scan of the
// table.
std::optional<uint32_t> NextHolder(const Table& table, const TagKeyMaker& maker, std::string_view key,
                                   uint32_t except);

// Opens the bag at `path` (.cdx or .nsx by its extension) for a table with
// `layout` and `codePage`; `shared` when the table is open shared. Its
// writes go through `faults` (may be null).
std::unique_ptr<StructuralIndex> OpenBag(const std::string& path, bool readOnly, bool shared,
                                         const RecordLayout& layout, int codePage,
                                         FileFaults* faults = nullptr);

}  // namespace xbase::index
