// Root and tag headers of an .nsx bag (byte layout in nsx_header.h).
#include "engine/index/nsx_header.h"

#include <cstdio>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"

namespace xbase::index::nsx {

namespace {

// Slot i of the tag list starts at 14 + 16 * i, so the 50 slots allowed end at byte 814, inside
// the 1024-byte page.
constexpr size_t kTagListOffset = 14;
constexpr size_t kTagSlotSize = 16;
constexpr size_t kKeyExpressionOffset = 14;
// The key expression follows the 14 bytes of fixed fields, and the FOR expression follows it at 14
// + 256 = 270, as the layout in nsx_header.h gives.
constexpr size_t kForExpressionOffset = kKeyExpressionOffset + kExpressionBytes;

// A field filled to all n bytes with no NUL yields all n bytes, so a 12-character tag name is read
// whole.
std::string CString(const uint8_t* p, size_t n) {
  size_t length = 0;
  while (length < n && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

// Copies `text` into a zero-filled field of which at most `limit` bytes may
// hold text (the rest stays NUL).
void PutText(uint8_t* p, size_t limit, const std::string& text, const char* what) {
  // The page is zero-filled before this is called, so text shorter than `limit` is followed by
  // NUL. Text exactly `limit` long fills the field.
  if (text.size() > limit)
    throw Error(ErrorKind::InvalidArgument, std::string("NSX ") + what + " \"" + text + "\" is longer than " +
                                                std::to_string(limit) + " bytes");
  std::memcpy(p, text.data(), text.size());
}

}  // namespace

RootHeader ParseRootHeader(const uint8_t* page, const std::string& path) {
  // 'I' is tested before the general signature check, so the large-file variant reports
  // NotSupported rather than Corruption.
  if (page[0] == 'I')
    throw Error(ErrorKind::NotSupported, path + " is a large-file NSX index, which this program cannot read");
  if (page[0] != kSignature) throw Error(ErrorKind::Corruption, path + " is not an NSX index: bad signature");
  RootHeader h;
  const size_t count = Le16(page + 2);
  // The count is checked before any slot is read, so the loop stays within the first 814 bytes of
  // the page.
  if (count > kMaxTags)
    throw Error(ErrorKind::Corruption, path + " is not a valid NSX index: tag count " + std::to_string(count));
  h.version = Le16(page + 4);
  h.freePage = Le32(page + 6);
  h.fileSize = Le32(page + 10);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* slot = page + kTagListOffset + kTagSlotSize * i;
    TagSlot t;
    t.name = CString(slot, kTagNameBytes);
    t.header = Le32(slot + kTagNameBytes);
    // Offset 0 is the root header itself, and any other offset must be a whole page. For example,
    // 1024 passes and 1500 is rejected. The free page and the file size are not checked here.
    if (t.header == 0 || t.header % kPageSize != 0)
      throw Error(ErrorKind::Corruption, path + ": tag " + t.name + " has its header at offset " +
                                             std::to_string(t.header));
    h.tags.push_back(std::move(t));
  }
  return h;
}

TagHeader ParseTagHeader(const uint8_t* page, const std::string& where) {
  if (page[0] != kSignature) throw Error(ErrorKind::Corruption, where + ": tag header has a bad signature");
  TagHeader h;
  h.updateFlags = page[1];
  h.root = Le32(page + 2);
  h.keyType = Le16(page + 6);
  h.keyLength = Le16(page + 8);
  h.unique = Le16(page + 10) != 0;
  h.descending = Le16(page + 12) != 0;
  h.keyExpression = CString(page + kKeyExpressionOffset, kExpressionBytes);
  h.forExpression = CString(page + kForExpressionOffset, kExpressionBytes);
  // A key length of 0 cannot be stored and is rejected. The upper bound is the page format's limit
  // on key length.
  if (h.keyLength == 0 || h.keyLength > kMaxKeyLength)
    throw Error(ErrorKind::Corruption, where + ": key length " + std::to_string(h.keyLength));
  if (h.root == 0 || h.root % kPageSize != 0)
    throw Error(ErrorKind::Corruption, where + ": root page at offset " + std::to_string(h.root));
  return h;
}

void EncodeRootHeader(const RootHeader& header, uint8_t* page) {
  if (header.tags.size() > kMaxTags)
    throw Error(ErrorKind::InvalidArgument, "an NSX index holds at most 50 tags");
  // Zeroing the page first leaves the index flags at +1, every unused slot and the rest of the
  // page at 0. PutText relies on this for its NUL padding.
  std::memset(page, 0, kPageSize);
  page[0] = kSignature;
  PutLe16(page + 2, static_cast<uint16_t>(header.tags.size()));
  PutLe16(page + 4, header.version);
  PutLe32(page + 6, header.freePage);
  PutLe32(page + 10, header.fileSize);
  for (size_t i = 0; i < header.tags.size(); ++i) {
    uint8_t* slot = page + kTagListOffset + kTagSlotSize * i;
    PutText(slot, kTagNameBytes, header.tags[i].name, "tag name");
    PutLe32(slot + kTagNameBytes, header.tags[i].header);
  }
}

void EncodeTagHeader(const TagHeader& header, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  page[0] = kSignature;
  page[1] = header.updateFlags;
  PutLe32(page + 2, header.root);
  PutLe16(page + 6, header.keyType);
  PutLe16(page + 8, header.keyLength);
  PutLe16(page + 10, header.unique ? 1 : 0);
  PutLe16(page + 12, header.descending ? 1 : 0);
  // The limit is 255 rather than 256, so the field's last byte always stays NUL and CString finds
  // the end of the expression.
  PutText(page + kKeyExpressionOffset, kExpressionBytes - 1, header.keyExpression, "key expression");
  PutText(page + kForExpressionOffset, kExpressionBytes - 1, header.forExpression, "FOR expression");
}

TagDefinition ToDefinition(const std::string& name, const TagHeader& header, const std::string& path) {
  TagDefinition tag;
  tag.name = name;
  tag.keyExpression = header.keyExpression;
  tag.forExpression = header.forExpression;
  tag.unique = header.unique;
  tag.descending = header.descending;
  tag.keyLength = header.keyLength;
  size_t wantLength = 0;
  // Only the four key types the engine can build keys of are mapped. The 4-byte integer (0x0002)
  // and timestamp (0x0040) codes fall to the default branch.
  switch (header.keyType) {
    case kKeyTypeCharacter: tag.keyType = KeyType::Character; break;
    case kKeyTypeNumber: tag.keyType = KeyType::Numeric; wantLength = 8; break;
    case kKeyTypeDate: tag.keyType = KeyType::Date; wantLength = 8; break;
    case kKeyTypeLogical: tag.keyType = KeyType::Logical; wantLength = 1; break;
    default: {
      char code[8];
      // A uint16 prints as at most four hex digits, for example "0002", so the 8-byte buffer holds
      // the digits and the NUL.
      std::snprintf(code, sizeof code, "%04X", header.keyType);
      throw Error(ErrorKind::NotSupported, path + ": tag " + name + " has key type " + code +
                                               ", which this program cannot build keys of");
    }
  }
  // Character keys may have any length (wantLength stays 0). Numeric and date keys must be 8 bytes
  // and logical keys 1 byte, as key_encoding.h writes them.
  if (wantLength != 0 && header.keyLength != wantLength)
    throw Error(ErrorKind::NotSupported, path + ": tag " + name + " has a " + KeyTypeName(tag.keyType) +
                                             " key of " + std::to_string(header.keyLength) + " bytes");
  return tag;
}

TagHeader FromDefinition(const TagDefinition& tag) {
  // The root and the update flags keep their defaults of 0. A header written with root 0 fails
  // ParseTagHeader, so the root must be set before it is encoded.
  TagHeader h;
  switch (tag.keyType) {
    case KeyType::Character: h.keyType = kKeyTypeCharacter; break;
    case KeyType::Numeric: h.keyType = kKeyTypeNumber; break;
    case KeyType::Date: h.keyType = kKeyTypeDate; break;
    case KeyType::Logical: h.keyType = kKeyTypeLogical; break;
  }
  // Values of 0 or below are rejected before the cast, so a negative length cannot wrap to a large
  // size_t. The expressions' lengths are checked later by EncodeTagHeader.
  if (tag.keyLength <= 0 || static_cast<size_t>(tag.keyLength) > kMaxKeyLength)
    throw Error(ErrorKind::InvalidArgument, "tag " + tag.name + ": an NSX key is 1 to " +
                                                std::to_string(kMaxKeyLength) + " bytes, not " +
                                                std::to_string(tag.keyLength));
  h.keyLength = static_cast<uint16_t>(tag.keyLength);
  h.unique = tag.unique;
  h.descending = tag.descending;
  h.keyExpression = tag.keyExpression;
  h.forExpression = tag.forExpression;
  return h;
}

KeyFormat FormatOf(const TagHeader& header) {
  KeyFormat f;
  f.keyLength = header.keyLength;
  // Character keys pad with a blank, as EncodeCharacterKey does. The other types pad with 0, so
  // their trailing zero bytes are the ones dropped from leaf keys.
  f.pad = header.keyType == kKeyTypeCharacter ? ' ' : '\0';
  return f;
}

}  // namespace xbase::index::nsx
