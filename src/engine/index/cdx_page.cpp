// CDX tag headers and node pages (layout in cdx_page.h).
#include "engine/index/cdx_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"

namespace xbase::index::cdx {

namespace {

// The offset is printed in hex; a 32-bit value needs at most ten characters plus the NUL, so the
// 16-byte buffer always holds it.
[[noreturn]] void Bad(const std::string& file, uint32_t offset, const std::string& what) {
  char at[16];
  std::snprintf(at, sizeof at, "0x%X", offset);
  throw Error(ErrorKind::Corruption,
              file + ": index page at offset " + at + " is damaged (" + what + ")");
}

// Bits needed to hold a duplicate or trailing count of up to `keyLength`.
int CountBits(int keyLength) {
  // Finds the smallest width with 2^bits greater than keyLength, e.g. keyLength 10 gives 4 bits
  // (16 > 10), and keyLength 8 also gives 4 because 8 <= 8.
  int bits = 0;
  while ((1 << bits) <= keyLength) ++bits;
  return bits;
}

int ValueBits(uint32_t value) {
  // Starts at one bit so that zero still gets a width; e.g. 1000 gives 10 bits because 1000 >> 10
  // is 0. The result never exceeds 32.
  int bits = 1;
  while (bits < 32 && (value >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

TagHeader ParseTagHeader(const uint8_t* b, const std::string& file, uint32_t offset) {
  TagHeader h;
  h.root = Le32(b);
  h.freeList = Le32(b + 4);
  h.counter = Le32(b + 8);
  h.keyLength = Le16(b + 12);
  h.options = b[14];
  h.descending = Le16(b + 502) != 0;
  // The key must leave room for at least one interior entry (12 header bytes, the key, recno and
  // child): at most 492 bytes.
  if (h.keyLength == 0 || 12u + h.keyLength + 8u > kPageSize) {
    Bad(file, offset, "key length " + std::to_string(h.keyLength));
  }
  // Offsets are relative to the expression pool at +512 and the stored length counts the NUL;
  // strnlen stops at the first NUL within that length, so a length of 1 yields an empty string.
  auto text = [&](int at, const char* what) {
    uint16_t off = Le16(b + at), len = Le16(b + at + 2);
    if (len == 0) return std::string();
    if (off + len > 512) Bad(file, offset, std::string(what) + " outside the expression pool");
    const char* s = reinterpret_cast<const char*>(b + 512 + off);
    return std::string(s, strnlen(s, len));
  };
  h.forExpression = text(504, "FOR expression");
  h.keyExpression = text(508, "key expression");
  return h;
}

std::array<uint8_t, kHeaderSize> BuildTagHeader(const TagHeader& h, bool directory) {
  std::array<uint8_t, kHeaderSize> b{};
  PutLe32(&b[0], h.root);
  PutLe32(&b[4], h.freeList);
  PutLe32(&b[8], h.counter);
  PutLe16(&b[12], h.keyLength);
  b[14] = h.options;
  b[15] = 1;
  PutLe16(&b[16], kHeaderSize);
  PutLe16(&b[18], kPageSize);
  if (directory) std::memcpy(&b[20], "RCHB", 4);
  PutLe16(&b[502], h.descending ? 1 : 0);
  // Key text, NUL, FOR text and NUL must fit the 512-byte pool, so keyLen + forLen is kept to 510
  // or less; the zero-initialised buffer supplies both NULs.
  size_t keyLen = std::min<size_t>(h.keyExpression.size(), 500);
  size_t forLen = std::min<size_t>(h.forExpression.size(), 510 - keyLen);
  std::memcpy(&b[512], h.keyExpression.data(), keyLen);
  std::memcpy(&b[512 + keyLen + 1], h.forExpression.data(), forLen);
  // The FOR expression sits right after the key text and its NUL, so its offset is keyLen + 1; its
  // length is forLen + 1 even when it is empty.
  PutLe16(&b[504], static_cast<uint16_t>(keyLen + 1));
  PutLe16(&b[506], static_cast<uint16_t>(forLen + 1));
  PutLe16(&b[508], 0);
  PutLe16(&b[510], static_cast<uint16_t>(keyLen + 1));
  return b;
}

namespace {

// Decodes the packed entries of leaf page `p` holding `count` entries,
// calling emit(i, key, recno) for each; `key` (keyLength bytes) is valid
// until the next call.
template <typename Emit>
void DecodeLeafEntries(const uint8_t* p, uint32_t offset, size_t count, int keyLength, uint8_t pad,
                       const std::string& file, Emit emit) {
  uint32_t recMask = Le32(&p[14]);
  uint8_t dupMask = p[18], trailMask = p[19];
  int recBits = p[20], dupBits = p[21];
  int bytes = p[23];
  // The widths come from the page itself, so they are checked before use: the three bit fields
  // must fit in one entry, recBits stays within 32 and dupBits within 16.
  if (bytes < 1 || bytes > 8 || recBits + dupBits + p[22] > bytes * 8 || recBits > 32 ||
      dupBits > 16) {
    Bad(file, offset, "leaf entry layout");
  }
  if (24 + count * bytes > kPageSize) Bad(file, offset, "too many keys");
  size_t cursor = kPageSize;
  size_t entriesEnd = 24 + count * bytes;
  char key[kPageSize];
  std::memset(key, pad, static_cast<size_t>(keyLength));
  for (size_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    // Entries are assembled byte by byte as little-endian, whatever the host byte order.
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[24 + i * bytes + k];
    uint32_t recno = static_cast<uint32_t>(v) & recMask;
    uint64_t t = v >> recBits;
    int dup = static_cast<int>(t & dupMask);
    int trail = static_cast<int>((t >> dupBits) & trailMask);
    // The first entry has no predecessor to share a prefix with, so any stored duplicate count is
    // ignored.
    if (i == 0) dup = 0;
    int fresh = keyLength - dup - trail;
    // Rejects counts that overlap and key bytes that would reach down into the entry area; e.g.
    // keyLength 10, dup 3, trail 4 gives fresh 3 and moves the cursor from 512 to 509.
    if (fresh < 0 || cursor < entriesEnd + fresh) Bad(file, offset, "key bytes");
    cursor -= fresh;
    // key[0, dup) is the previous key's.
    std::memcpy(key + dup, &p[cursor], fresh);
    std::memset(key + dup + fresh, pad, static_cast<size_t>(trail));
    emit(i, key, recno);
  }
}

}  // namespace

void DecodeLeafFlat(const uint8_t* p, uint32_t offset, int keyLength, uint8_t pad,
                    const std::string& file, FlatLeaf& out) {
  out.attributes = Le16(&p[0]);
  const size_t count = Le16(&p[2]);
  out.left = Le32(&p[4]);
  out.right = Le32(&p[8]);
  // Only values 0 to 3 are valid attributes, and the leaf bit must be set.
  if (out.attributes > 3 || !(out.attributes & kAttrLeaf)) {
    Bad(file, offset, "attributes " + std::to_string(out.attributes) + " where a leaf belongs");
  }
  const size_t length = static_cast<size_t>(keyLength);
  // resize keeps capacity from earlier calls, so a reused FlatLeaf usually allocates nothing.
  out.keys.resize(count * length);
  out.recnos.resize(count);
  DecodeLeafEntries(p, offset, count, keyLength, pad, file, [&](size_t i, const char* key, uint32_t recno) {
    std::memcpy(out.keys.data() + i * length, key, length);
    out.recnos[i] = recno;
  });
}

Node DecodeNode(const uint8_t* p, uint32_t offset, int keyLength, uint8_t pad,
                const std::string& file) {
  Node n;
  n.offset = offset;
  n.attributes = Le16(&p[0]);
  uint16_t count = Le16(&p[2]);
  n.left = Le32(&p[4]);
  n.right = Le32(&p[8]);
  if (n.attributes > 3) Bad(file, offset, "attributes " + std::to_string(n.attributes));
  n.items.resize(count);
  if (!n.leaf()) {
    size_t entry = static_cast<size_t>(keyLength) + 8;
    if (12 + count * entry > kPageSize) Bad(file, offset, "too many keys");
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = &p[12 + i * entry];
      n.items[i].key.assign(reinterpret_cast<const char*>(e), keyLength);
      // Interior record numbers and child offsets are big-endian, unlike the rest of the page.
      n.items[i].recno = Be32(e + keyLength);
      n.items[i].child = Be32(e + keyLength + 4);
    }
    return n;
  }
  DecodeLeafEntries(p, offset, count, keyLength, pad, file, [&](size_t i, const char* key, uint32_t recno) {
    n.items[i].key.assign(key, static_cast<size_t>(keyLength));
    n.items[i].recno = recno;
  });
  return n;
}

namespace {

// Encodes `count` leaf entries (keyAt(i): keyLength bytes, recnoAt(i)) into
// `p`, whose first 12 bytes are already set; false when they do not fit.
template <typename KeyAt, typename RecnoAt>
bool EncodeLeafEntries(size_t count, KeyAt keyAt, RecnoAt recnoAt, int keyLength, uint8_t pad, Page& p) {
  uint32_t maxRecno = 0;
  for (size_t i = 0; i < count; ++i) maxRecno = std::max(maxRecno, recnoAt(i));
  int countBits = CountBits(keyLength);
  // Entry width example: maxRecno 100000 needs 17 bits and keyLength 10 needs 4 bits per count, so
  // (17 + 8 + 7) / 8 gives 4 bytes. Widths below 3 are raised to 3.
  int bytes = std::max(3, (ValueBits(maxRecno) + 2 * countBits + 7) / 8);
  if (bytes > 8) return false;
  // The record number takes every bit left after the two counts, capped at 32. In the example this
  // is 32 - 8 = 24 bits.
  int recBits = std::min(32, bytes * 8 - 2 * countBits);
  uint32_t recMask = recBits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << recBits) - 1;
  size_t entriesEnd = 24 + count * bytes;
  if (entriesEnd > kPageSize) return false;
  size_t cursor = kPageSize;
  const char* prev = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const char* key = keyAt(i);
    const int trail = static_cast<int>(TrailingPad(key, static_cast<size_t>(keyLength), pad));
    // The shared prefix is measured only over the non-pad part, so dup + trail never exceeds
    // keyLength and fresh is never negative.
    const int dup = prev ? static_cast<int>(SharedPrefix(prev, key, static_cast<size_t>(keyLength - trail))) : 0;
    int fresh = keyLength - dup - trail;
    // Fails rather than let key bytes, which grow downward, overwrite the packed entries that grow
    // upward from +24.
    if (cursor < entriesEnd + fresh) return false;
    cursor -= fresh;
    std::memcpy(&p[cursor], key + dup, fresh);
    uint64_t v = recnoAt(i) | (static_cast<uint64_t>(dup) << recBits) |
                 (static_cast<uint64_t>(trail) << (recBits + countBits));
    for (int k = 0; k < bytes; ++k) p[24 + i * bytes + k] = static_cast<uint8_t>(v >> (8 * k));
    prev = key;
  }
  // The free-byte count is the gap left between the end of the entries and the lowest key byte.
  PutLe16(&p[12], static_cast<uint16_t>(cursor - entriesEnd));
  PutLe32(&p[14], recMask);
  p[18] = static_cast<uint8_t>((1 << countBits) - 1);
  p[19] = static_cast<uint8_t>((1 << countBits) - 1);
  p[20] = static_cast<uint8_t>(recBits);
  p[21] = static_cast<uint8_t>(countBits);
  p[22] = static_cast<uint8_t>(countBits);
  p[23] = static_cast<uint8_t>(bytes);
  return true;
}

void PutNodeHeader(Page& p, uint16_t attributes, size_t count, uint32_t left, uint32_t right) {
  // Zeroing the whole page first makes the unused gap and unused header bytes deterministic, so
  // equal inputs always give identical pages.
  p.fill(0);
  PutLe16(&p[0], attributes);
  PutLe16(&p[2], static_cast<uint16_t>(count));
  PutLe32(&p[4], left);
  PutLe32(&p[8], right);
}

}  // namespace

bool EncodeNode(const Node& n, int keyLength, uint8_t pad, Page& p) {
  PutNodeHeader(p, n.attributes, n.items.size(), n.left, n.right);
  if (!n.leaf()) {
    size_t entry = static_cast<size_t>(keyLength) + 8;
    // Interior entries are fixed-size (key plus 8 bytes) and stored uncompressed, so only their
    // count limits the fit.
    if (12 + n.items.size() * entry > kPageSize) return false;
    for (size_t i = 0; i < n.items.size(); ++i) {
      uint8_t* e = &p[12 + i * entry];
      std::memcpy(e, n.items[i].key.data(), keyLength);
      PutBe32(e + keyLength, n.items[i].recno);
      PutBe32(e + keyLength + 4, n.items[i].child);
    }
    return true;
  }
  return EncodeLeafEntries(
      n.items.size(), [&](size_t i) { return n.items[i].key.data(); },
      [&](size_t i) { return n.items[i].recno; }, keyLength, pad, p);
}

bool EncodeLeaf(const char* keys, const uint32_t* recnos, size_t count, uint16_t attributes, uint32_t left,
                uint32_t right, int keyLength, uint8_t pad, Page& p) {
  // Uses the same packed encoding as EncodeNode's leaf path, but reads keys and record numbers
  // straight from the caller's flat arrays.
  PutNodeHeader(p, attributes, count, left, right);
  const size_t length = static_cast<size_t>(keyLength);
  return EncodeLeafEntries(
      count, [&](size_t i) { return keys + i * length; }, [&](size_t i) { return recnos[i]; }, keyLength, pad,
      p);
}

}  // namespace xbase::index::cdx
