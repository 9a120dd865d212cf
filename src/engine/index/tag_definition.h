// One tag of an index (a structural bag's .cdx/.nsx tag, or the one order of a
// single-index .ntx file) as the engine keeps it,
// whatever file format it came from, and one stored entry of it.
//
// Keys are held in their encoded form (key_encoding.h): exactly `keyLength`
// bytes that compare in the tag's stored order with a plain byte comparison
// (memcmp), equal keys ordered by increasing record number. A descending tag
// stores its keys in ascending order; only walking it backwards makes it
// descending.
#pragma once

#include <cstdint>
#include <string>

namespace xbase::index {

enum class KeyType : uint8_t { Character, Numeric, Date, Logical };

struct TagDefinition {
  std::string name;           // upper case, as stored (at most 10/11 chars)
  std::string keyExpression;  // bytes in the table's code page
  std::string forExpression;  // "" = no FOR condition
  bool descending = false;
  bool unique = false;
  KeyType keyType = KeyType::Character;
  int keyLength = 0;          // bytes of every encoded key
  // Keys stored as text (the single-index .ntx form, key_encoding.h):
  // numbers as fixed-width digits with `keyDecimals` decimals, dates as
  // yyyymmdd. False: the compound formats' binary numbers and dates.
  bool textKeys = false;
  int keyDecimals = 0;
};

struct KeyEntry {
  std::string key;  // encoded bytes, keyLength long
  uint32_t recno = 0;
};

// Stored order of two entries: key bytes first, then record number.
inline bool EntryLess(const KeyEntry& a, const KeyEntry& b) {
  int c = a.key.compare(b.key);
  return c != 0 ? c < 0 : a.recno < b.recno;
}

// "character", "numeric", "date", "logical" for messages and `info`.
const char* KeyTypeName(KeyType type);

}  // namespace xbase::index
