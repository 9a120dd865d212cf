// Little-endian byte helpers shared by the compound-file and BIFF8 writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"

namespace ravolin::excel {

using xbase::PutLe16;
using xbase::PutLe32;

// Writes the double's IEEE bit pattern low byte first, whatever the host's byte order; memcpy
// takes the bits without breaking aliasing rules.
inline void PutF64(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// A growing little-endian byte string (record data under construction).
class ByteBuilder {
 public:
  ByteBuilder& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // Low byte first: 0x1234 appends 34 then 12.
  ByteBuilder& u16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  ByteBuilder& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  ByteBuilder& f64(double v) {
    uint8_t b[8];
    PutF64(b, v);
    bytes_.insert(bytes_.end(), b, b + 8);
    return *this;
  }
  // Each UTF-16 code unit becomes two bytes, with no length prefix and no terminator; a surrogate
  // pair goes out as two units.
  ByteBuilder& utf16(const std::u16string& s) {
    for (char16_t c : s) u16(static_cast<uint16_t>(c));
    return *this;
  }
  ByteBuilder& zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace ravolin::excel
