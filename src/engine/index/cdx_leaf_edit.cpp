// InsertIntoLeaf / RemoveFromLeaf (cdx_page.h): one entry of a compact leaf
// changed without decoding the page into strings.
//
// Leaf layout (cdx_page.h): +12 free bytes, +14 record-number mask, +18/19
// duplicate/trailing masks, +20/21/22 their bit widths, +23 bytes per entry
// E; from +24 the packed entries (recno | dup << RN | trail << (RN + DC));
// key bytes packed backwards from +512 in entry order, so entry j's fresh
// bytes sit just below entry j-1's.
//
// An entry added before entry i (or entry i taken away) changes only that
// entry, the shared-prefix count of the entry after it, and the place of the
// key bytes of the entries after that, which move down (up) as one block.
// Everything else keeps its bytes, so the page stays what EncodeNode writes.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/index/cdx_page.h"

namespace xbase::index::cdx {

namespace {

constexpr size_t kMaxEntries = (kPageSize - 24) / 3;

// Bits for a duplicate or trailing count of up to `keyLength` (as the
// encoder chooses them).
int CountBits(int keyLength) {
  int bits = 0;
  while ((1 << bits) <= keyLength) ++bits;
  return bits;
}

// Bytes per entry the encoder gives a page whose highest record number is
// `maxRecno`.
int EntryBytesFor(uint32_t maxRecno, int countBits) {
  int bits = 1;
  while (bits < 32 && (maxRecno >> bits) != 0) ++bits;
  return std::max(3, (bits + 2 * countBits + 7) / 8);
}

// A leaf page's entries with their counts decoded and the place of each
// entry's fresh key bytes, when the page is a leaf in the encoder's layout.
struct Leaf {
  size_t count = 0;
  int bytes = 0, recBits = 0, countBits = 0;
  uint32_t recMask = 0;
  std::array<uint32_t, kMaxEntries> recno{};
  std::array<uint16_t, kMaxEntries> dup{}, trail{}, fresh{};
  // at[j]: first byte of entry j's fresh key bytes; at[-1] is kPageSize.
  std::array<uint16_t, kMaxEntries> at{};
  uint32_t maxRecno = 0;

  size_t keyAreaStart() const { return count == 0 ? kPageSize : at[count - 1]; }
  size_t above(size_t j) const { return j == 0 ? kPageSize : at[j - 1]; }

  bool read(const Page& p, int keyLength) {
    if ((Le16(&p[0]) & kAttrLeaf) == 0 || Le16(&p[0]) > 3) return false;
    count = Le16(&p[2]);
    countBits = CountBits(keyLength);
    bytes = p[23];
    if (count == 0 || count > kMaxEntries || bytes < 3 || bytes > 8) return false;
    recBits = std::min(32, bytes * 8 - 2 * countBits);
    if (recBits < 1) return false;
    recMask = recBits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << recBits) - 1;
    const uint8_t countMask = static_cast<uint8_t>((1 << countBits) - 1);
    if (Le32(&p[14]) != recMask || p[18] != countMask || p[19] != countMask || p[20] != recBits ||
        p[21] != countBits || p[22] != countBits) {
      return false;
    }
    const size_t entriesEnd = 24 + count * static_cast<size_t>(bytes);
    if (entriesEnd > kPageSize) return false;
    size_t cursor = kPageSize;
    for (size_t j = 0; j < count; ++j) {
      uint64_t v = 0;
      for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[24 + j * bytes + k];
      recno[j] = static_cast<uint32_t>(v) & recMask;
      const uint64_t t = v >> recBits;
      const int d = j == 0 ? 0 : static_cast<int>(t & countMask);
      const int tr = static_cast<int>((t >> countBits) & countMask);
      const int f = keyLength - d - tr;
      if (f < 0 || cursor < entriesEnd + static_cast<size_t>(f)) return false;
      cursor -= static_cast<size_t>(f);
      dup[j] = static_cast<uint16_t>(d);
      trail[j] = static_cast<uint16_t>(tr);
      fresh[j] = static_cast<uint16_t>(f);
      at[j] = static_cast<uint16_t>(cursor);
      maxRecno = std::max(maxRecno, recno[j]);
    }
    return true;
  }

  uint64_t value(uint32_t r, int d, int tr) const {
    return r | (static_cast<uint64_t>(d) << recBits) |
           (static_cast<uint64_t>(tr) << (recBits + countBits));
  }
};

// Keys of a leaf rebuilt one after the other, the last three kept.
class KeyWalk {
 public:
  KeyWalk(const Page& p, const Leaf& leaf, int keyLength, uint8_t pad)
      : p_(p), leaf_(leaf), length_(static_cast<size_t>(keyLength)), pad_(pad) {}

  // Rebuilds key j (j must be the one after the last rebuilt).
  const char* next(size_t j) {
    char* key = buf_[j % 3].data();
    if (leaf_.dup[j] > 0) std::memcpy(key, buf_[(j + 2) % 3].data(), leaf_.dup[j]);
    std::memcpy(key + leaf_.dup[j], &p_[leaf_.at[j]], leaf_.fresh[j]);
    std::memset(key + leaf_.dup[j] + leaf_.fresh[j], pad_, leaf_.trail[j]);
    return key;
  }
  const char* key(size_t j) const { return buf_[j % 3].data(); }

 private:
  const Page& p_;
  const Leaf& leaf_;
  size_t length_;
  uint8_t pad_;
  std::array<std::array<char, kPageSize>, 3> buf_;
};

int Compare(const char* a, std::string_view key, uint32_t aRecno, uint32_t recno) {
  int c = std::memcmp(a, key.data(), key.size());
  if (c != 0) return c;
  return aRecno < recno ? -1 : aRecno > recno ? 1 : 0;
}

int TrailOf(const char* key, int keyLength, uint8_t pad) {
  int trail = 0;
  while (trail < keyLength && static_cast<uint8_t>(key[keyLength - 1 - trail]) == pad) ++trail;
  return trail;
}

int DupOf(const char* prev, const char* key, int keyLength, int trail) {
  int dup = 0;
  while (dup < keyLength - trail && prev[dup] == key[dup]) ++dup;
  return dup;
}

void PutValue(uint8_t* at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Writes into `out` the page `p` with entries [from, to) of `leaf` replaced
// by `middle` (packed values and their fresh key bytes, in order).
struct NewEntry {
  uint64_t value;
  const char* bytes;
  size_t fresh;
};

bool Splice(const Page& p, const Leaf& leaf, size_t from, size_t to, const NewEntry* middle,
            size_t middleCount, Page& out) {
  const size_t e = static_cast<size_t>(leaf.bytes);
  const size_t count = leaf.count - (to - from) + middleCount;
  const size_t entriesEnd = 24 + count * e;
  // Key bytes of the entries before `from` stay where they are; those of
  // the entries from `to` on move as one block.
  const size_t top = leaf.above(from);
  const size_t restEnd = leaf.above(to);
  const size_t rest = restEnd - leaf.keyAreaStart();
  size_t middleFresh = 0;
  for (size_t m = 0; m < middleCount; ++m) middleFresh += middle[m].fresh;
  if (top < middleFresh + rest || top - middleFresh - rest < entriesEnd) return false;
  out.fill(0);
  std::memcpy(&out[0], &p[0], 24);
  PutLe16(&out[2], static_cast<uint16_t>(count));
  std::memcpy(&out[24], &p[24], from * e);
  for (size_t m = 0; m < middleCount; ++m) PutValue(&out[24 + (from + m) * e], middle[m].value, leaf.bytes);
  std::memcpy(&out[24 + (from + middleCount) * e], &p[24 + to * e], (leaf.count - to) * e);
  std::memcpy(&out[top], &p[top], kPageSize - top);
  size_t cursor = top;
  for (size_t m = 0; m < middleCount; ++m) {
    cursor -= middle[m].fresh;
    std::memcpy(&out[cursor], middle[m].bytes, middle[m].fresh);
  }
  cursor -= rest;
  std::memcpy(&out[cursor], &p[leaf.keyAreaStart()], rest);
  PutLe16(&out[12], static_cast<uint16_t>(cursor - entriesEnd));
  return true;
}

}  // namespace

bool InsertIntoLeaf(Page& p, std::string_view key, uint32_t recno, int keyLength, uint8_t pad) {
  Leaf leaf;
  if (static_cast<int>(key.size()) != keyLength || !leaf.read(p, keyLength)) return false;
  if (EntryBytesFor(std::max(leaf.maxRecno, recno), leaf.countBits) != leaf.bytes) return false;
  // The new entry goes before the first entry above it; none above means it
  // would be the page's last.
  KeyWalk walk(p, leaf, keyLength, pad);
  size_t i = 0;
  for (; i < leaf.count; ++i) {
    if (Compare(walk.next(i), key, leaf.recno[i], recno) > 0) break;
  }
  if (i == leaf.count) return false;
  const char* next = walk.key(i);
  const char* prev = i > 0 ? walk.key(i - 1) : nullptr;
  const int trail = TrailOf(key.data(), keyLength, pad);
  const int dup = prev ? DupOf(prev, key.data(), keyLength, trail) : 0;
  const int nextTrail = leaf.trail[i];
  const int nextDup = DupOf(key.data(), next, keyLength, nextTrail);
  const NewEntry middle[2] = {
      {leaf.value(recno, dup, trail), key.data() + dup, static_cast<size_t>(keyLength - dup - trail)},
      {leaf.value(leaf.recno[i], nextDup, nextTrail), next + nextDup,
       static_cast<size_t>(keyLength - nextDup - nextTrail)},
  };
  Page out;
  if (!Splice(p, leaf, i, i + 1, middle, 2, out)) return false;
  p = out;
  return true;
}

bool RemoveFromLeaf(Page& p, std::string_view key, uint32_t recno, int keyLength, uint8_t pad) {
  Leaf leaf;
  if (static_cast<int>(key.size()) != keyLength || !leaf.read(p, keyLength)) return false;
  KeyWalk walk(p, leaf, keyLength, pad);
  size_t i = 0;
  for (; i < leaf.count; ++i) {
    int c = Compare(walk.next(i), key, leaf.recno[i], recno);
    if (c == 0) break;
    if (c > 0) return false;
  }
  // Not here, or the page's last entry: the general path handles both.
  if (i + 1 >= leaf.count) return false;
  uint32_t maxRecno = 0;
  for (size_t j = 0; j < leaf.count; ++j) {
    if (j != i) maxRecno = std::max(maxRecno, leaf.recno[j]);
  }
  if (EntryBytesFor(maxRecno, leaf.countBits) != leaf.bytes) return false;
  const char* next = walk.next(i + 1);
  const char* prev = i > 0 ? walk.key(i - 1) : nullptr;
  const int nextTrail = leaf.trail[i + 1];
  const int nextDup = prev ? DupOf(prev, next, keyLength, nextTrail) : 0;
  const NewEntry middle[1] = {
      {leaf.value(leaf.recno[i + 1], nextDup, nextTrail), next + nextDup,
       static_cast<size_t>(keyLength - nextDup - nextTrail)},
  };
  Page out;
  if (!Splice(p, leaf, i, i + 2, middle, 1, out)) return false;
  p = out;
  return true;
}

}  // namespace xbase::index::cdx
