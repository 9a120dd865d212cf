// StringTable — numbers distinct texts in the order they are first given:
// the shared strings of a workbook, where every text cell refers to its
// text by number.
//
// The texts lie end to end in one buffer and are found through an
// open-addressed table of their hashes, so a text seen before costs a hash,
// a probe or two and one compare, and a new one no allocation of its own.
// This runs once for every text cell of a sheet, on the one thread that
// joins the rows in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravolin::excel {

class StringTable {
 public:
  // The number of `text`: the one it got when first given, else the next
  // (size() before the call).
  uint32_t intern(std::string_view text);
  uint32_t size() const { return static_cast<uint32_t>(hashes_.size()); }
  // Text number `index` (below size()); valid until the next intern().
  std::string_view at(uint32_t index) const;

 private:
  void rehash(size_t slots);

  std::string bytes_;           // every text, end to end
  std::vector<size_t> ends_;    // where text i ends in bytes_ (it starts where i - 1 ends)
  std::vector<uint32_t> hashes_;  // of each text: probes compare them before the bytes
  std::vector<uint32_t> slots_;   // text number + 1 per slot, 0 for an empty slot
};

}  // namespace ravolin::excel
