// ValueCounter: how many times each byte string occurred, for the walks that
// count a column's values. Open addressing over hashes the caller computed
// once (HashBytes), keys kept back to back in one buffer: counting a record
// costs a probe and, for a new value, one append. clear() keeps the memory
// for the next range of records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

class ValueCounter {
 public:
  struct Entry {
    uint64_t hash = 0;
    uint64_t count = 0;
    uint64_t mark = 0;  // the caller's (a frequency estimate); 0 when added
    uint32_t keyAt = 0;
    uint32_t keyLength = 0;
  };

  // Adds `count` to `key`'s count (a new key starts at 0); gives its entry's
  // index, valid until the next clear().
  size_t add(std::string_view key, uint64_t hash, uint64_t count);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  // Gives back the memory too.
  void release();

  const Entry& entry(size_t i) const { return entries_[i]; }
  Entry& entry(size_t i) { return entries_[i]; }
  std::string_view key(const Entry& e) const { return {keys_.data() + e.keyAt, e.keyLength}; }
  const std::vector<Entry>& entries() const { return entries_; }

  // Keeps the entries for which keep(entry) is true, in their order.
  template <typename Keep>
  void retain(Keep keep) {
    ValueCounter kept;
    for (const Entry& e : entries_)
      if (keep(e)) kept.entries_[kept.add(key(e), e.hash, e.count)].mark = e.mark;
    *this = std::move(kept);
  }

 private:
  void grow();
  std::vector<uint32_t> slots_;  // entry index + 1; 0 empty; size a power of two
  std::vector<Entry> entries_;
  std::string keys_;
};

}  // namespace xbase
