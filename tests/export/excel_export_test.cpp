// The Excel export over a real table: exported columns, cell rules, the
// view's filter and order, the untouched cursor, the row limit, cancel and
// replacing files — judged by xlrd (.xls) and openpyxl (.xlsx).
#include "export/excel_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/codepage.h"
#include "engine/base/error.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "excel_read_back.h"
#include "export_test_support.h"

namespace fs = std::filesystem;
using namespace ravolin::excel;

namespace {

std::string Cp949(const std::string& utf8) { return ravolin::FromUtf8(utf8, 949); }

std::string Repeat949(const std::string& utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += utf8;
  return Cp949(s);
}

std::string ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ExcelExportTest : public excel_test::TempFolderTest {
 protected:
  ExcelExportTest() : TempFolderTest("excel") {}
  void TearDown() override {
    table_.close();
    TempFolderTest::TearDown();
  }

  // NAME C(20), PRICE N(10,2), QTY N(3,0), BIRTH D, PAID L, NOTE M, PHOTO B
  // with `records` records: record i (from 1) is "이름i", price i * 1.5,
  // qty i % 7, birth empty for every third record, paid for even i, a
  // Korean note and a picture blob.
  void MakeSampleTable(int records) {
    xbase::TableCreator c;
    c.createNew(path("sample.dbf"), xbase::TableType::SXFOX, 7);
    c.createField("NAME", "C", 20, 0);
    c.createField("PRICE", "N", 10, 2);
    c.createField("QTY", "N", 3, 0);
    c.createField("BIRTH", "D", 8, 0);
    c.createField("PAID", "L", 1, 0);
    c.createField("NOTE", "M", 10, 0);
    c.createField("PHOTO", "B", 10, 0);
    c.createExec();
    open("sample.dbf");
    for (int i = 1; i <= records; ++i) {
      table_.append();
      table_.setField(0, Cp949("이름" + std::to_string(i)));
      table_.setNumber(1, i * 1.5);
      table_.setNumber(2, i % 7);
      if (i % 3 != 0) table_.setField(3, "2024" + std::string(i % 12 < 9 ? "0" : "") +
                                             std::to_string(i % 12 + 1) + "15");
      table_.setField(4, i % 2 == 0 ? "T" : "F");
      table_.setMemo(5, Cp949("메모 " + std::to_string(i) + " 똠"));
      table_.setMemo(6, std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10));
      table_.post();
    }
    table_.first();
  }

  void open(const std::string& name) {
    table_.close();
    table_.databaseName = dir_.string();
    table_.tableName = name;
    table_.open();
  }

  xbase::Table table_;
};

// The sheet XML of an .xlsx, unpacked by Python's zipfile.
std::string SheetXml(const std::string& xlsx) {
  const std::string cmd = std::string(excel_test::kPython) +
                          " -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
                          ".read(\"xl/worksheets/sheet1.xml\"))' '" + xlsx + "'";
  std::string xml;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) xml.append(buf, n);
    ::pclose(p);
  }
  return xml;
}

const char* FormatName(ExcelFormat f) { return f == ExcelFormat::Xls ? "xls" : "xlsx"; }

::testing::AssertionResult ReaderFor(ExcelFormat f) {
  return excel_test::ReaderInstalled(f == ExcelFormat::Xls ? "xlrd" : "openpyxl");
}

}  // namespace

TEST(ExcelExportRules, MemoCutKeepsWholeCharacters) {
  struct Case {
    const char* why;
    std::string in;
    std::string out;
  } cases[] = {
      {"909 bytes stay whole", std::string(909, 'a'), std::string(909, 'a')},
      {"910 bytes: 907 + ...", std::string(910, 'a'), std::string(907, 'a') + "..."},
      {"a double-byte character across byte 907 is left out",
       std::string(906, 'a') + Cp949("가") + "bbbb", std::string(906, 'a') + "..."},
      {"a double-byte character ending at byte 907 is kept",
       std::string(905, 'a') + Cp949("가") + "bbbb", std::string(905, 'a') + Cp949("가") + "..."},
      // 똠 = 8C 63: its second byte is an ASCII letter, still one character;
      // 453 of them take 906 bytes, a 454th would end at byte 908.
      {"Korean only", Repeat949("똠", 460), Repeat949("똠", 453) + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(CutMemo(c.in, 949), c.out) << c.why;
}

TEST(ExcelExportRules, FormatFromFileName) {
  EXPECT_EQ(ExcelFormatForPath("/a/b.xlsx"), ExcelFormat::Xlsx);
  EXPECT_EQ(ExcelFormatForPath("B.XLSX"), ExcelFormat::Xlsx);
  EXPECT_EQ(ExcelFormatForPath("b.xls"), ExcelFormat::Xls);
  EXPECT_EQ(ExcelFormatForPath("b"), ExcelFormat::Xls);
  EXPECT_EQ(MaxDataRows(ExcelFormat::Xls), 65535u);
  EXPECT_EQ(MaxDataRows(ExcelFormat::Xlsx), 1048575u);
}

TEST_F(ExcelExportTest, SampleTableColumnsCellsAndTypes) {
  MakeSampleTable(45);
  table_.moveToRow(10);
  const uint32_t current = table_.recNo();
  int scrolls = 0;
  table_.afterScroll = [&] { ++scrolls; };
  for (ExcelFormat format : {ExcelFormat::Xls, ExcelFormat::Xlsx}) {
    SCOPED_TRACE(FormatName(format));
    ASSERT_TRUE(ReaderFor(format));
    std::string file = path(std::string("out.") + FormatName(format));
    auto result = ExportToExcel(table_, file, format);
    EXPECT_EQ(result.outcome, ExcelOutcome::Done);
    EXPECT_EQ(result.records, 45u);
    EXPECT_EQ(result.columns, 6u);
    auto book = excel_test::ReadBack(file);
    ASSERT_TRUE(book.ok) << book.output.substr(0, 2000);
    EXPECT_TRUE(book.warnings.empty()) << book.output.substr(0, 2000);
    ASSERT_EQ(book.sheets, std::vector<std::string>{"DBF파일에서"});
    EXPECT_EQ(book.rows, 46);  // titles + rows 2..46
    EXPECT_EQ(book.cols, 6);   // A..F: PHOTO has no column
    const char* titles[] = {"NAME", "PRICE", "QTY", "BIRTH", "PAID", "NOTE"};
    for (int c = 0; c < 6; ++c) {
      ASSERT_NE(book.at(0, c), nullptr);
      EXPECT_EQ(book.at(0, c)->value, titles[c]);
      EXPECT_EQ(book.at(0, c)->font, "굴림체");
      EXPECT_EQ(book.at(0, c)->heightTwips, 180);
    }
    for (int i = 1; i <= 45; ++i) {
      SCOPED_TRACE(i);
      const auto* name = book.at(i, 0);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->value, "이름" + std::to_string(i));  // right-trimmed
      EXPECT_EQ(name->type, "text");
      ASSERT_NE(book.at(i, 1), nullptr);
      EXPECT_EQ(book.at(i, 1)->type, "number");
      EXPECT_DOUBLE_EQ(book.at(i, 1)->number(), i * 1.5);
      if (i % 7 == 0) {
        // QTY 0 is a number, not an empty cell.
        ASSERT_NE(book.at(i, 2), nullptr);
      }
      EXPECT_EQ(book.at(i, 2)->type, "number");
      EXPECT_EQ(book.at(i, 2)->number(), i % 7);
      if (i % 3 == 0) {
        EXPECT_EQ(book.at(i, 3), nullptr);
      } else {
        ASSERT_NE(book.at(i, 3), nullptr);
        EXPECT_EQ(book.at(i, 3)->type, "text");
        char expect[16];
        std::snprintf(expect, sizeof expect, "2024.%02d.15", i % 12 + 1);
        EXPECT_EQ(book.at(i, 3)->value, expect);
      }
      ASSERT_NE(book.at(i, 4), nullptr);
      EXPECT_EQ(book.at(i, 4)->value, i % 2 == 0 ? "True" : "False");
      EXPECT_EQ(book.at(i, 4)->type, "text");
      ASSERT_NE(book.at(i, 5), nullptr);
      EXPECT_EQ(book.at(i, 5)->value, "메모 " + std::to_string(i) + " 똠");
      EXPECT_EQ(book.at(i, 5)->font, "굴림체");
      EXPECT_EQ(book.at(i, 6), nullptr);
    }
  }
  EXPECT_EQ(table_.recNo(), current);
  EXPECT_EQ(scrolls, 0);
}

TEST_F(ExcelExportTest, EmptyTableGivesTitlesOnly) {
  MakeSampleTable(0);
  for (ExcelFormat format : {ExcelFormat::Xls, ExcelFormat::Xlsx}) {
    SCOPED_TRACE(FormatName(format));
    ASSERT_TRUE(ReaderFor(format));
    std::string file = path(std::string("empty.") + FormatName(format));
    EXPECT_EQ(ExportToExcel(table_, file, format).records, 0u);
    auto book = excel_test::ReadBack(file);
    ASSERT_TRUE(book.ok) << book.output;
    EXPECT_EQ(book.rows, 1);
    EXPECT_EQ(book.cells.size(), 6u);
  }
}

TEST_F(ExcelExportTest, LongMemosAreCutInTheFile) {
  ASSERT_TRUE(ReaderFor(ExcelFormat::Xls));
  MakeSampleTable(4);
  const std::string memos[] = {std::string(909, 'm'), std::string(910, 'm'),
                               std::string(906, 'm') + Cp949("가나다라"), std::string(5000, 'z')};
  for (int i = 0; i < 4; ++i) {
    table_.moveToRow(i);
    table_.edit();
    table_.setMemo(5, memos[i]);
    table_.post();
  }
  std::string file = path("memo.xls");
  ExportToExcel(table_, file, ExcelFormat::Xls);
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output.substr(0, 1000);
  EXPECT_EQ(book.at(1, 5)->value, std::string(909, 'm'));
  EXPECT_EQ(book.at(2, 5)->value, std::string(907, 'm') + "...");
  EXPECT_EQ(book.at(3, 5)->value, std::string(906, 'm') + "...");
  EXPECT_EQ(book.at(4, 5)->value, std::string(907, 'z') + "...");
}

TEST_F(ExcelExportTest, FilterAndOrderOfTheViewAndCursorKept) {
  ASSERT_TRUE(ReaderFor(ExcelFormat::Xls));
  MakeSampleTable(30);
  xbase::Index(table_, path("by_price.idx"), "PRICE", 0, /*descending=*/true, "");
  xbase::Query(table_, "QTY > 3");
  table_.moveToRow(2);
  const uint32_t current = table_.recNo();
  std::string file = path("view.xls");
  auto result = ExportToExcel(table_, file, ExcelFormat::Xls);
  // Records with i % 7 in {4, 5, 6}, highest price (= highest i) first.
  std::vector<int> expected;
  for (int i = 30; i >= 1; --i)
    if (i % 7 > 3) expected.push_back(i);
  EXPECT_EQ(result.records, expected.size());
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output;
  ASSERT_EQ(book.rows, static_cast<int>(expected.size()) + 1);
  for (size_t r = 0; r < expected.size(); ++r)
    EXPECT_EQ(book.at(static_cast<int>(r) + 1, 0)->value, "이름" + std::to_string(expected[r]));
  EXPECT_EQ(table_.recNo(), current);
}

// A table just opened shows its live records in record order, its view not
// read yet: the .xlsx export then reads the records in file order, their
// deletion flags in the pass, and numbers each range's rows as it joins
// them. The sheet is the one the view read whole gives: with records
// deleted inside a range and across a range's end, and with rows the view
// knew before (one of them deleted in the window, which the view keeps).
TEST_F(ExcelExportTest, TableJustOpenedGivesTheSameXlsxAsItsViewReadWhole) {
  ASSERT_TRUE(ReaderFor(ExcelFormat::Xlsx));
  MakeSampleTable(2600);
  uint32_t live = 0;
  for (uint32_t r = 1; r <= 2600; ++r) {
    if (r % 7 == 0 || (r >= 1000 && r <= 1100)) {
      table_.go(r);
      table_.deleteRecord();
    } else {
      ++live;
    }
  }
  for (const bool knownRows : {false, true}) {
    SCOPED_TRACE(knownRows);
    open("sample.dbf");
    if (knownRows) {
      table_.moveToRow(40);
      table_.go(30);
      table_.deleteRecord();
    }
    ASSERT_FALSE(table_.viewComplete());
    if (!knownRows) {
      // Cancelled as the pass reaches record 1,024: nothing is left behind.
      const auto cancelled = ExportToExcel(table_, path("fresh.xlsx"), ExcelFormat::Xlsx,
                                           [](uint32_t done, uint32_t) { return done < 1024; });
      EXPECT_EQ(cancelled.outcome, ExcelOutcome::Cancelled);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);  // the table and its memo file
    }
    std::vector<uint32_t> calls;
    const auto fresh = ExportToExcel(table_, path("fresh.xlsx"), ExcelFormat::Xlsx, [&](uint32_t done, uint32_t total) {
      EXPECT_EQ(total, 2600u);  // the pass goes over the records
      calls.push_back(done);
      return true;
    });
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    EXPECT_EQ(calls.back(), 2600u);
    EXPECT_FALSE(table_.viewComplete()) << "the view was read before the pass";
    const uint32_t shown = table_.count();  // the view read whole
    EXPECT_EQ(fresh.records, shown);
    EXPECT_EQ(shown, knownRows ? live - 1 : live);
    const auto whole = ExportToExcel(table_, path("whole.xlsx"), ExcelFormat::Xlsx);
    EXPECT_EQ(whole.records, shown);
    // Cut into chunks at other places, so deflated otherwise: the sheets
    // are compared unpacked.
    const std::string xml = SheetXml(path("fresh.xlsx"));
    EXPECT_GT(xml.size(), 2000u * 100);
    EXPECT_TRUE(xml == SheetXml(path("whole.xlsx")));
  }
}

// A table of `records` one-character records, written byte by byte.
static void WriteTinyTable(const std::string& file, uint32_t records) {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 124, h[2] = 1, h[3] = 1;
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>(records >> (8 * i));
  h[8] = 65, h[9] = 0;  // header: 32 + 32 + 1
  h[10] = 2, h[11] = 0; // record: flag + 1
  std::string f(32, '\0');
  f.replace(0, 1, "A");
  f[11] = 'C';
  f[16] = 1;
  std::string body;
  body.reserve(size_t{records} * 2);
  for (uint32_t i = 0; i < records; ++i) body += i % 2 ? " x" : " y";
  std::ofstream(file, std::ios::binary) << h << f << '\r' << body << '\x1a';
}

TEST_F(ExcelExportTest, ViewLargerThanTheFormatIsRefusedBeforeWriting) {
  WriteTinyTable(path("big.dbf"), 65536);
  open("big.dbf");
  const std::string target = path("keep.xls");
  std::ofstream(target) << "old contents";
  try {
    ExportToExcel(table_, target, ExcelFormat::Xls);
    FAIL() << "a view of 65,536 records was written to .xls";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::NotSupported);
    EXPECT_NE(std::string(e.what()).find("65,536"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(".xlsx"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadAll(target), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);  // big.dbf, keep.xls

  // One record fewer fits exactly: titles + 65,535 rows.
  ASSERT_TRUE(ReaderFor(ExcelFormat::Xls));
  xbase::Query(table_, "RECNO() > 1");
  ASSERT_EQ(table_.count(), 65535u);
  EXPECT_EQ(ExportToExcel(table_, target, ExcelFormat::Xls).records, 65535u);
  auto book = excel_test::ReadBack(target, 2);
  ASSERT_TRUE(book.ok) << book.output.substr(0, 1000);
  EXPECT_EQ(book.rows, 65536);
  ASSERT_NE(book.at(65535, 0), nullptr);
  EXPECT_EQ(book.at(65535, 0)->value, "x");  // record 65,536
}

TEST_F(ExcelExportTest, CancelKeepsTheOldFileAndFinishingReplacesIt) {
  MakeSampleTable(600);
  const std::string target = path("replace.xls");
  std::ofstream(target) << "old contents";
  for (uint32_t cancelAt : {0u, 256u, 600u}) {
    SCOPED_TRACE(cancelAt);
    std::vector<uint32_t> calls;
    auto result = ExportToExcel(table_, target, ExcelFormat::Xls, [&](uint32_t done, uint32_t total) {
      EXPECT_EQ(total, 600u);
      calls.push_back(done);
      return done < cancelAt;
    });
    EXPECT_EQ(result.outcome, ExcelOutcome::Cancelled);
    EXPECT_EQ(calls.back(), cancelAt);
    EXPECT_EQ(ReadAll(target), "old contents");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 3);  // dbf, fpt, target
  }
  std::vector<uint32_t> calls;
  auto result = ExportToExcel(table_, target, ExcelFormat::Xls, [&](uint32_t done, uint32_t) {
    calls.push_back(done);
    return true;
  });
  EXPECT_EQ(result.outcome, ExcelOutcome::Done);
  EXPECT_EQ(calls, (std::vector<uint32_t>{0, 256, 512, 600}));
  EXPECT_EQ(ReadAll(target).substr(0, 4), "\xD0\xCF\x11\xE0");
  // The new file has ordinary permissions, not the temporary file's 0600.
  auto perms = fs::status(target).permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<unsigned>(perms) & 0777, 0666u & ~mask);
}

TEST_F(ExcelExportTest, ClosedTableAndUnwritableFolder) {
  try {
    ExportToExcel(table_, path("x.xls"), ExcelFormat::Xls);
    FAIL();
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::NotOpen);
    EXPECT_STREQ(e.what(), "Dataset is not active");
  }
  EXPECT_FALSE(fs::exists(path("x.xls")));
  MakeSampleTable(3);
  EXPECT_THROW(ExportToExcel(table_, path("no/such/folder/x.xls"), ExcelFormat::Xls), xbase::Error);
  EXPECT_THROW(ExportToExcel(table_, path("no/such/folder/x.xlsx"), ExcelFormat::Xlsx), xbase::Error);
}
