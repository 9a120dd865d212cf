// The folded CRC-32 against zlib's on every length around the folding
// steps, on unaligned starts, and in pieces.
#include "export/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

uint32_t Reference(uint32_t crc, const unsigned char* p, size_t n) {
  return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

TEST(Crc32Test, AgreesWithZlibOnEveryLengthAndStart) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(70000);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  for (size_t start : {0u, 1u, 15u}) {
    for (size_t n = 0; n <= 300; ++n)
      ASSERT_EQ(ravolin::excel::Crc32(0, bytes.data() + start, n), Reference(0, bytes.data() + start, n))
          << "start " << start << ", " << n << " bytes";
    for (size_t n : {1023u, 4096u, 65535u, 69000u})
      ASSERT_EQ(ravolin::excel::Crc32(0, bytes.data() + start, n), Reference(0, bytes.data() + start, n)) << n;
  }
  // Every byte value at the front (where the running CRC is added in) and
  // a CRC carried over from earlier pieces.
  std::vector<unsigned char> ones(200, 0xFF), zeros(200, 0);
  EXPECT_EQ(ravolin::excel::Crc32(0, ones.data(), ones.size()), Reference(0, ones.data(), ones.size()));
  EXPECT_EQ(ravolin::excel::Crc32(0, zeros.data(), zeros.size()), Reference(0, zeros.data(), zeros.size()));
  uint32_t pieces = 0;
  for (size_t at = 0; at < bytes.size(); at += 977)
    pieces = ravolin::excel::Crc32(pieces, bytes.data() + at, std::min<size_t>(977, bytes.size() - at));
  EXPECT_EQ(pieces, Reference(0, bytes.data(), bytes.size()));
}

}  // namespace
