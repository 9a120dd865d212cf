/*
 * Gives each distinct text a number in first-seen order. Every text is appended to one byte
 * buffer, with its end offset and hash recorded. A slot array with linear probing maps each hash
 * to its text number plus one. The slot array's size is always a power of two.
 */
#include "export/string_table.h"

#include <functional>

namespace ravolin::excel {

namespace {

uint32_t HashOf(std::string_view text) {
  const uint64_t h = std::hash<std::string_view>()(text);
  // Folds the 64-bit library hash into 32 bits so that its high half still affects which slot is
  // chosen.
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

std::string_view StringTable::at(uint32_t index) const {
  const size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(bytes_).substr(start, ends_[index] - start);
}

uint32_t StringTable::intern(std::string_view text) {
  // At most half the slots are used, so every probe ends at an empty one.
  if (2 * (size_t(size()) + 1) > slots_.size()) rehash(slots_.empty() ? 1024 : slots_.size() * 2);
  const uint32_t hash = HashOf(text);
  // The slot count starts at 1024 and only doubles, so masking wraps probes like a modulo.
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0) {
      const uint32_t index = size();
      slots_[slot] = index + 1;
      bytes_.append(text);
      ends_.push_back(bytes_.size());
      hashes_.push_back(hash);
      return index;
    }
    // The stored hash is compared first, so the text bytes are compared only when the two hashes
    // are equal.
    if (hashes_[held - 1] == hash && at(held - 1) == text) return held - 1;
  }
}

void StringTable::rehash(size_t slots) {
  slots_.assign(slots, 0);
  const size_t mask = slots - 1;
  for (uint32_t i = 0; i < size(); ++i) {
    size_t slot = hashes_[i] & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = i + 1;
  }
}

}  // namespace ravolin::excel
