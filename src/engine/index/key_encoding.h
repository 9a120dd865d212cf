// Encoded key bytes as the compound index formats store them, so that a plain
// byte comparison gives the key order:
//
//   character  the table's code-page bytes unchanged (UTF-8 too), cut or
//              padded with 0x20 to the key length
//   numeric    8 bytes: the IEEE double written big-endian; when the value is
//              >= 0 the sign bit is flipped, when < 0 all 64 bits are
//              inverted (so -0.0 encodes as +0.0)
//   date       the same 8-byte form of the Julian day number (0.0 for the
//              empty date, which sorts before every real date)
//   logical    1 byte 'T' or 'F'
//
// A single-index .ntx stores keys as text instead (TagDefinition::textKeys):
//   numeric    the number as STR(value, length, decimals) gives it, leading
//              blanks as '0'; a negative number has its '-' made '0' and then
//              every digit d made the byte '0' - d - 4 (',' for 0 down to '#'
//              for 9), which sorts every negative number before every other
//              and larger magnitudes first
//   date       yyyymmdd, 8 blanks for the empty date
//   character and logical as above
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase::index {

std::string EncodeCharacterKey(std::string_view bytes, int keyLength);
// The same key written into `out`, whose storage is reused.
void EncodeCharacterKey(std::string_view bytes, int keyLength, std::string& out);
std::string EncodeNumberKey(double value);
std::string EncodeDateKey(int32_t julianDay);
std::string EncodeLogicalKey(bool value);

// The text forms of an .ntx key (above). A number too wide for `keyLength`
// gives `keyLength` '*' bytes, as STR() does.
std::string EncodeTextNumberKey(double value, int keyLength, int decimals);
std::string EncodeTextDateKey(int32_t dayNumber);

// The inverse of EncodeNumberKey / EncodeDateKey (for `check` messages and
// tests). `key` must be 8 bytes.
double DecodeNumberKey(std::string_view key);

}  // namespace xbase::index
