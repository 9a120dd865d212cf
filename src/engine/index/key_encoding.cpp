// Key encoders of key_encoding.h (byte layouts described there).
#include "engine/index/key_encoding.h"

#include <algorithm>
#include <cstring>

#include "engine/index/tag_definition.h"

namespace xbase::index {

const char* KeyTypeName(KeyType type) {
  switch (type) {
    case KeyType::Character: return "character";
    case KeyType::Numeric: return "numeric";
    case KeyType::Date: return "date";
    case KeyType::Logical: return "logical";
  }
  return "character";
}

std::string EncodeCharacterKey(std::string_view bytes, int keyLength) {
  std::string key;
  EncodeCharacterKey(bytes, keyLength, key);
  return key;
}

void EncodeCharacterKey(std::string_view bytes, int keyLength, std::string& out) {
  out.assign(static_cast<size_t>(keyLength), ' ');
  std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size()));
}

std::string EncodeNumberKey(double value) {
  if (value == 0) value = 0;  // -0.0 sorts and stores as +0.0
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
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

std::string EncodeLogicalKey(bool value) { return std::string(1, value ? 'T' : 'F'); }

}  // namespace xbase::index
