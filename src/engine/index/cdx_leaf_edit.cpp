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
#include <bit>
#include <cstring>

#include "engine/base/byte_order.h"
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
  // Filled up to `count` by read().
  std::array<uint32_t, kMaxEntries> recno;
  std::array<uint16_t, kMaxEntries> dup, trail, fresh;
  // at[j]: first byte of entry j's fresh key bytes; at[-1] is kPageSize.
  std::array<uint16_t, kMaxEntries> at;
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
    const uint32_t countMask = (uint32_t{1} << countBits) - 1;
    if (Le32(&p[14]) != recMask || p[18] != countMask || p[19] != countMask || p[20] != recBits ||
        p[21] != countBits || p[22] != countBits) {
      return false;
    }
    const size_t width = static_cast<size_t>(bytes);
    const size_t entriesEnd = 24 + count * width;
    if (entriesEnd > kPageSize) return false;
    // The packed entries copied with room to load each as 8 bytes.
    std::array<uint8_t, kPageSize + 8> raw;
    std::memcpy(raw.data(), &p[24], count * width);
    std::memset(raw.data() + count * width, 0, 8);
    const uint64_t valueMask = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
    int cursor = static_cast<int>(kPageSize);
    int damaged = 0;
    uint32_t highest = 0;
    const uint8_t* e = raw.data();
    for (size_t j = 0; j < count; ++j, e += width) {
      uint64_t v;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, e, 8);
      } else {
        v = 0;
        for (int k = 7; k >= 0; --k) v = v << 8 | e[k];
      }
      v &= valueMask;
      const uint32_t r = static_cast<uint32_t>(v) & recMask;
      const uint64_t t = v >> recBits;
      const int d = static_cast<int>(t & countMask);
      const int tr = static_cast<int>((t >> countBits) & countMask);
      const int f = keyLength - d - tr;
      damaged |= f;  // negative when the counts overlap
      cursor -= f;
      recno[j] = r;
      dup[j] = static_cast<uint16_t>(d);
      trail[j] = static_cast<uint16_t>(tr);
      fresh[j] = static_cast<uint16_t>(f);
      at[j] = static_cast<uint16_t>(cursor);
      highest = std::max(highest, r);
    }
    // The encoder stores 0 as the first entry's shared count.
    if (damaged < 0 || cursor < static_cast<int>(entriesEnd) || dup[0] != 0) return false;
    maxRecno = highest;
    return true;
  }

  uint64_t value(uint32_t r, int d, int tr) const {
    return r | (static_cast<uint64_t>(d) << recBits) |
           (static_cast<uint64_t>(tr) << (recBits + countBits));
  }
};

// Where (key, recno) stands among a leaf's entries: the first entry above
// it (`stopAtEqual`: not below it), and whether that entry equals it.
//
// Keys are never rebuilt to compare them: `match` is the length of the
// prefix the entry before shares with the key sought. An entry sharing more
// than that with its predecessor is below the key as its predecessor was; one
// sharing less or as much differs from the key only from its shared part on,
// which is its fresh bytes and then pad bytes.
struct Position {
  size_t index;
  bool equal;
};

Position Find(const Page& p, const Leaf& leaf, std::string_view key, uint32_t recno, size_t keyLength,
              uint8_t pad, bool stopAtEqual) {
  const auto* want = reinterpret_cast<const uint8_t*>(key.data());
  // want[wantEnd, keyLength) is all pad: an entry's pad bytes from there on
  // match without looking (runs of equal keys cost nothing).
  size_t wantEnd = keyLength;
  while (wantEnd > 0 && want[wantEnd - 1] == pad) --wantEnd;
  size_t match = 0;
  for (size_t j = 0; j < leaf.count; ++j) {
    const size_t dup = leaf.dup[j];
    const uint8_t* fresh = &p[leaf.at[j]];
    const size_t freshEnd = dup + leaf.fresh[j];
    int c = -1;
    size_t pos = match;
    if (dup <= match) {
      c = 0;
      for (pos = dup; pos < freshEnd; ++pos) {
        if (fresh[pos - dup] != want[pos]) {
          c = fresh[pos - dup] < want[pos] ? -1 : 1;
          break;
        }
      }
      if (c == 0) {
        for (; pos < wantEnd; ++pos) {
          if (pad != want[pos]) {
            c = pad < want[pos] ? -1 : 1;
            break;
          }
        }
        if (c == 0) pos = keyLength;
      }
      if (c == 0) c = leaf.recno[j] < recno ? -1 : leaf.recno[j] > recno ? 1 : 0;
    }
    if (c > 0 || (c == 0 && stopAtEqual)) return {j, c == 0};
    match = pos;
  }
  return {leaf.count, false};
}

// Key j rebuilt into `out`, backwards: each byte comes from the nearest
// entry at or before j whose own part (fresh bytes, then pad) covers it, so
// the walk stops at the first entry that shares nothing with its
// predecessor.
void RebuildKey(const Page& p, const Leaf& leaf, size_t j, size_t keyLength, uint8_t pad, char* out) {
  size_t filled = keyLength;  // out[filled, keyLength) is done
  for (;; --j) {
    const size_t dup = leaf.dup[j];
    if (dup < filled) {
      const size_t freshEnd = dup + leaf.fresh[j];
      if (freshEnd < filled) std::memset(out + freshEnd, pad, filled - freshEnd);
      std::memcpy(out + dup, &p[leaf.at[j]], std::min(freshEnd, filled) - dup);
      filled = dup;
    }
    if (filled == 0 || j == 0) return;
  }
}

// Key j rebuilt into `out` from the key before it, `before`.
void NextKey(const Page& p, const Leaf& leaf, size_t j, const char* before, uint8_t pad, char* out) {
  std::memcpy(out, before, leaf.dup[j]);
  std::memcpy(out + leaf.dup[j], &p[leaf.at[j]], leaf.fresh[j]);
  std::memset(out + leaf.dup[j] + leaf.fresh[j], pad, leaf.trail[j]);
}

int TrailOf(const char* key, int keyLength, uint8_t pad) {
  return static_cast<int>(TrailingPad(key, static_cast<size_t>(keyLength), pad));
}

int DupOf(const char* prev, const char* key, int keyLength, int trail) {
  return static_cast<int>(SharedPrefix(prev, key, static_cast<size_t>(keyLength - trail)));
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
  std::array<char, kPageSize> prevKey, nextKey;
  const size_t length = static_cast<size_t>(keyLength);
  const Position at = Find(p, leaf, key, recno, length, pad, false);
  const size_t i = at.index;
  if (i == leaf.count) return false;
  if (i > 0) RebuildKey(p, leaf, i - 1, length, pad, prevKey.data());
  // The first entry shares nothing with a key before it.
  NextKey(p, leaf, i, i > 0 ? prevKey.data() : key.data(), pad, nextKey.data());
  const char* next = nextKey.data();
  const int trail = TrailOf(key.data(), keyLength, pad);
  const int dup = i > 0 ? DupOf(prevKey.data(), key.data(), keyLength, trail) : 0;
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
  std::array<char, kPageSize> prevKey, nextKey;
  const size_t length = static_cast<size_t>(keyLength);
  const Position at = Find(p, leaf, key, recno, length, pad, true);
  const size_t i = at.index;
  // Not here, or the page's last entry: the general path handles both.
  if (!at.equal || i + 1 >= leaf.count) return false;
  uint32_t maxRecno = 0;
  for (size_t j = 0; j < leaf.count; ++j) {
    if (j != i) maxRecno = std::max(maxRecno, leaf.recno[j]);
  }
  if (EntryBytesFor(maxRecno, leaf.countBits) != leaf.bytes) return false;
  if (i > 0) RebuildKey(p, leaf, i - 1, length, pad, prevKey.data());
  // Entry i is the key itself.
  NextKey(p, leaf, i + 1, key.data(), pad, nextKey.data());
  const char* next = nextKey.data();
  const int nextTrail = leaf.trail[i + 1];
  const int nextDup = i > 0 ? DupOf(prevKey.data(), next, keyLength, nextTrail) : 0;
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
