// TagOrder: a tag of the table's structural index (.cdx, .nsx) as the
// table's controlling order, read by walking the tag instead of sorting:
// the order is the tag's entries, in its direction, only the records its FOR
// condition keeps.
//
// Edits keep the order: the index file itself is kept true by the table's
// index maintainer; the order in memory moves the one record written, its
// place found by a binary search that evaluates the tag's key on the records
// it probes (the same encoded keys the file holds, so both agree). A unique
// tag follows the maintainer's rule: a key is held by the lowest record
// with it, so a record enters only ahead of a higher holder of its key
// (which leaves), and a record that gives up the key it held hands it on to
// the next record with that key. Zap empties the order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/progress.h"
#include "engine/index/tag_definition.h"
#include "engine/index/tag_key_maker.h"
#include "engine/table/table.h"

namespace xbase::index {

// A tag as the user chooses among them: its definition, and why it cannot
// give an order ("" when it can).
struct TagChoice {
  TagDefinition tag;
  std::string unusable;
};

// The tags of the open table's structural index, in creation order; empty
// when the table has none. Throws Error when the index cannot be read.
std::vector<TagChoice> ListTagOrders(const Table& table);

class TagOrder final : public Table::ActiveOrder {
 public:
  // Walks tag `tagName` (any case) of `table`'s structural index. `table`
  // may be a worker's read-only handle of the file; the order is then given
  // to the window's table. Throws Error: InvalidArgument when there is no
  // such tag, NotSupported when its key cannot be evaluated here, Corruption
  // or IOError from the file, Cancelled through `progress` (may be null).
  static std::shared_ptr<TagOrder> Walk(const Table& table, const std::string& tagName,
                                        TaskProgress* progress = nullptr);

  std::vector<uint32_t> recnos(const Table& table) override;
  void recordChanging(const Table& table, uint32_t recno) override;
  void recordWritten(const Table& table, uint32_t recno, bool appended) override;
  const std::vector<uint32_t>* placeOf(uint32_t recno, size_t& at) const override;
  std::vector<uint32_t> othersEntered() const override { return othersEntered_; }

  const TagDefinition& tag() const { return maker_.tag(); }
  const std::vector<uint32_t>& order() const { return order_; }

 private:
  TagOrder(TagKeyMaker maker, std::vector<uint32_t> order);
  // Whether (key, recno) goes before record `other` in the order.
  bool before(const Table& table, const std::string& key, uint32_t recno, uint32_t other) const;
  // Where (key, recno) goes in order_ (a binary search).
  size_t placeFor(const Table& table, const std::string& key, uint32_t recno) const;
  std::string keyOf(const Table& table, uint32_t recno) const;
  // Puts (key, recno) in its place, as the tag takes it: a unique tag's
  // holder of `key` leaves when it is a higher record, or keeps it and
  // `recno` stays out. The place, or order_.size() when left out.
  size_t place(const Table& table, const std::string& key, uint32_t recno);

  TagKeyMaker maker_;
  std::vector<uint32_t> order_;
  // Where recordChanging found the record (order_.size(): not in the tag).
  uint32_t changingRecno_ = 0;
  size_t changingAt_ = 0;
  std::string changingKey_;  // its key before the change (when in the tag)
  uint32_t placedRecno_ = 0;
  size_t placedAt_ = 0;
  bool othersMoved_ = false;  // the last write moved other records too (unique tag)
  std::vector<uint32_t> othersEntered_;  // ... and brought these into the tag
};

}  // namespace xbase::index
