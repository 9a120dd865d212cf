// .ntx header and page codec (ntx_file.h).
#include "engine/index/ntx_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"

namespace xbase::index::ntx {

namespace {

// Byte offsets of the header's text and flag fields, after the fixed fields that end at byte 22.
// The two expressions are 256 bytes each and the order name 12, so the name ends at byte 550.
constexpr size_t kExpressionAt = 22;
constexpr size_t kUniqueAt = 278;
constexpr size_t kDescendingAt = 280;
constexpr size_t kForAt = 282;
constexpr size_t kNameAt = 538;
constexpr size_t kExpressionSize = 256;
constexpr size_t kNameSize = 12;

// Takes the bytes up to the first NUL, or all `size` bytes when there is none, then drops trailing
// spaces.
std::string CString(const uint8_t* bytes, size_t size) {
  const uint8_t* end = std::find(bytes, bytes + size, uint8_t{0});
  std::string text(bytes, end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Zero-fills the field and copies at most size - 1 bytes, so a NUL always follows the text. Longer
// text is cut, e.g. a 20-character order name keeps 11.
void PutCString(uint8_t* bytes, size_t size, const std::string& text) {
  std::fill(bytes, bytes + size, uint8_t{0});
  std::memcpy(bytes, text.data(), std::min(text.size(), size - 1));
}

// Items start after the 2-byte count and maxItems + 1 two-byte item offsets: maxItems 10 puts the
// first item at 2 + 11 * 2 = 24.
size_t FirstSlot(const Header& header) { return 2 + (size_t{header.maxItems} + 1) * 2; }

}  // namespace

bool Header::keepable() const {
  const uint16_t plain = static_cast<uint16_t>(signature & ~kForFlag);
  return plain == 0x0006 || plain == 0x0002;  // 0x0003 is the older signature with bit 0 set
}

// The whole page is kept in `raw`, so EncodeHeader can write back the bytes this struct does not
// model.
Header ParseHeader(const uint8_t* bytes, const std::string& where) {
  Header h;
  std::memcpy(h.raw.data(), bytes, kPageSize);
  h.signature = Le16(bytes);
  h.counter = Le16(bytes + 2);
  h.root = Le32(bytes + 4);
  h.nextFree = Le32(bytes + 8);
  h.itemSize = Le16(bytes + 12);
  h.keyLength = Le16(bytes + 14);
  h.keyDecimals = Le16(bytes + 16);
  h.maxItems = Le16(bytes + 18);
  h.halfPage = Le16(bytes + 20);
  h.keyExpression = CString(bytes + kExpressionAt, kExpressionSize);
  h.unique = bytes[kUniqueAt] != 0;
  h.descending = bytes[kDescendingAt] != 0;
  h.forExpression = CString(bytes + kForAt, kExpressionSize);
  h.orderName = CString(bytes + kNameAt, kNameSize);
  if (h.signature & 0x8000)
    throw Error(ErrorKind::NotSupported, where + " is a compound index (several orders in one file)");
  // An item is a 4-byte child page, a 4-byte record number and the key, hence itemSize = keyLength
  // + 8.
  if (h.keyLength == 0 || h.keyLength > kMaxKeyLength || h.itemSize != h.keyLength + 8)
    throw Error(ErrorKind::Corruption, where + ": key length " + std::to_string(h.keyLength) + " and item size " +
                                           std::to_string(h.itemSize) + " do not describe an index");
  // The offset table and all maxItems + 1 items must fit one page. halfPage must lie in
  // 1..maxItems.
  if (h.maxItems < 2 || FirstSlot(h) + (size_t{h.maxItems} + 1) * h.itemSize > kPageSize ||
      h.halfPage == 0 || h.halfPage > h.maxItems)
    throw Error(ErrorKind::Corruption, where + ": " + std::to_string(h.maxItems) + " keys of " +
                                           std::to_string(h.keyLength) + " bytes do not fit a page");
  if (h.keyExpression.empty()) throw Error(ErrorKind::Corruption, where + " has no key expression");
  // Without the flag, whatever text the for-expression field holds is ignored.
  if (!(h.signature & kForFlag)) h.forExpression.clear();
  return h;
}

// Starts from the bytes ParseHeader kept, then overwrites only the modelled fields.
void EncodeHeader(const Header& h, uint8_t* bytes) {
  std::memcpy(bytes, h.raw.data(), kPageSize);
  PutLe16(bytes, h.signature);
  PutLe16(bytes + 2, h.counter);
  PutLe32(bytes + 4, h.root);
  PutLe32(bytes + 8, h.nextFree);
  PutLe16(bytes + 12, h.itemSize);
  PutLe16(bytes + 14, h.keyLength);
  PutLe16(bytes + 16, h.keyDecimals);
  PutLe16(bytes + 18, h.maxItems);
  PutLe16(bytes + 20, h.halfPage);
  PutCString(bytes + kExpressionAt, kExpressionSize, h.keyExpression);
  bytes[kUniqueAt] = h.unique ? 1 : 0;
  bytes[kDescendingAt] = h.descending ? 1 : 0;
  PutCString(bytes + kForAt, kExpressionSize, h.forExpression);
  PutCString(bytes + kNameAt, kNameSize, h.orderName);
}

// Each item costs itemSize bytes plus a 2-byte offset. After the 2-byte count, the page holds
// (kPageSize - 2) / (itemSize + 2) items. One of these is the trailing item, which carries only a
// child, so maxItems is one less. root, nextFree and counter keep their defaults.
Header NewHeader(const TagDefinition& tag) {
  Header h;
  h.signature = static_cast<uint16_t>(0x0006 | (tag.forExpression.empty() ? 0 : kForFlag));
  h.keyLength = static_cast<uint16_t>(tag.keyLength);
  h.keyDecimals = static_cast<uint16_t>(tag.keyDecimals);
  h.itemSize = static_cast<uint16_t>(tag.keyLength + 8);
  h.maxItems = static_cast<uint16_t>((kPageSize - 2) / (h.itemSize + 2) - 1);
  h.halfPage = static_cast<uint16_t>(h.maxItems / 2);
  h.keyExpression = tag.keyExpression;
  h.forExpression = tag.forExpression;
  h.unique = tag.unique;
  h.descending = tag.descending;
  return h;
}

// Reads count + 1 items through the offset table. The last item contributes only its child
// pointer.
Node ParsePage(const uint8_t* page, const Header& h, const std::string& where) {
  const uint16_t count = Le16(page);
  if (count > h.maxItems)
    throw Error(ErrorKind::Corruption, where + ": " + std::to_string(count) + " keys on a page that holds " +
                                           std::to_string(h.maxItems));
  Node node;
  node.entries.reserve(count);
  std::vector<uint32_t> children;
  children.reserve(size_t{count} + 1);
  const size_t first = FirstSlot(h);
  for (size_t i = 0; i <= count; ++i) {
    const size_t at = Le16(page + 2 + 2 * i);
    if (at < first || at + h.itemSize > kPageSize)
      throw Error(ErrorKind::Corruption, where + ": item " + std::to_string(i + 1) + " lies outside the page");
    children.push_back(Le32(page + at));
    if (i < count)
      node.entries.push_back(KeyEntry{std::string(reinterpret_cast<const char*>(page + at + 8), h.keyLength),
                                      Le32(page + at + 4)});
  }
  // A page is a leaf when every child pointer is zero and interior when none is. A page with some
  // zero and some non-zero pointers is refused.
  const size_t zeros = static_cast<size_t>(std::count(children.begin(), children.end(), 0u));
  if (zeros == children.size()) return node;  // a leaf
  if (zeros != 0)
    throw Error(ErrorKind::Corruption, where + ": a page that is neither a leaf nor an interior page");
  node.children = std::move(children);
  return node;
}

// All maxItems + 1 offsets are written in order, so item i lies at first + i * itemSize. A leaf's
// child fields stay zero from the fill, which is how ParsePage tells a leaf. A shorter key is
// zero-padded and a longer one is cut to keyLength.
void EncodePage(const Node& node, const Header& h, uint8_t* page) {
  std::fill(page, page + kPageSize, uint8_t{0});
  const size_t count = node.entries.size();
  PutLe16(page, static_cast<uint16_t>(count));
  const size_t first = FirstSlot(h);
  for (size_t i = 0; i <= h.maxItems; ++i) PutLe16(page + 2 + 2 * i, static_cast<uint16_t>(first + i * h.itemSize));
  for (size_t i = 0; i <= count; ++i) {
    uint8_t* item = page + first + i * h.itemSize;
    if (!node.leaf()) PutLe32(item, node.children[i]);
    if (i < count) {
      PutLe32(item + 4, node.entries[i].recno);
      std::memcpy(item + 8, node.entries[i].key.data(), std::min<size_t>(h.keyLength, node.entries[i].key.size()));
    }
  }
}

// A free page is an empty node whose first item's child field links to the next free page.
void EncodeFreePage(uint32_t next, const Header& h, uint8_t* page) {
  EncodePage(Node{}, h, page);
  PutLe32(page + FirstSlot(h), next);
}

// An empty order name falls back to the file's base name. Either name is upper-cased.
TagDefinition ToDefinition(const Header& h, const std::string& fileBaseName, KeyType keyType) {
  TagDefinition tag;
  tag.name = h.orderName.empty() ? fileBaseName : h.orderName;
  for (char& c : tag.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  tag.keyExpression = h.keyExpression;
  tag.forExpression = h.forExpression;
  tag.descending = h.descending;
  tag.unique = h.unique;
  tag.keyType = keyType;
  tag.keyLength = h.keyLength;
  tag.textKeys = true;
  tag.keyDecimals = h.keyDecimals;
  return tag;
}

}  // namespace xbase::index::ntx
