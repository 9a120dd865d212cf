// Key encoders of key_encoding.h (byte layouts described there).
#include "engine/index/key_encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/calendar.h"

#include "engine/index/tag_definition.h"

namespace xbase::index {

const char* KeyTypeName(KeyType type) {
  switch (type) {
    case KeyType::Character: return "character";
    case KeyType::Numeric: return "numeric";
    case KeyType::Date: return "date";
    case KeyType::Logical: return "logical";
  }
  // Reached only when type holds a value outside the listed enumerators.
  return "character";
}

std::string EncodeCharacterKey(std::string_view bytes, int keyLength) {
  std::string key;
  EncodeCharacterKey(bytes, keyLength, key);
  return key;
}

void EncodeCharacterKey(std::string_view bytes, int keyLength, std::string& out) {
  // Pads with spaces or truncates to keyLength: "AB" with length 4 gives "AB  ".
  out.assign(static_cast<size_t>(keyLength), ' ');
  std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size()));
}

std::string EncodeNumberKey(double value) {
  if (value == 0) value = 0;  // -0.0 sorts and stores as +0.0
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // Negatives have every bit inverted, others only the sign bit set, so the big-endian bytes sort
  // in numeric order: 1.0 (0x3FF0…) becomes 0xBFF0…, and -1.0 (0xBFF0…) becomes 0x400F…, below it.
  if (bits >> 63) {
    bits = ~bits;
  } else {
    bits ^= uint64_t{1} << 63;
  }
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (56 - 8 * i));
  return key;
}

double DecodeNumberKey(std::string_view key) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 8 && i < key.size(); ++i) {
    bits = (bits << 8) | static_cast<uint8_t>(key[i]);
  }
  // A set top bit marks a non-negative value, undoing the transform of EncodeNumberKey.
  if (bits >> 63) {
    bits ^= uint64_t{1} << 63;
  } else {
    bits = ~bits;
  }
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

std::string EncodeDateKey(int32_t julianDay) { return EncodeNumberKey(julianDay); }

std::string EncodeTextNumberKey(double value, int keyLength, int decimals) {
  const size_t width = static_cast<size_t>(std::max(keyLength, 0));
  decimals = std::clamp(decimals, 0, 30);
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(value * scale) / scale;  // halves away from zero, as STR()
  if (rounded == 0) rounded = 0;                        // no "-0"
  char text[400];
  const int length = std::isfinite(rounded) && std::fabs(rounded) < 1e300
                         ? std::snprintf(text, sizeof text, "%.*f", decimals, rounded)
                         : -1;
  // A value that is not finite, at least 1e300, or wider than the key gives a key of all '*'.
  if (length < 0 || static_cast<size_t>(length) > width) return std::string(width, '*');
  std::string key(width - static_cast<size_t>(length), '0');
  key.append(text, static_cast<size_t>(length));
  const size_t minus = key.find('-');
  // For negatives the minus becomes '0' and each digit d becomes the character 44 - d, below every
  // positive digit, with larger digits lower. Example: -5 in width 4 gives "00-5", then "0005",
  // then ",,,'" (the last character is code 39).
  if (minus != std::string::npos) {
    key[minus] = '0';
    for (char& c : key)
      if (c >= '0' && c <= '9') c = static_cast<char>('0' - (c - '0') - 4);
  }
  return key;
}

std::string EncodeTextDateKey(int32_t dayNumber) {
  // Zero or negative day numbers give an all-blank key.
  if (dayNumber <= 0) return std::string(8, ' ');
  int year = 0, month = 0, day = 0;
  DateOfDayNumber(dayNumber, &year, &month, &day);
  char text[16];
  // Each field is taken modulo its width so the text is always 8 characters.
  std::snprintf(text, sizeof text, "%04d%02d%02d", year % 10000, month % 100, day % 100);
  return std::string(text, 8);
}

std::string EncodeLogicalKey(bool value) { return std::string(1, value ? 'T' : 'F'); }

}  // namespace xbase::index
