// The .xls writer, judged by xlrd: sheet name, values and their types,
// Korean text, fonts, the shared-string table split over CONTINUE records,
// and the format's limits.
#include "export/xls_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/base/error.h"
#include "excel_read_back.h"
#include "export_test_support.h"

namespace fs = std::filesystem;
using namespace ravolin::excel;
using excel_test::Num;
using excel_test::Text;

namespace {

class XlsWriterTest : public excel_test::TempFolderTest {
 protected:
  XlsWriterTest() : TempFolderTest("xls", "xlrd") {}
};

ExcelCell None() { return ExcelCell(); }

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Record types and data sizes of the Workbook stream (which this writer puts
// in one run of sectors right after the 512-byte header).
struct Record {
  uint16_t type;
  size_t size;
  size_t offset;  // of the data, in the file
};
std::vector<Record> Records(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  std::vector<Record> out;
  size_t pos = 512;
  int eofs = 0;
  while (pos + 4 <= b.size() && eofs < 2) {
    uint16_t type = b[pos] | b[pos + 1] << 8;
    size_t size = b[pos + 2] | b[pos + 3] << 8;
    out.push_back({type, size, pos + 4});
    if (type == 0x000A) ++eofs;
    pos += 4 + size;
  }
  return out;
}

size_t CountType(const std::vector<Record>& r, uint16_t type) {
  return std::count_if(r.begin(), r.end(), [&](const Record& x) { return x.type == type; });
}

}  // namespace

TEST_F(XlsWriterTest, SheetTitlesValuesTypesAndFonts) {
  std::string file = path("basic.xls");
  {
    XlsWriter w(file);
    w.addRow(std::vector{Text("NAME"), Text("PRICE"), Text("QTY"), Text("NOTE")});
    w.addRow(std::vector{Text("홍길동"), Num(1234.5), Num(3), Text("똠방각하 쀍")});
    w.addRow(std::vector{Text("café"), None(), Num(-0.25), Text("")});  // empty -> no cell
    w.addRow(std::vector{Text("NAME"), Num(1e300), Text("줄1\n줄2\t끝"), Text("😀")});
    w.finish();
    EXPECT_EQ(w.rowsWritten(), 4u);
    EXPECT_EQ(w.uniqueStrings(), 9u);  // "NAME" is shared
  }
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output;
  EXPECT_TRUE(book.warnings.empty()) << book.output;
  ASSERT_EQ(book.sheets, std::vector<std::string>{"DBF파일에서"});
  EXPECT_EQ(book.rows, 4);
  EXPECT_EQ(book.cols, 4);
  struct Expect {
    int row, col;
    const char* type;
    std::string value;
  } expected[] = {
      {0, 0, "text", "NAME"},     {0, 3, "text", "NOTE"},      {1, 0, "text", "홍길동"},
      {1, 1, "number", "1234.5"}, {1, 2, "number", "3.0"},     {1, 3, "text", "똠방각하 쀍"},
      {2, 0, "text", "café"},     {2, 2, "number", "-0.25"},   {3, 0, "text", "NAME"},
      {3, 1, "number", "1e+300"}, {3, 2, "text", "줄1\n줄2\t끝"}, {3, 3, "text", "😀"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.col));
    const auto* c = book.at(e.row, e.col);
    ASSERT_NE(c, nullptr) << book.output;
    EXPECT_EQ(c->type, e.type);
    EXPECT_EQ(c->value, e.value);
    EXPECT_EQ(c->font, "굴림체");
    EXPECT_EQ(c->heightTwips, 180);
    EXPECT_EQ(c->charset, 129);
  }
  EXPECT_EQ(book.at(2, 1), nullptr);
  EXPECT_EQ(book.at(2, 3), nullptr);
}

TEST_F(XlsWriterTest, EmptyWorkbookOpens) {
  std::string file = path("empty.xls");
  XlsWriter w(file);
  w.finish();
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output;
  EXPECT_EQ(book.sheets, std::vector<std::string>{"DBF파일에서"});
  EXPECT_EQ(book.rows, 0);
  EXPECT_TRUE(book.cells.empty());
}

// Strings placed so that the shared-string table reaches the 8,224-byte
// record limit at every position of the next string's header and at odd and
// even byte counts of its characters; the split part of a string begins its
// CONTINUE record with the flags byte of the characters that follow.
TEST_F(XlsWriterTest, SharedStringsSplitAcrossContinueRecords) {
  struct Case {
    std::string name;
    std::vector<std::string> strings;
  };
  std::vector<Case> cases;
  // SST data starts with 8 bytes of counts; a filler string of L ASCII
  // characters takes 3 + L bytes, leaving `room` bytes in the first record.
  for (int room : {0, 1, 2, 3, 4, 5, 6}) {
    std::string filler(8224 - 8 - 3 - room, 'x');
    cases.push_back({"korean_after_room_" + std::to_string(room), {filler, Repeat("가나다", 7)}});
    cases.push_back({"ascii_after_room_" + std::to_string(room), {filler, Repeat("abc", 7)}});
  }
  // Long strings over several CONTINUE records, in both character forms, and
  // a Korean string that starts mid-record so its split lands on odd bytes.
  cases.push_back({"long_korean", {Repeat("한글", 9000)}});
  cases.push_back({"long_latin1", {Repeat("é-", 12000)}});
  cases.push_back({"mixed_odd", {"z", Repeat("가", 8000), Repeat("q", 9000), Repeat("뷁", 5000)}});
  std::vector<std::string> many;
  for (int i = 0; i < 4000; ++i) many.push_back("문자열 " + std::to_string(i) + Repeat("*", i % 17));
  cases.push_back({"many_short", many});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = path(c.name + ".xls");
    {
      XlsWriter w(file);
      for (const auto& s : c.strings) w.addRow(std::vector{Text(s), Num(1)});
      w.finish();
    }
    auto records = Records(file);
    EXPECT_GE(CountType(records, 0x003C), 1u) << "the case never reaches a CONTINUE record";
    for (const auto& r : records) EXPECT_LE(r.size, kBiffMaxRecordData);
    auto book = excel_test::ReadBack(file);
    ASSERT_TRUE(book.ok) << book.output.substr(0, 2000);
    EXPECT_TRUE(book.warnings.empty()) << book.output.substr(0, 2000);
    ASSERT_EQ(book.rows, static_cast<int>(c.strings.size()));
    for (size_t i = 0; i < c.strings.size(); ++i) {
      const auto* cell = book.at(static_cast<int>(i), 0);
      ASSERT_NE(cell, nullptr) << i;
      ASSERT_EQ(cell->value, c.strings[i]) << "row " << i;
    }
  }
}

// EXTSST points at the header of every bucket's first string: the absolute
// stream offset and the offset inside its SST/CONTINUE record.
TEST_F(XlsWriterTest, ExtSstPointsAtStringHeaders) {
  std::string file = path("extsst.xls");
  std::vector<std::string> strings;
  for (int i = 0; i < 3000; ++i) strings.push_back("항목" + std::to_string(i) + Repeat("-", i % 50));
  {
    XlsWriter w(file);
    for (const auto& s : strings) w.addRow(std::vector{Text(s)});
    w.finish();
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  auto records = Records(file);
  auto ext = std::find_if(records.begin(), records.end(), [](auto& r) { return r.type == 0x00FF; });
  ASSERT_NE(ext, records.end());
  const uint8_t* d = b.data() + ext->offset;
  const unsigned perBucket = d[0] | d[1] << 8;
  EXPECT_EQ(perBucket, 24u);  // ceil(3000 / 128)
  size_t buckets = (ext->size - 2) / 8;
  EXPECT_EQ(buckets, (3000 + perBucket - 1) / perBucket);
  for (size_t k = 0; k < buckets; ++k) {
    const uint8_t* e = d + 2 + 8 * k;
    size_t streamOffset = e[0] | e[1] << 8 | e[2] << 16 | size_t{e[3]} << 24;
    size_t inRecord = e[4] | e[5] << 8;
    // The record holding that offset starts inRecord bytes earlier.
    auto rec = std::find_if(records.begin(), records.end(), [&](const Record& r) {
      return r.offset - 4 == 512 + streamOffset - inRecord;
    });
    ASSERT_NE(rec, records.end()) << k;
    EXPECT_TRUE(rec->type == 0x00FC || rec->type == 0x003C);
    // The header there gives the bucket's first string's length.
    const uint8_t* h = b.data() + 512 + streamOffset;
    const std::u16string expected = Utf8ToUtf16(strings[k * perBucket]);
    EXPECT_EQ(size_t(h[0] | h[1] << 8), expected.size()) << k;
  }
}

TEST_F(XlsWriterTest, RowAndColumnLimits) {
  std::string file = path("limits.xls");
  XlsWriter w(file);
  std::vector<ExcelCell> wide(kXlsMaxColumns, Num(1));
  wide.back() = Text("IV");
  w.addRow(wide);
  std::vector<ExcelCell> tooWide(kXlsMaxColumns + 1, Num(1));
  EXPECT_THROW(w.addRow(tooWide), xbase::Error);
  // Empty cells past the limit hold nothing and are no fault.
  std::vector<ExcelCell> trailingEmpty(kXlsMaxColumns + 5);
  trailingEmpty[0] = Num(2);
  w.addRow(trailingEmpty);
  std::vector<ExcelCell> one{Num(0)};
  while (w.rowsWritten() < kXlsMaxRows) {
    one[0].number = w.rowsWritten();
    w.addRow(one);
  }
  EXPECT_THROW(w.addRow(one), xbase::Error);
  EXPECT_THROW(w.addRow(std::vector{Text(std::string(kMaxCellCharacters + 1, 'a'))}), xbase::Error);
  w.finish();
  auto book = excel_test::ReadBack(file, 2);
  ASSERT_TRUE(book.ok) << book.output.substr(0, 2000);
  EXPECT_EQ(book.rows, 65536);
  EXPECT_EQ(book.cols, 256);
  ASSERT_NE(book.at(0, 255), nullptr);
  EXPECT_EQ(book.at(0, 255)->value, "IV");
  ASSERT_NE(book.at(65535, 0), nullptr);
  EXPECT_EQ(book.at(65535, 0)->number(), 65535);
}

TEST_F(XlsWriterTest, LongestCellTextAndUnfinishedWriter) {
  std::string file = path("long.xls");
  {
    XlsWriter w(file);
    // 32,767 characters counted in UTF-16 units: a Korean text at the limit.
    w.addRow(std::vector{Text(Repeat("가", kMaxCellCharacters))});
    EXPECT_THROW(w.addRow(std::vector{Text(Repeat("가", kMaxCellCharacters - 1) + "😀")}),
                 xbase::Error);
    w.finish();
  }
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output.substr(0, 500);
  ASSERT_NE(book.at(0, 0), nullptr);
  EXPECT_EQ(book.at(0, 0)->value, Repeat("가", kMaxCellCharacters));

  std::string never = path("never.xls");
  {
    XlsWriter w(never);
    w.addRow(std::vector{Text("x")});
  }
  EXPECT_FALSE(fs::exists(never));
  EXPECT_THROW(XlsWriter(path("bad.xls"), "a/b"), xbase::Error);
}
