/*
 * Counts byte strings in an open-addressing table: slots_ holds entry index plus one, entries_ the
 * hashes and counts, keys_ every key back to back.
 */
#include "engine/base/value_counter.h"

#include <cstring>

namespace xbase {

size_t ValueCounter::add(std::string_view key, uint64_t hash, uint64_t count) {
  // Keeps the table at most half full; the first add finds slots_ empty and grows it to 1024.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0) {
      Entry e;
      e.hash = hash;
      e.count = count;
      e.keyAt = uint32_t(keys_.size());
      e.keyLength = uint32_t(key.size());
      keys_.append(key);
      entries_.push_back(e);
      slots_[at] = uint32_t(entries_.size());
      return entries_.size() - 1;
    }
    Entry& e = entries_[slot - 1];
    // A slot matches only on equal hash, length and bytes.
    if (e.hash == hash && e.keyLength == key.size() &&
        std::memcmp(keys_.data() + e.keyAt, key.data(), key.size()) == 0) {
      e.count += count;
      return slot - 1;
    }
  }
}

void ValueCounter::grow() {
  const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Entries hold distinct keys, so rehashing takes the first empty slot with no key comparison.
    size_t at = size_t(entries_[i].hash) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = uint32_t(i + 1);
  }
}

void ValueCounter::clear() {
  if (!entries_.empty()) std::memset(slots_.data(), 0, slots_.size() * sizeof slots_[0]);
  entries_.clear();
  keys_.clear();
}

void ValueCounter::release() { *this = ValueCounter(); }

}  // namespace xbase
