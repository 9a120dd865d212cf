// The two header kinds of an .nsx bag (pages of 1024 bytes, numbers
// little-endian). Tree pages are in nsx_page.h.
//
// Root header (offset 0):
//   +0   signature 'i' ('I' marks a large-file variant this program does not read)
//   +1   index flags (0)
//   +2   uint16 tag count (at most 50)
//   +4   uint16 version counter: bumped by every program after it changed the
//        bag, so that the others know their cached pages are stale
//   +6   uint32 first free page (0xFFFFFFFF none); a free page holds the next
//        one at its own +6
//   +10  uint32 file size
//   +14  tag list, 16 bytes a tag in creation order: 12-byte NUL-padded name,
//        uint32 offset of the tag's header
//
// Tag header (one page):
//   +0   signature 'i'
//   +1   update flags (0 full; partial, template, change-only, no-update,
//        shadow, multikey bits kept as found)
//   +2   uint32 root page
//   +6   uint16 key type: 0x0400 character, 0x0008 number (8-byte sortable
//        double), 0x0020 date (the same form of the Julian day), 0x0080
//        logical, 0x0002 4-byte integer and 0x0040 timestamp (not handled)
//   +8   uint16 key length
//   +10  uint16 unique (0/1)
//   +12  uint16 descending (0/1): keys are stored ascending all the same
//   +14  key expression, 256 bytes, NUL-terminated
//   +270 FOR expression, 256 bytes, NUL-terminated ("" = none)
//   the rest of the page is 00
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/nsx_page.h"
#include "engine/index/tag_definition.h"

namespace xbase::index::nsx {

constexpr uint8_t kSignature = 'i';
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr size_t kMaxTags = 50;
constexpr size_t kTagNameBytes = 12;
constexpr size_t kExpressionBytes = 256;
constexpr size_t kFreeLinkOffset = 6;
// The index lock of the Clipper locking scheme that .nsx tables use: one
// byte far past the data, held exclusively while a program changes the bag.
constexpr uint64_t kIndexLockOffset = 1000000000u;

constexpr uint16_t kKeyTypeCharacter = 0x0400;
constexpr uint16_t kKeyTypeNumber = 0x0008;
constexpr uint16_t kKeyTypeDate = 0x0020;
constexpr uint16_t kKeyTypeLogical = 0x0080;

struct TagSlot {
  std::string name;
  uint32_t header = 0;
};

struct RootHeader {
  uint16_t version = 0;
  uint32_t freePage = kNoPage;
  uint32_t fileSize = 0;
  std::vector<TagSlot> tags;
};

struct TagHeader {
  uint8_t updateFlags = 0;
  uint32_t root = 0;
  uint16_t keyType = kKeyTypeCharacter;
  uint16_t keyLength = 0;
  bool unique = false;
  bool descending = false;
  std::string keyExpression;
  std::string forExpression;
};

// Both throw Error(Corruption) naming `path` when the bytes are not a header,
// Error(NotSupported) for the large-file variant.
RootHeader ParseRootHeader(const uint8_t* page, const std::string& path);
TagHeader ParseTagHeader(const uint8_t* page, const std::string& where);

// Write a whole page (kPageSize bytes). Throw Error(InvalidArgument) when a
// name or expression does not fit its field or there are too many tags.
void EncodeRootHeader(const RootHeader& header, uint8_t* page);
void EncodeTagHeader(const TagHeader& header, uint8_t* page);

// The engine's view of a tag. Throws Error(NotSupported) naming the tag for a
// key type the engine cannot build keys of, or a key length that type
// cannot have.
TagDefinition ToDefinition(const std::string& name, const TagHeader& header,
                           const std::string& path);
TagHeader FromDefinition(const TagDefinition& tag);

// Key length and the pad byte dropped from leaf keys.
KeyFormat FormatOf(const TagHeader& header);

}  // namespace xbase::index::nsx
