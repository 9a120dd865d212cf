// Tables as other programs write them: UTF-8 text, a .cpg file naming the
// code page, no fields at all, dates stored as 00000000.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"
#include "engine/expr/expression.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"

namespace {

using testutil::TempDir;

// Describes one field for TableBytes: the name is copied from byte 0 of its descriptor and the
// type lands at byte 11, so a name must stay under 11 bytes, and the width must fit in one byte.
struct FieldLayout {
  std::string name;
  char type;
  int width;
};

// A dBASE III table (version 0x03) with `fields` and `records` (each the
// fields' bytes one after the other, without the deletion flag).
std::string TableBytes(const std::vector<FieldLayout>& fields, const std::vector<std::string>& records,
                       uint8_t languageDriver = 0) {
  // Record length is the one-byte deletion flag plus every field width. The header is 32 bytes,
  // plus 32 per descriptor, plus the 0x0D terminator. One NAME C 4 field gives 5 and 65.
  int recordLength = 1;
  for (const FieldLayout& f : fields) recordLength += f.width;
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  const uint32_t n = static_cast<uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>(n >> (8 * i));
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  out[29] = static_cast<char>(languageDriver);
  for (const FieldLayout& f : fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    out += d;
  }
  // 0x0D ends the descriptors. Each record then gets a blank deletion flag and is padded with
  // spaces, or cut, to exactly the record length, and 0x1A closes the file.
  out.push_back('\x0D');
  for (const std::string& r : records) {
    std::string rec = " " + r;
    rec.resize(static_cast<size_t>(recordLength), ' ');
    out += rec;
  }
  out.push_back('\x1A');
  return out;
}

// Pads or cuts by bytes, not characters: Pad("힣", 12) is 힣's 3 UTF-8 bytes followed by 9 spaces.
std::string Pad(const std::string& s, size_t width) {
  std::string out = s;
  out.resize(width, ' ');
  return out;
}

// The override is set before opening, and the tests read the chosen page right after open; 0 means
// the user chose none.
void Open(xbase::Table& t, const std::string& path, int userCodePage = 0) {
  t.codePageOverride = userCodePage;
  testutil::OpenTable(t, path, xbase::TableType::SXFOX);
}

// Each case writes a one-field table with its driver byte, an optional .cpg and one record, then
// checks the chosen page and the source it came from.
TEST(CodePageChoice, UserThenCpgThenLanguageDriverThenUtf8GuessThen949) {
  struct Case {
    const char* why;
    int user;
    const char* cpg;  // nullptr: no .cpg file
    uint8_t languageDriver;
    int codePage;
    xbase::CodePageSource source;
    std::string text = "abcd";  // the one record's NAME
  };
  using S = xbase::CodePageSource;
  // A four-byte NAME cuts EA B0 80 EA after a lead byte, and the text is still guessed as UTF-8,
  // while the overlong C0 AF pair is refused.
  const Case cases[] = {
      {"nothing says: 949", 0, nullptr, 0x00, 949, S::Default},
      {"unknown driver byte: 949", 0, nullptr, 0xEE, 949, S::Default},
      {"driver byte 0x79", 0, nullptr, 0x79, 949, S::LanguageDriver},
      {"driver byte 0xC9", 0, nullptr, 0xC9, 1251, S::LanguageDriver},
      {"cpg UTF-8 beats the driver", 0, "UTF-8", 0x79, 65001, S::CpgFile},
      {"cpg with line end", 0, "UTF-8\r\n", 0x00, 65001, S::CpgFile},
      {"cpg with byte-order mark", 0, "\xEF\xBB\xBF" "utf-8", 0x00, 65001, S::CpgFile},
      {"cpg CP949", 0, "CP949", 0x03, 949, S::CpgFile},
      {"cpg EUC-KR", 0, "EUC-KR", 0x00, 949, S::CpgFile},
      {"cpg number", 0, "1252", 0x00, 1252, S::CpgFile},
      {"cpg CP1251", 0, "CP1251", 0x00, 1251, S::CpgFile},
      {"cpg ANSI 1252", 0, "ANSI 1252", 0x00, 1252, S::CpgFile},
      {"unknown cpg falls through", 0, "klingon", 0xC9, 1251, S::LanguageDriver},
      {"empty cpg falls through", 0, "", 0x00, 949, S::Default},
      {"user beats cpg", 1251, "UTF-8", 0x79, 1251, S::User},
      // 가 = EA B0 80 in UTF-8, B0 A1 in 949.
      {"UTF-8 text, nothing says: guessed", 0, nullptr, 0x00, 65001, S::Guessed, "\xEA\xB0\x80" "a"},
      {"UTF-8 cut by the field end", 0, nullptr, 0x00, 65001, S::Guessed, "\xEA\xB0\x80\xEA"},
      {"949 text stays 949", 0, nullptr, 0x00, 949, S::Default, "\xB0\xA1\xB3\xAA"},
      {"overlong form is not UTF-8", 0, nullptr, 0x00, 949, S::Default, "\xC0\xAF" "ab"},
      {"a driver byte beats the text", 0, nullptr, 0x79, 949, S::LanguageDriver, "\xEA\xB0\x80" "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = dir.file("shape.dbf");
    testutil::WriteFile(path, TableBytes({{"NAME", 'C', 4}}, {c.text}, c.languageDriver));
    if (c.cpg) testutil::WriteFile(dir.file("SHAPE.CPG"), c.cpg);  // found whatever its case
    xbase::Table t;
    Open(t, path, c.user);
    EXPECT_EQ(t.codePage(), c.codePage);
    EXPECT_EQ(t.codePageChoice().source, c.source);
    // A warning is expected exactly when a .cpg exists but lost, because its text was unknown or
    // empty or the user chose a page. A winning .cpg, or no .cpg at all, stays silent.
    const bool warned = !t.warnings().empty();
    EXPECT_EQ(warned, c.cpg && c.source != S::CpgFile && c.source != S::User);
  }
}

// Four records sit in a 12-byte NAME under a UTF-8 .cpg: 힣, 가나, 똠abc, and one that starts with the
// tail bytes B0 80.
class Utf8Table : public ::testing::Test {
 protected:
  void SetUp() override {
    // 가나 = EA B0 80 EB 82 98; 똠 = EB 98 A0; 힣 = ED 9E A3.
    path_ = dir_.file("utf8.dbf");
    testutil::WriteFile(path_, TableBytes({{"NAME", 'C', 12}},
                                          {Pad("힣", 12), Pad("가나", 12), Pad("똠abc", 12),
                                           Pad("\xB0\x80x", 12)}));
    testutil::WriteFile(dir_.file("utf8.cpg"), "UTF-8");
    Open(t_, path_);
  }
  // Filters the table, collects the remaining record numbers in row order, then clears the filter
  // with an empty query so the next call starts from the whole table.
  std::vector<uint32_t> Passing(const std::string& utf8Expression) {
    xbase::Query(t_, utf8Expression);  // UTF-8 text is the table's own bytes here
    std::vector<uint32_t> out;
    for (uint32_t row = 0; row < t_.count(); ++row) out.push_back(t_.recnoAt(row));
    xbase::Query(t_, "");
    return out;
  }
  // Evaluates on one record's raw bytes, with the layout and code page the table opened with,
  // whatever filter is set.
  double Number(const std::string& expression, uint32_t recno) {
    auto e = xbase::Expression::compile(expression, t_.layout(), t_.codePage());
    return e.number(xbase::RecordRef{t_.recordBytes(recno), recno});
  }
  TempDir dir_;
  std::string path_;
  xbase::Table t_;
};

TEST_F(Utf8Table, MatchesWholeCharacters) {
  ASSERT_EQ(t_.codePage(), 65001);
  EXPECT_EQ(Passing("TRIM(NAME) LIKE \"__\""), (std::vector<uint32_t>{2}));     // 가나: two characters
  EXPECT_EQ(Passing("NAME LIKE \"_나%\""), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Passing("\"똠\" $ NAME"), (std::vector<uint32_t>{3}));
  // The bytes B0 80 end 가 in record 2 but are whole characters' worth only in
  // record 4, where they stand at the start.
  EXPECT_EQ(Passing("\"\xB0\x80\" $ NAME"), (std::vector<uint32_t>{4}));
  // AT counts bytes: 가 fills bytes 1 to 3 of record 2, so 나 starts at 4. Tail bytes of 가 or 나
  // standing alone are not found.
  EXPECT_EQ(Number("AT(\"나\", NAME)", 2), 4);
  EXPECT_EQ(Number("AT(\"\xB0\x80\", NAME)", 2), 0);
  EXPECT_EQ(Number("RAT(\"\x98\", NAME)", 2), 0);
  EXPECT_EQ(Passing("UPPER(NAME) = \"똠ABC\""), (std::vector<uint32_t>{3}));
}

TEST_F(Utf8Table, SortsByCodePoint) {
  xbase::Index(t_, dir_.file("order.idx"), "NAME", 0, false, "");
  std::vector<uint32_t> order;
  for (uint32_t row = 0; row < t_.count(); ++row) order.push_back(t_.recnoAt(row));
  // 가나 < 똠abc < 힣, and the broken bytes after every character.
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 3, 1, 4}));
}

// With no descriptors, a record is the deletion flag alone (record length 1, header 33). The count
// still comes from the header, and navigation visits all three records.
TEST(TableWithoutFields, OpensWithItsRecordCount) {
  TempDir dir;
  const std::string path = dir.file("geometry.dbf");
  testutil::WriteFile(path, TableBytes({}, {"", "", ""}));
  xbase::Table t;
  Open(t, path);
  EXPECT_EQ(t.fieldCount(), 0);
  EXPECT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.count(), 3u);
  EXPECT_EQ(t.fieldName(1), "");
  int seen = 0;
  for (t.first(); !t.eof(); t.next()) ++seen;
  EXPECT_EQ(seen, 3);
  // Every deletion flag is a blank, so this filter drops nothing.
  xbase::Query(t, ".NOT. DELETED()");
  EXPECT_EQ(t.count(), 3u);
}

TEST(EmptyDate, AllZeroDigitsAreTheEmptyDate) {
  TempDir dir;
  const std::string path = dir.file("dates.dbf");
  // Eight zero digits and eight blanks must both read as the empty date, so EMPTY(D) picks records
  // 1 and 2. A real date is shown with dots and returned as digits.
  testutil::WriteFile(path, TableBytes({{"D", 'D', 8}}, {"00000000", "        ", "20240305"}));
  xbase::Table t;
  Open(t, path);
  struct Case {
    uint32_t recno;
    const char* shown;
    const char* digits;
  };
  for (const Case& c : {Case{1, "", ""}, Case{2, "", ""}, Case{3, "2024.03.05", "20240305"}}) {
    SCOPED_TRACE(c.recno);
    EXPECT_EQ(t.asString(c.recno, 0), c.shown);
    EXPECT_EQ(t.asDate(c.recno, 0), c.digits);
  }
  xbase::Query(t, "EMPTY(D)");
  EXPECT_EQ(t.count(), 2u);
}

}  // namespace
