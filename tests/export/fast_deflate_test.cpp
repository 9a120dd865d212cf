// The deflate encoder, judged by zlib's inflate: every input comes back
// byte for byte, a piece that is not last leaves the stream open and
// byte-aligned so pieces join, and the output stays near zlib's fastest
// level in size.
#include "export/fast_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

using ravolin::excel::DeflateFast;
using ravolin::excel::DeflateFastBound;

namespace {

using Bytes = std::vector<unsigned char>;

// Inflates a raw deflate stream. `ended`: whether a final block ended it,
// with nothing after its padding.
std::string Inflate(const Bytes& stream, size_t expected, bool* ended) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out(expected + 1, '\0');
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_SYNC_FLUSH);
  *ended = rc == Z_STREAM_END && z.avail_in == 0;
  EXPECT_TRUE(rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) << "inflate: " << (z.msg ? z.msg : "?");
  EXPECT_EQ(z.avail_in, 0u) << "bytes the stream did not use";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

Bytes Deflate(const std::string& in, bool last) {
  Bytes out;
  DeflateFast(in, last, out);
  return out;
}

size_t ZlibFastestSize(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  const size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

std::string Random(size_t n, unsigned seed, int mask = 0xFF, int base = 0) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(base + (rng() & mask));
  return s;
}

// Sheet rows as the .xlsx writer makes them, with Korean text and numbers.
std::string SheetRows(int rows) {
  static const char* const kNames[] = {"김민준", "이서연", "박지후", "최Kim하은", "정예준지민", "강Lee"};
  static const char* const kCities[] = {"서울특별시 강남구", "부산광역시 해운대구", "인천광역시 남동구", "대구광역시 수성구"};
  std::mt19937 rng(7);
  std::string s = "<sheetData>";
  for (int r = 1; r <= rows; ++r) {
    s += "<row r=\"" + std::to_string(r) + "\"><c s=\"1\"><v>" + std::to_string(r * 3 + 1) + "</v></c>";
    s += "<c s=\"1\" t=\"inlineStr\"><is><t>" + std::string(kNames[rng() % 6]) + "</t></is></c>";
    s += "<c s=\"1\" t=\"inlineStr\"><is><t>" + std::string(kCities[rng() % 4]) + "</t></is></c>";
    s += "<c s=\"1\"><v>" + std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100) + "</v></c></row>";
  }
  return s + "</sheetData>";
}

// `tail` again `distance` bytes after its start, the bytes between drawn
// from letters `tail` never holds, so only that distance can repeat it.
std::string RepeatAt(size_t distance) {
  const std::string tail = Random(300, 11, 0x7F, 0x80);
  std::string s = tail + Random(distance - tail.size(), 12, 0x0F, 'a');
  return s + tail;
}

struct Case {
  const char* name;
  std::string input;
};

std::vector<Case> Cases() {
  std::string allBytes;
  for (int i = 0; i < 256 * 3; ++i) allBytes += static_cast<char>(i & 0xFF);
  return {
      {"empty", ""},
      {"one byte", "x"},
      {"three bytes", "abc"},
      {"run past 258", std::string(100000, 'z')},
      {"run of 259", std::string(259, '\0')},
      {"every byte value", allBytes},
      {"random bytes", Random(200000, 1)},
      {"random, one stored block plus one byte", Random(65536, 2)},
      {"random, two stored blocks plus one byte", Random(2 * 65535 + 1, 3)},
      {"seven-bit random just over a block of tokens", Random(65537, 4, 0x7F)},
      {"seven-bit random over two blocks of tokens", Random(2 * 65536 + 1, 5, 0x7F)},
      {"sheet rows", SheetRows(20000)},
      // Bytes that continue a UTF-8 character are stepped over by the search.
      {"continuation bytes, random", Random(200000, 6, 0x3F, 0x80)},
      {"continuation bytes, one run", std::string(100000, '\x80')},
      // So is a digit after a digit.
      {"digits, random", Random(200000, 8, 0x07, '0')},
      {"repeat at distance 32768", RepeatAt(32768)},
      {"repeat at distance 32769", RepeatAt(32769)},
      {"repeat at distance 40000", RepeatAt(40000)},
  };
}

TEST(FastDeflate, EveryInputComesBack) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes last = Deflate(c.input, true);
    EXPECT_LE(last.size(), DeflateFastBound(c.input.size()));
    bool ended = false;
    EXPECT_EQ(Inflate(last, c.input.size(), &ended), c.input);
    EXPECT_TRUE(ended);
    EXPECT_EQ(Deflate(c.input, true), last) << "the same input gave other bytes";

    // Not last: the stream stays open, ending byte-aligned with an empty
    // stored block.
    const Bytes open = Deflate(c.input, false);
    EXPECT_LE(open.size(), DeflateFastBound(c.input.size()));
    ASSERT_GE(open.size(), 5u);
    EXPECT_EQ(Bytes(open.end() - 4, open.end()), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(Inflate(open, c.input.size(), &ended), c.input);
    EXPECT_FALSE(ended);
  }
}

// A thread keeps its match table from call to call: what an earlier call
// left there is never used, so the same input gives the same bytes on a
// fresh thread and after other inputs (here the same rows, which a left
// entry would match).
TEST(FastDeflate, OutputDependsOnTheInputAloneAcrossCalls) {
  const std::string earlier = SheetRows(3000);
  for (const std::string& input : {SheetRows(2000), SheetRows(5)}) {
    Bytes fresh;
    std::thread([&] { fresh = Deflate(input, true); }).join();
    Deflate(earlier, false);
    EXPECT_EQ(Deflate(input, true), fresh);
  }
}

TEST(FastDeflate, PiecesJoinIntoOneStream) {
  const std::string pieces[] = {SheetRows(3000), "", Random(70000, 6), std::string(1000, 'a'), SheetRows(50)};
  std::string whole;
  Bytes joined;
  for (size_t i = 0; i < std::size(pieces); ++i) {
    const Bytes part = Deflate(pieces[i], i + 1 == std::size(pieces));
    joined.insert(joined.end(), part.begin(), part.end());
    whole += pieces[i];
  }
  bool ended = false;
  EXPECT_EQ(Inflate(joined, whole.size(), &ended), whole);
  EXPECT_TRUE(ended);
}

TEST(FastDeflate, SizeStaysNearZlibFastestLevel) {
  struct {
    const char* name;
    std::string input;
    double most;  // our size / zlib's at most
  } cases[] = {
      {"sheet rows", SheetRows(20000), 1.15},
      // Stored: the bytes and 5 bytes a stored block.
      {"random bytes", Random(200000, 1), 1.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(double(Deflate(c.input, true).size()), c.most * double(ZlibFastestSize(c.input)));
  }
  // The repeat at the window's far end is found, one byte farther it is not.
  EXPECT_LT(Deflate(RepeatAt(32768), true).size() + 200, Deflate(RepeatAt(32769), true).size());
}

}  // namespace
