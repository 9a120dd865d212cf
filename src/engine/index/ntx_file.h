// The bytes of a Clipper-style single-index .ntx file: its 1024-byte header
// and its 1024-byte pages (little-endian numbers throughout).
//
// Header: +0 signature (0x0006, or 0x0003 in older files; bit 0x0001 a FOR
// condition), +2 update counter, +4 root page offset, +8 first free page
// (0 none), +12 item size (key length + 8), +14 key length, +16 key
// decimals, +18 most keys a page holds, +20 half of that, +22 key expression
// (NUL-terminated, 256 bytes), +278 unique flag, +280 descending flag, +282
// FOR condition (256 bytes), +538 order name (12 bytes, may be empty: the
// order is then known by the file's base name), +550 custom flag.
//
// Page: +0 key count n, +2 (most keys + 1) uint16 offsets of the item slots
// within the page; item i of the first n+1 slots is [uint32 child page
// offset][uint32 record number][key bytes]. Keys sit in interior pages too
// (a B-tree, not a B+tree): child i holds the keys before key i, child n the
// keys after the last. Leaves have 0 in every child field. A free page has
// no keys and its first slot's child field links the next free page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/tag_definition.h"

namespace xbase::index::ntx {

constexpr size_t kPageSize = 1024;
constexpr uint32_t kMaxKeyLength = 256;
// Signature bits this program keeps files with: a FOR condition, and the
// two plain signatures.
constexpr uint16_t kForFlag = 0x0001;

struct Header {
  std::array<uint8_t, kPageSize> raw{};  // every byte as read, rewritten with the fields below
  uint16_t signature = 0x0006;
  uint16_t counter = 0;
  uint32_t root = 0;
  uint32_t nextFree = 0;
  uint16_t itemSize = 0;
  uint16_t keyLength = 0;
  uint16_t keyDecimals = 0;
  uint16_t maxItems = 0;
  uint16_t halfPage = 0;
  std::string keyExpression;
  std::string forExpression;
  bool unique = false;
  bool descending = false;
  std::string orderName;  // "" when the file names none

  // True when the signature is one this program can keep up to date (no
  // partial, custom, large-file or compound bits).
  bool keepable() const;
};

// Throws Error(Corruption) naming `where` when the header's numbers cannot
// describe an .ntx (key length, item size, page fill).
Header ParseHeader(const uint8_t* bytes, const std::string& where);
void EncodeHeader(const Header& header, uint8_t* bytes);
// A header for a new file with the layout the runtimes give `keyLength`.
Header NewHeader(const TagDefinition& tag);

// One page decoded: entries in order and, for an interior page, the
// entries.size() + 1 child page offsets.
struct Node {
  std::vector<KeyEntry> entries;
  std::vector<uint32_t> children;  // empty in a leaf
  bool leaf() const { return children.empty(); }
};

// Throws Error(Corruption) naming `where` when the page's count or slots
// lie outside the page.
Node ParsePage(const uint8_t* page, const Header& header, const std::string& where);
// Writes `node` as a page: slot i at its own place, unused bytes zero.
void EncodePage(const Node& node, const Header& header, uint8_t* page);
// A page given up: no keys, its first child field linking `next`.
void EncodeFreePage(uint32_t next, const Header& header, uint8_t* page);

// The tag the header describes: named after the order name, else after
// `fileBaseName` in upper case; key type from `keyType`.
TagDefinition ToDefinition(const Header& header, const std::string& fileBaseName, KeyType keyType);

}  // namespace xbase::index::ntx
