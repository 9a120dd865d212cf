// Tables, memos and indexes written by another xBase runtime read back with
// the values that runtime reported (tests/fixtures/xbase/README.md).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"

using namespace xbase;
using testutil::Cp949;
using testutil::Fixture;

namespace {

// One fixture table with what the other runtime reported for it: header version byte, memo file
// extension, index tag names in order, and field count.
struct FixtureCase {
  const char* file;
  TableType type;
  uint8_t version;
  const char* memoExt;
  std::vector<std::string> tags;
  int fields;
};

// Lets gtest print the file name when a parameter appears in a failure message.
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }

class FixtureTable : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTable, StructureTagsAndValues) {
  const FixtureCase& c = GetParam();
  Table t;
  testutil::OpenTable(t, Fixture(c.file), c.type);
  EXPECT_EQ(t.version(), c.version);
  EXPECT_EQ(t.fieldCount(), c.fields);
  EXPECT_EQ(t.fieldName(2), "NAME");
  // A field number past the last gives an empty name; fieldName(2) is NAME while asString takes 0
  // for CUSTNO, so fieldName counts from 1.
  EXPECT_EQ(t.fieldName(c.fields + 1), "");
  // Field lookups by name ignore case.
  EXPECT_EQ(t.fieldType("price"), "N");
  EXPECT_EQ(t.fieldWidth("PRICE"), 10);
  EXPECT_EQ(t.fieldDecimals("PRICE"), 2);
  EXPECT_EQ(t.codePage(), 949);
  EXPECT_NE(t.memoPath().find(c.memoExt), std::string::npos);

  std::vector<std::string> tags;
  // Tags are numbered from 1 and the first empty name ends the list; the ntx fixture lists none.
  for (int i = 1; !t.tagName(i).empty(); ++i) tags.push_back(t.tagName(i));
  EXPECT_EQ(tags, c.tags);

  // 2,000 records of which 41 are marked deleted and hidden.
  EXPECT_EQ(t.recordCount(), 2000u);
  // count() is 2000 records less the 41 hidden deleted ones, 1959.
  EXPECT_EQ(t.count(), 1959u);
  EXPECT_TRUE(t.isDeleted(242));
  EXPECT_EQ(t.rowOf(242), -1);

  const int name = t.fieldIndex("NAME"), city = t.fieldIndex("CITY"), joined = t.fieldIndex("JOINED");
  const int price = t.fieldIndex("PRICE"), active = t.fieldIndex("ACTIVE"), note = t.fieldIndex("NOTE");
  // Record 1: {"CUSTNO":352524,"NAME":"이윤나","CITY":"서울","JOINED":"2007-04-29","PRICE":3239.93}
  EXPECT_EQ(t.asString(1, 0), "352524");
  // Three syllables take 6 bytes in code page 949, so 6 plus 24 blanks fill the 30-byte NAME.
  EXPECT_EQ(t.asString(1, name), Cp949("이윤나") + std::string(24, ' '));  // trailing blanks kept
  EXPECT_EQ(t.asString(1, city), Cp949("서울") + std::string(8, ' '));
  // asString shows a date as YYYY.MM.DD while asDate gives the stored YYYYMMDD.
  EXPECT_EQ(t.asString(1, joined), "2007.04.29");
  EXPECT_EQ(t.asDate(1, joined), "20070429");
  EXPECT_EQ(t.asString(1, price), "3239.93");
  EXPECT_DOUBLE_EQ(t.asNumber(1, price), 3239.93);
  EXPECT_EQ(t.asString(1, active), "F");
  EXPECT_EQ(t.asString(1, note), "Invoice to head office.");
  // Record 2: blank PRICE; a 3,036-byte note spanning many blocks.
  bool isNull = false;
  // A blank numeric reads as 0 with isNull set, and as an empty string.
  EXPECT_EQ(t.asNumber(2, price, &isNull), 0);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(t.asString(2, price), "");
  const std::string longNote = t.memo(2, note);
  EXPECT_EQ(longNote.size(), 3036u);
  EXPECT_EQ(longNote.substr(0, 3), "001");
  EXPECT_EQ(longNote.substr(longNote.size() - 10), "0123456789");
  // Record 3: a note with an empty line and a trailing CR LF.
  EXPECT_EQ(t.memo(3, note), Cp949("첫 줄\r\n둘째 줄\r\n\r\n넷째 줄 (빈 줄 하나 위)\r\n"));
  // Record 4: leading blank kept; record 10/11: extreme prices; 16: leap day.
  EXPECT_EQ(t.asString(4, name).substr(0, 7), " " + Cp949("김민준"));
  EXPECT_EQ(t.asString(10, price), "9999999.99");
  EXPECT_EQ(t.asString(11, price), "-999999.99");
  EXPECT_EQ(t.asString(16, joined), "2000.02.29");
  // A blank logical byte gives an empty string and -1 from asLogical.
  EXPECT_EQ(t.asString(25, active), "");  // blank logical byte: unknown
  EXPECT_EQ(t.asLogical(25, active), -1);
  EXPECT_EQ(t.asString(30, name).substr(0, 8), Cp949("똠방각하"));
  // memoIsEmpty on a field that is not a memo returns true.
  EXPECT_TRUE(t.memoIsEmpty(1, name));  // not a memo field
  EXPECT_TRUE(t.memoIsEmpty(4, note) == t.memo(4, note).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureTable,
    ::testing::Values(
        FixtureCase{"cust_cdx.dbf", TableType::SXFOX, 0xF5, ".fpt", {"CUSTNO", "NAME", "CITYNAME", "JOINDESC"}, 7},
        FixtureCase{"cust_nsx.dbf", TableType::SXNSX, 0xE5, ".smt", {"CUSTNO", "NAME", "CITYNAME"}, 8},
        FixtureCase{"cust_ntx.dbf", TableType::SXNTX, 0x83, ".dbt", {}, 7}),
    [](const auto& info) { return std::string(info.param.file).substr(5, 3); });

TEST(FixturePictures, SmtBlobsReadWhole) {
  Table t;
  testutil::OpenTable(t, Fixture("cust_nsx.dbf"), TableType::SXNSX);
  const int photo = t.fieldIndex("PHOTO");
  ASSERT_GE(photo, 0);
  EXPECT_EQ(t.fieldType("PHOTO"), "P");
  const std::string jpeg = t.memo(1, photo);
  ASSERT_EQ(jpeg.size(), 415u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  const std::string bmp = t.memo(7, photo);
  ASSERT_EQ(bmp.size(), 630u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Record 1500: 300 bytes that hold 1A, 00 and FF — binary-safe.
  const std::string raw = t.memo(1500, photo);
  ASSERT_EQ(raw.size(), 300u);
  // The first 256 bytes run 0 to 255 in order, so zero, 1A and FF all survive the read.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<uint8_t>(raw[i]), i);
  EXPECT_TRUE(t.memoIsEmpty(3, photo));
  EXPECT_EQ(t.memo(3, photo), "");
}

TEST(FixtureNavigation, WalkFollowsViewAndHidesDeleted) {
  Table t;
  int scrolls = 0;
  t.afterScroll = [&] { ++scrolls; };
  testutil::OpenTable(t, Fixture("cust_cdx.dbf"), TableType::SXFOX);
  // afterScroll fires once while a non-empty table opens.
  EXPECT_EQ(scrolls, 1);  // the open of a non-empty table
  EXPECT_EQ(t.recNo(), 1u);
  EXPECT_TRUE(t.bof());
  uint32_t seen = 0, lastRecno = 0;
  for (t.first(); !t.eof(); t.next()) {
    EXPECT_FALSE(t.deleted());
    EXPECT_GT(t.recNo(), lastRecno);
    EXPECT_EQ(t.row(), seen);
    lastRecno = t.recNo();
    ++seen;
  }
  EXPECT_EQ(seen, 1959u);
  // next() past the last row sets eof but leaves the table on record 2000.
  EXPECT_EQ(t.recNo(), 2000u);  // stays on the last row at Eof
  t.prior();
  EXPECT_EQ(t.recNo(), 1998u);  // 1999 is deleted
  t.last();
  EXPECT_TRUE(t.eof());
  // last() also reports eof; its row is 1958, the last of rows 0 to 1958.
  EXPECT_EQ(t.row(), 1958u);
  t.go(243);
  // Rows count from 0 and skip hidden record 242, so record 243 is row 241.
  EXPECT_EQ(t.row(), 241u);
  t.prior();
  EXPECT_EQ(t.recNo(), 241u);  // 242 hidden
  EXPECT_THROW(t.go(242), Error);
  auto bm = t.bookmark();
  t.first();
  t.gotoBookmark(bm);
  EXPECT_EQ(t.recNo(), 241u);

  t.hideDeleted = false;
  // After refresh the deleted records take rows again: count is 2000, the current record stays
  // 241, and record 242 becomes row 241.
  t.refresh();
  EXPECT_EQ(t.count(), 2000u);
  EXPECT_EQ(t.recNo(), 241u);
  EXPECT_EQ(t.rowOf(242), 241);
}

}  // namespace
