// CDX (compound, compact) file layout: tag headers and node pages, decoded
// into plain structures and encoded back. All integers little-endian unless
// marked BE.
//
// Tag header (1024 bytes; the tag directory's header is at offset 0):
//   +0   4  root page offset
//   +4   4  head of the free-page list (directory header only; 0 or
//           0xFFFFFFFF = none). A free page holds the next free page's
//           offset in its first 4 bytes, 0 ending the list.
//   +8   4  change counter, bumped after every group of changes
//   +12  2  key length
//   +14  1  options: 0x01 unique, 0x08 has FOR, 0x20 compact, 0x40 compound,
//           0x80 structure (the directory: 0xE0; a tag: 0x60, +0x01/+0x08)
//   +15  1  signature (1)
//   +16  2  header length 0x400, +18 2 page length 0x200 (+20 "RCHB" in the
//           directory header)
//   +502 2  0 ascending, 1 descending
//   +504 2  FOR expression offset in the pool, +506 its length incl. NUL
//   +508 2  key expression offset in the pool, +510 its length incl. NUL
//   +512 512 expression pool: key text NUL, FOR text NUL
//
// Node page (512 bytes): +0 uint16 attributes (bit 0 root, bit 1 leaf),
// +2 uint16 key count, +4 left sibling, +8 right sibling (0xFFFFFFFF none).
//   interior, from +12: count x [key][recno BE 4][child page BE 4]; the key
//     and record number are the highest entry of that child's subtree.
//   leaf: +12 uint16 free bytes, +14 uint32 record-number mask, +18 duplicate
//     mask, +19 trailing mask, +20/21/22 bits for record number / duplicate
//     count / trailing count, +23 bytes per entry E; from +24 count packed
//     entries of E bytes (LE: recno | dup << RN | trail << (RN + DC)); key
//     bytes packed backwards from +512, each entry storing the key bytes
//     after the `dup` it shares with the previous key and before its `trail`
//     pad bytes (0x20 for character keys, 0x00 for the others).
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/tag_definition.h"

namespace xbase::index::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;
inline constexpr uint32_t kNone = 0xFFFFFFFF;
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;
inline constexpr uint8_t kOptUnique = 0x01;
inline constexpr uint8_t kOptFor = 0x08;
inline constexpr uint8_t kOptCompact = 0x20;
inline constexpr uint8_t kOptCompound = 0x40;
inline constexpr uint8_t kOptStructure = 0x80;
inline constexpr int kDirectoryKeyLength = 10;

using Page = std::array<uint8_t, kPageSize>;

struct TagHeader {
  uint32_t root = 0;
  uint32_t freeList = 0;
  uint32_t counter = 0;
  uint16_t keyLength = 0;
  uint8_t options = 0;
  bool descending = false;
  std::string keyExpression, forExpression;
};

// Throws Error(Corruption) naming `file` and `offset` when the header is bad.
TagHeader ParseTagHeader(const uint8_t* bytes, const std::string& file, uint32_t offset);
std::array<uint8_t, kHeaderSize> BuildTagHeader(const TagHeader& header, bool directory);

// One entry of a node: key, record number, and the child page (interior).
struct Item {
  std::string key;
  uint32_t recno = 0;
  uint32_t child = 0;
};

struct Node {
  uint32_t offset = 0;
  uint16_t attributes = 0;
  uint32_t left = kNone, right = kNone;
  std::vector<Item> items;
  bool leaf() const { return attributes & kAttrLeaf; }
  bool root() const { return attributes & kAttrRoot; }
};

// Decodes a node page (kPageSize bytes at `page`). `pad` is the trailing
// byte of the tag's keys. Throws Error(Corruption) naming `file` and the
// page offset.
Node DecodeNode(const uint8_t* page, uint32_t offset, int keyLength, uint8_t pad,
                const std::string& file);
inline Node DecodeNode(const Page& page, uint32_t offset, int keyLength, uint8_t pad,
                       const std::string& file) {
  return DecodeNode(page.data(), offset, keyLength, pad, file);
}

// A leaf's entries side by side: entry n is keys[n * keyLength ...] and
// recnos[n].
struct FlatLeaf {
  uint16_t attributes = 0;
  uint32_t left = kNone, right = kNone;
  std::string keys;
  std::vector<uint32_t> recnos;
};

// Decodes a leaf page into `out` (storage reused). Throws Error(Corruption)
// naming `file` and the page offset, also when the page is not a leaf.
void DecodeLeafFlat(const uint8_t* page, uint32_t offset, int keyLength, uint8_t pad,
                    const std::string& file, FlatLeaf& out);

// Encodes `node` into a page; false when its items do not fit in one page.
bool EncodeNode(const Node& node, int keyLength, uint8_t pad, Page& page);

// Encodes `count` sorted entries as one leaf page (for the bulk writer,
// without copying them into a Node): key i is keys[i * keyLength ...], its
// record number recnos[i]. False when they do not fit.
bool EncodeLeaf(const char* keys, const uint32_t* recnos, size_t count, uint16_t attributes, uint32_t left,
                uint32_t right, int keyLength, uint8_t pad, Page& page);

// One entry added to / taken from a leaf page in place: only the entry, its
// successor's shared-prefix count and the key bytes after them move, and the
// page ends up byte for byte as EncodeNode would encode the changed entries
// (the attributes word excepted, which the caller sets). Both return false
// and leave the page as it was when the change cannot be made that way: the
// page is not a leaf in the layout EncodeNode writes, the entry would be the
// page's last (its parent's entry would change), the entry width changes,
// the page has no room, the bytes are damaged, or (remove) the entry is not
// on the page. The caller then decodes the page and takes the general path.
bool InsertIntoLeaf(Page& page, std::string_view key, uint32_t recno, int keyLength, uint8_t pad);
bool RemoveFromLeaf(Page& page, std::string_view key, uint32_t recno, int keyLength, uint8_t pad);

// How many leading bytes a and b share, at most n (8 bytes compared at a
// time).
inline size_t SharedPrefix(const char* a, const char* b, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) >> 3);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// How many of the last bytes of key[0, n) are `pad`.
inline size_t TrailingPad(const char* key, size_t n, uint8_t pad) {
  size_t t = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t pattern = 0x0101010101010101ull * pad;
    for (; t + 8 <= n; t += 8) {
      uint64_t x;
      std::memcpy(&x, key + n - t - 8, 8);
      if (x != pattern) return t + static_cast<size_t>(std::countl_zero(x ^ pattern) >> 3);
    }
  }
  while (t < n && static_cast<uint8_t>(key[n - 1 - t]) == pad) ++t;
  return t;
}

// The pad byte of a tag's keys.
inline uint8_t PadOf(KeyType type) { return type == KeyType::Character ? 0x20 : 0x00; }

}  // namespace xbase::index::cdx
