// Pages of an .nsx tag's B-tree, decoded and encoded. Pages are 1024 bytes,
// numbers little-endian. Keys held in branch pages are entries of the tag in
// their own right (the tree is a B-tree, not a B+-tree): the tag's order is
// an in-order walk (lower page, then each branch entry followed by its page).
//
// Branch page:
//   +0  node id: 0, or 1 for the tag's root
//   +1  record-number length (written as 4, not read)
//   +2  uint16 entry count
//   +4  uint32 page with the keys below the first entry ("lower page")
//   +8  count entries of (8 + keyLength) bytes:
//         uint32 page with the keys above this entry, uint32 record number,
//         the key (keyLength bytes, uncompressed)
//
// Leaf page:
//   +0  node id: 2, or 3 for a root leaf
//   +1  record-number bytes of every entry here (2..4)
//   +2  uint16 entry count
//   +4  uint16 bytes used, header included; the rest of the page is 00
//   +6  entries, one after the other:
//         record number (record-number bytes)
//         size: bytes of the whole entry
//         when size == record-number bytes + 1 the entry stops here: its key
//           equals the previous key
//         dup: leading bytes shared with the previous key
//         rest (size - record-number bytes - 2 bytes):
//           when rest + dup == keyLength, the remaining key bytes as they are;
//           otherwise run-length coded and with trailing pad bytes dropped
//           (0x20 for character keys, 0x00 for the others): FF n b = n times
//           b (n >= 2), FF 01 = one literal FF, any other byte stands for itself.
//
// "The previous key" of a page's first entry is the key just before it in the
// tag's order, i.e. the branch entry nearest to its left on the way down; the
// tag's very first entry has none. The writer uses run-length coding for runs
// of 4 or more equal bytes and for every FF, as the files written by the
// independent runtime do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/tag_definition.h"

namespace xbase::index::nsx {

constexpr size_t kPageSize = 1024;
constexpr size_t kLeafHeaderSize = 6;
constexpr size_t kBranchHeaderSize = 8;
constexpr uint8_t kNodeRoot = 0x01;
constexpr uint8_t kNodeLeaf = 0x02;
// The longest key whose entry always fits the one-byte size field
// (4 record-number bytes + size + dup + the whole key).
constexpr size_t kMaxKeyLength = 249;

// How keys of one tag are stored.
struct KeyFormat {
  size_t keyLength = 0;
  char pad = ' ';  // the byte dropped from the end of leaf keys
};

// One page in memory, keys decoded in full.
struct Node {
  bool leaf = true;
  std::vector<KeyEntry> entries;
  std::vector<uint32_t> children;  // branch only: entries.size() + 1, [0] = lower page
};

// Decodes the page at `page` (kPageSize bytes). `previous` is the key just
// before the page in the tag's order ("" when there is none; only leaves use
// it). Throws Error(Corruption) naming `where` when the bytes are not a page.
Node DecodePage(const uint8_t* page, const KeyFormat& format, std::string_view previous,
                const std::string& where);

// Record-number bytes a leaf needs for record numbers up to `maxRecno`.
uint8_t RecnoBytesFor(uint32_t maxRecno);

// Bytes of one leaf entry after its record number: size, dup and rest
// (1 for a repeated key). `previous` "" = none.
size_t LeafEntryTailSize(std::string_view key, std::string_view previous, const KeyFormat& format);

// Room EncodeLeafEntryTail may need.
constexpr size_t kLeafTailRoom = 2 + 2 * kMaxKeyLength;
// Writes the dup byte and rest of a leaf entry's key into `out` (as the
// encoder writes them) and returns how many bytes: 0 when the key repeats
// `previous` ("" none).
size_t EncodeLeafEntryTail(std::string_view key, std::string_view previous, const KeyFormat& format,
                           uint8_t* out);

// One entry added to / taken from a leaf page (`page`, kPageSize bytes) in
// place, `previous` being the key just before the page ("" none): only the
// entry and its successor's bytes change and the rest of the entries move
// as one block, leaving the page as EncodePage would write the changed
// entries. Both return false, the page untouched, when the change needs the
// general path: the page is not a leaf or is damaged, the record-number
// width changes, an insert would overfill the page or finds the entry
// there, a remove does not find it or (unless `root`) leaves the page under
// half full.
bool InsertIntoLeaf(uint8_t* page, std::string_view key, uint32_t recno, std::string_view previous,
                    const KeyFormat& format);
bool RemoveFromLeaf(uint8_t* page, std::string_view key, uint32_t recno, std::string_view previous,
                    const KeyFormat& format, bool root);

// The first entry of the leaf `page` stored against `previous` ("" none);
// nothing when the page has no entries or does not read as a leaf.
std::optional<KeyEntry> FirstLeafEntry(const uint8_t* page, const KeyFormat& format, std::string_view previous);

// Bytes a leaf holding `entries` takes, header included.
size_t LeafSize(const std::vector<KeyEntry>& entries, std::string_view previous,
                const KeyFormat& format);

// The size of a leaf filled entry by entry (in order), without copying the
// entries; they must outlive the sizer.
class LeafSizer {
 public:
  LeafSizer(std::string_view previous, const KeyFormat& format) : format_(format), previous_(previous) {}
  void add(const KeyEntry& entry);
  size_t size() const;  // header included

 private:
  const KeyFormat& format_;
  std::string_view previous_;
  size_t tails_ = 0;
  size_t count_ = 0;
  uint32_t maxRecno_ = 0;
};

// Largest entry count of a branch page.
size_t MaxBranchEntries(const KeyFormat& format);

// Writes `node` into `page` (kPageSize bytes, zero-filled past the data).
// A leaf must fit (LeafSize <= kPageSize), a branch hold at most
// MaxBranchEntries; otherwise Error(InvalidArgument).
void EncodePage(const Node& node, bool root, std::string_view previous, const KeyFormat& format,
                uint8_t* page);

}  // namespace xbase::index::nsx
