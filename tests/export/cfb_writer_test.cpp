// The compound-file writer, judged by olefile (an independent reader) and by
// the sector arithmetic at the points where the FAT and DIFAT grow.
#include "export/cfb_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/base/error.h"
#include "excel_read_back.h"
#include "export_test_support.h"

namespace fs = std::filesystem;
using namespace ravolin::excel;

namespace {

class CfbWriterTest : public excel_test::TempFolderTest {
 protected:
  CfbWriterTest() : TempFolderTest("cfb") {}
};

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The stream as a reader sees it: padded with zeros to at least 4096 bytes
// and to whole sectors.
std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
  size_t size = std::max<size_t>(v.size(), kMiniStreamCutoff);
  size = (size + 511) / 512 * 512;
  v.resize(size, 0);
  return v;
}

void WriteFile(const std::string& p, const std::vector<uint8_t>& v) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), v.size());
}

}  // namespace

TEST(CfbLayout, FatAndDifatCoverThemselves) {
  struct Case {
    uint32_t streamSectors, fat, difat;
  } cases[] = {
      {8, 1, 0},          // smallest workbook (4096 bytes)
      {126, 1, 0},        // 126 + FAT + directory = 128: one FAT sector is enough
      {127, 2, 0},        // one more sector needs a second FAT sector
      {13842, 109, 0},    // the header's 109 FAT entries are all used
      {13843, 110, 1},    // the 110th FAT sector needs a DIFAT sector
      {29970, 236, 1},    // the first DIFAT sector's 127 entries are all used ...
      {29971, 237, 2},    // ... and a second DIFAT sector follows
  };
  for (const auto& c : cases) {
    CfbLayout l = ComputeCfbLayout(c.streamSectors);
    EXPECT_EQ(l.fatSectors, c.fat) << c.streamSectors;
    EXPECT_EQ(l.difatSectors, c.difat) << c.streamSectors;
    EXPECT_GE(uint64_t{l.fatSectors} * 128, l.totalSectors()) << c.streamSectors;
  }
}

TEST_F(CfbWriterTest, IndependentReaderGetsTheStreamBack) {
  ASSERT_TRUE(excel_test::ReaderInstalled("olefile"));
  // Sizes around the mini-stream cutoff, a sector edge, the writer's buffer,
  // the FAT growing past the header's 109 entries (DIFAT) — written in
  // uneven pieces.
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, 65536 + 3, 13842 * 512, 13843 * 512 + 7};
  unsigned seed = 1;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    auto data = RandomBytes(size, seed++);
    std::string file = path("t" + std::to_string(size) + ".cfb");
    {
      CfbWriter w(file);
      size_t pos = 0, step = 1;
      while (pos < data.size()) {
        size_t n = std::min(step, data.size() - pos);
        w.write(data.data() + pos, n);
        pos += n;
        step = step * 3 + 1;
        if (step > 200000) step = 1;
      }
      EXPECT_EQ(w.size(), size);
      w.finish();
    }
    std::string expected = path("expected.bin");
    WriteFile(expected, Padded(data));
    auto book = excel_test::ReadBack(file, -1, expected);
    ASSERT_TRUE(book.ok) << book.output;
    ASSERT_EQ(book.streams.size(), 1u) << book.output;
    EXPECT_EQ(book.streams[0], "Workbook\t" + std::to_string(Padded(data).size()) + "\tmatch");
    EXPECT_TRUE(book.warnings.empty()) << book.output;
    // Header, stream sectors, FAT, DIFAT and directory, nothing more.
    CfbLayout l = ComputeCfbLayout(static_cast<uint32_t>(Padded(data).size() / 512));
    EXPECT_EQ(fs::file_size(file), (uint64_t{l.totalSectors()} + 1) * 512);
  }
}

TEST_F(CfbWriterTest, PatchReachesFlushedAndBufferedBytes) {
  ASSERT_TRUE(excel_test::ReaderInstalled("olefile"));
  auto data = RandomBytes(200000, 7);
  std::string file = path("patched.cfb");
  CfbWriter w(file);
  w.write(data.data(), 100000);
  w.write(data.data() + 100000, 100000);
  // Offsets in bytes already in the file, still buffered, and across both.
  const size_t offsets[] = {10, 150000, 199990, 131072 - 3};
  for (size_t off : offsets) {
    uint8_t bytes[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    w.patch(off, bytes, sizeof bytes);
    std::copy(bytes, bytes + 6, data.begin() + off);
  }
  EXPECT_THROW(w.patch(199999, data.data(), 2), xbase::Error);
  w.finish();
  std::string expected = path("expected.bin");
  WriteFile(expected, Padded(data));
  auto book = excel_test::ReadBack(file, -1, expected);
  ASSERT_EQ(book.streams.size(), 1u) << book.output;
  EXPECT_EQ(book.streams[0], "Workbook\t" + std::to_string(Padded(data).size()) + "\tmatch");
}

TEST_F(CfbWriterTest, UnfinishedWriterLeavesNoFile) {
  std::string file = path("gone.cfb");
  {
    CfbWriter w(file);
    w.write("abc", 3);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_THROW(CfbWriter(path("no/such/dir/x.cfb")), xbase::Error);
}
