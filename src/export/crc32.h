// CRC-32 as zip files carry it (the polynomial 0x04C11DB7, reflected, with
// the value inverted before and after), the same function as zlib's crc32():
// Crc32(Crc32(0, a), b) is the CRC of a followed by b.
//
// On x86-64 processors with carry-less multiplication the bytes are folded
// 64 at a time (four 128-bit lanes multiplied by x^k mod P and added, then
// reduced to 32 bits by Barrett reduction), about ten times faster than a
// table a byte; elsewhere, and for the last few bytes, zlib's crc32 runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravolin::excel {

uint32_t Crc32(uint32_t crc, const void* data, size_t length);

}  // namespace ravolin::excel
