/*
 * Turns one tag of the table's structural index into a vector of record numbers and keeps that
 * vector in step with edits. Walk finds the tag by name ignoring ASCII case, compiles its key
 * maker and collects the entries in stored order, reversed for a descending tag. Each edit comes
 * as recordChanging before the write, which remembers the record's spot and old key, then
 * recordWritten, which takes the record out and reinserts it by binary search over keys recomputed
 * from the current records.
 */
#include "engine/index/tag_order.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/index/index_maintainer.h"

namespace xbase::index {
namespace {

// Upper-cases ASCII letters only; every other byte passes through unchanged.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

std::unique_ptr<StructuralIndex> OpenForReading(const Table& table) {
  const std::string path = table.structuralIndexPath();
  if (path.empty()) throw Error(ErrorKind::InvalidArgument, "the table has no structural index");
  return OpenBag(path, true, false, table.layout(), table.codePage());
}

}  // namespace

std::vector<TagChoice> ListTagOrders(const Table& table) {
  std::vector<TagChoice> out;
  if (table.structuralIndexPath().empty()) return out;
  const auto index = OpenForReading(table);
  for (const TagDefinition& tag : index->tags()) {
    TagChoice choice{tag, {}};
    try {
      // The maker is built only to see whether it throws; its message becomes the reason the tag
      // cannot give an order, and the tag is listed either way.
      TagKeyMaker maker(tag, table.layout(), table.codePage(), table.dateFormat);
    } catch (const Error& e) {
      choice.unusable = e.what();
    }
    out.push_back(std::move(choice));
  }
  return out;
}

std::shared_ptr<TagOrder> TagOrder::Walk(const Table& table, const std::string& tagName,
                                         TaskProgress* progress) {
  auto index = OpenForReading(table);
  const std::vector<TagDefinition>& tags = index->tags();
  const std::string wanted = Upper(tagName);
  const auto found = std::find_if(tags.begin(), tags.end(),
                                  [&](const TagDefinition& t) { return Upper(t.name) == wanted; });
  if (found == tags.end())
    throw Error(ErrorKind::InvalidArgument, "the structural index has no tag " + tagName);
  // Built before the walk, so a key the evaluator cannot handle fails before any entry is read.
  TagKeyMaker maker(*found, table.layout(), table.codePage(), table.dateFormat);
  std::vector<uint32_t> order;
  // The record count is a capacity hint and the progress total; a FOR condition can leave fewer
  // entries, so progress may stop below the total.
  order.reserve(table.recordCount());
  const uint64_t total = table.recordCount();
  index->forEachEntry(size_t(found - tags.begin()), [&](std::string_view, uint32_t recno) {
    order.push_back(recno);
    if (progress && order.size() % TaskProgress::kStepEvery == 0) progress->step(order.size(), total);
  });
  // forEachEntry yields ascending stored order, so a descending tag is reversed once here.
  if (found->descending) std::reverse(order.begin(), order.end());
  return std::shared_ptr<TagOrder>(new TagOrder(std::move(maker), std::move(order)));
}

TagOrder::TagOrder(TagKeyMaker maker, std::vector<uint32_t> order)
    : maker_(std::move(maker)), order_(std::move(order)) {}

std::vector<uint32_t> TagOrder::recnos(const Table&) { return order_; }

std::string TagOrder::keyOf(const Table& table, uint32_t recno) const {
  return maker_.key(RecordRef{table.recordBytes(recno), recno});
}

// Stored order is key bytes, then record number, ascending; a descending
// tag walks it backwards.
bool TagOrder::before(const Table& table, const std::string& key, uint32_t recno,
                      uint32_t other) const {
  // The other record's key is recomputed from its current bytes. Example: equal keys, recno 5
  // against other 3 gives false ascending and true descending.
  const std::string otherKey = keyOf(table, other);
  const int c = key.compare(otherKey);
  const bool less = c != 0 ? c < 0 : recno < other;
  const bool greater = c != 0 ? c > 0 : recno > other;
  return tag().descending ? greater : less;
}

// Finds the first position whose record (key, recno) must precede; the record's own entry never
// counts, so the search lands just past it. Example: records 2, 7, 9 with keys A, B, C and (B, 8):
// mid 1 is not after, low = 2; mid 2 is, high = 2; result 2.
size_t TagOrder::placeFor(const Table& table, const std::string& key, uint32_t recno) const {
  size_t low = 0, high = order_.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (order_[mid] != recno && before(table, key, recno, order_[mid]))
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

void TagOrder::recordChanging(const Table& table, uint32_t recno) {
  changingRecno_ = recno;
  changingAt_ = order_.size();
  const RecordRef record{table.recordBytes(recno), recno};
  if (!maker_.included(record)) return;
  changingKey_ = maker_.key(record);
  // The record's entry is just before where its own key would go after it.
  const size_t after = placeFor(table, changingKey_, recno);
  if (after > 0 && order_[after - 1] == recno) {
    changingAt_ = after - 1;
    return;
  }
  // The tag and the record disagree (the index was out of step, or a unique
  // tag holds the key under another record): look.
  const auto it = std::find(order_.begin(), order_.end(), recno);
  if (it != order_.end()) changingAt_ = size_t(it - order_.begin());
}

size_t TagOrder::place(const Table& table, const std::string& key, uint32_t recno) {
  size_t at = placeFor(table, key, recno);
  if (tag().unique) {
    // Keys are distinct: another holder of the key is next to the place.
    for (size_t i : {at - 1, at}) {
      if (i >= order_.size() || order_[i] == recno || keyOf(table, order_[i]) != key) continue;
      if (order_[i] < recno) return order_.size();
      order_.erase(order_.begin() + std::ptrdiff_t(i));
      othersMoved_ = true;
      if (i < at) --at;
      break;
    }
  }
  order_.insert(order_.begin() + std::ptrdiff_t(at), recno);
  return at;
}

void TagOrder::recordWritten(const Table& table, uint32_t recno, bool appended) {
  placedRecno_ = 0;
  othersEntered_.clear();
  // Record number 0 signals a zap.
  if (recno == 0) {  // zapped: the tag lost every key
    order_.clear();
    changingRecno_ = 0;
    return;
  }
  // An appended record is not in order_ yet; otherwise recordChanging's spot is used when it was
  // for this record, else a linear search.
  size_t from = order_.size();
  if (!appended) {
    from = changingRecno_ == recno ? changingAt_ : order_.size();
    if (changingRecno_ != recno) {
      const auto it = std::find(order_.begin(), order_.end(), recno);
      if (it != order_.end()) from = size_t(it - order_.begin());
    }
  }
  // Only when the record was found where recordChanging saw it is changingKey_ its old key, so
  // only then can a unique tag hand that key on.
  const bool held = from < order_.size() && order_[from] == recno && changingRecno_ == recno;
  changingRecno_ = 0;
  if (from < order_.size()) order_.erase(order_.begin() + std::ptrdiff_t(from));
  const RecordRef record{table.recordBytes(recno), recno};
  const bool included = maker_.included(record);
  const std::string key = included ? maker_.key(record) : std::string();
  // A unique tag's key the record held and no longer has goes to the next
  // record with it.
  othersMoved_ = false;
  if (tag().unique && held && !(included && key == changingKey_)) {
    if (const std::optional<uint32_t> next = NextHolder(table, maker_, changingKey_, recno)) {
      place(table, changingKey_, *next);
      othersMoved_ = true;
      othersEntered_.push_back(*next);
    }
  }
  if (!included) return;
  const size_t at = place(table, key, recno);
  // Only a move of this record alone can be told by its place.
  if (at == order_.size() || othersMoved_) return;
  placedRecno_ = recno;
  placedAt_ = at;
}

const std::vector<uint32_t>* TagOrder::placeOf(uint32_t recno, size_t& at) const {
  // Answers only for the record placed by the last write, and only while it still sits at that
  // spot.
  if (recno != placedRecno_ || placedAt_ >= order_.size() || order_[placedAt_] != recno)
    return nullptr;
  at = placedAt_;
  return &order_;
}

}  // namespace xbase::index
