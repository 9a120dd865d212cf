// The .xlsx writer, judged by openpyxl: sheet, values and types, Korean
// text, font, and no file from an unfinished writer.
#include "export/xlsx_stream_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/base/error.h"
#include "excel_read_back.h"
#include "export_test_support.h"

namespace fs = std::filesystem;
using namespace ravolin::excel;
using excel_test::Num;
using excel_test::Text;

namespace {

class XlsxWriterTest : public excel_test::TempFolderTest {
 protected:
  XlsxWriterTest() : TempFolderTest("xlsx", "openpyxl") {}
};

}  // namespace

TEST_F(XlsxWriterTest, SheetTitlesValuesTypesAndFont) {
  const std::string file = path("stream.xlsx");
  {
    XlsxStreamWriter w(file);
    w.addRow(std::vector{Text("NAME"), Text("PRICE"), Text("NOTE")});
    w.addRow(std::vector{Text("홍길동"), Num(1234.5), Text("똠 쀍 <&> \"q\"")});
    w.addRow(std::vector{Text(""), ExcelCell(), Text("줄1\n줄2\x01\x1f끝")});
    w.finish();
    EXPECT_THROW(w.addRow(std::vector{Text("late")}), xbase::Error);
    EXPECT_EQ(w.rowsWritten(), 3u);
  }
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output;
  ASSERT_EQ(book.sheets, std::vector<std::string>{"DBF파일에서"});
  EXPECT_EQ(book.rows, 3);
  struct Expect {
    int row, col;
    const char* type;
    std::string value;
  } expected[] = {
      {0, 0, "text", "NAME"},   {0, 2, "text", "NOTE"},
      {1, 0, "text", "홍길동"}, {1, 1, "number", "1234.5"},
      {1, 2, "text", "똠 쀍 <&> \"q\""},
      // Control characters are not allowed in XML; they travel as the
      // format's _xHHHH_ escapes (openpyxl's read-only mode leaves them so).
      {2, 2, "text", "줄1\n줄2_x0001__x001F_끝"},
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
  EXPECT_EQ(book.at(2, 0), nullptr);
  EXPECT_EQ(book.at(2, 1), nullptr);
}

TEST_F(XlsxWriterTest, LimitsAndUnfinishedWriter) {
  const std::string never = path("never.xlsx");
  {
    XlsxStreamWriter w(never);
    w.addRow(std::vector{Text("x")});
    std::vector<ExcelCell> tooWide(kXlsxMaxColumns + 1, Num(1));
    EXPECT_THROW(w.addRow(tooWide), xbase::Error);
    EXPECT_THROW(w.addRow(std::vector{Text(std::string(kMaxCellCharacters + 1, 'a'))}),
                 xbase::Error);
    // A chunk does not know where it lands: a text too long for a cell is
    // refused when the chunk is added, naming the sheet row it would have.
    auto chunk = w.newChunk();
    chunk->begin(0);
    chunk->addRow(std::vector{Text("y")});
    chunk->addRow(std::vector{Num(2), Text(std::string(kMaxCellCharacters + 1, 'b'))});
    chunk->end();
    try {
      w.addChunk(*chunk);
      ADD_FAILURE() << "a text too long for a cell was added";
    } catch (const xbase::Error& e) {
      EXPECT_STREQ(e.what(), "a cell holds at most 32,767 characters (row 3, column 2)");
    }
  }
  EXPECT_FALSE(fs::exists(never));
  // No temporary row files are left beside the target either.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A stored plain decimal is written as its own text, less the zeros that
// end its fraction; every other form goes the general way (null: refused).
TEST(ShortestDecimalTest, TakesOnlyPlainDecimals) {
  const struct {
    const char* text;
    const char* shortest;
  } cases[] = {
      {"0", "0"},           {"-0", "-0"},          {"7", "7"},
      {"23634.36", "23634.36"},  {"-12.75", "-12.75"},  {"0.00012", "0.00012"},
      {"1.50", "1.5"},      {"100.00", "100"},     {"0.0", "0"},
      {"-0.000", "-0"},     {"10.10", "10.1"},     {"0.00100", "0.001"},
      {"123456789012345", "123456789012345"},  {"99999999999999.9", "99999999999999.9"},
      {"123456789012345.000000", "123456789012345"},  // the zeros are not significant
      {"0.0000000000000000000001", "0.0000000000000000000001"},  // 22 places: 1e22 is still exact
      {"", nullptr},        {"-", nullptr},        {"00", nullptr},
      {"01", nullptr},      {"1.", nullptr},       {".5", nullptr},
      {"+3", nullptr},      {"1e5", nullptr},      {" 1", nullptr},
      {"1.2.3", nullptr},   {"1-", nullptr},       {"1.5 ", nullptr},
      {"1234567890123456", nullptr},  // 16 significant digits
      {"0.00000000000000000000001", nullptr},  // 23 places
  };
  for (const auto& c : cases) {
    double v = -1;
    size_t length = 0;
    ASSERT_EQ(ShortestDecimal(c.text, &v, &length), c.shortest != nullptr) << c.text;
    if (!c.shortest) continue;
    EXPECT_EQ(std::string_view(c.text).substr(0, length), c.shortest) << c.text;
    // The value is the text's own, and its shortest text reads back as it.
    EXPECT_EQ(v, std::strtod(c.text, nullptr)) << c.text;
    EXPECT_EQ(v, std::strtod(c.shortest, nullptr)) << c.text;
    EXPECT_EQ(std::signbit(v), c.text[0] == '-') << c.text;
    char formatted[64];
    const auto end = std::to_chars(formatted, formatted + sizeof formatted, v, std::chars_format::fixed).ptr;
    EXPECT_EQ(std::string_view(formatted, size_t(end - formatted)), c.shortest) << c.text;
  }
}

// The escaper copies runs of plain bytes a block at a time: each special
// byte is escaped wherever it falls in a block, as the byte-by-byte rules
// say (& < > as entities, control characters other than tab and line
// breaks as _xHHHH_, an underscore only where it starts an _xHHHH_).
TEST(XmlTextTest, EscapesEverySpecialByteWhereverItFalls) {
  auto byByte = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto u = static_cast<unsigned char>(s[i]);
      if (s[i] == '&') out += "&amp;";
      else if (s[i] == '<') out += "&lt;";
      else if (s[i] == '>') out += "&gt;";
      else if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
        char b[8];
        std::snprintf(b, sizeof b, "_x%04X_", u);
        out += b;
      } else if (s[i] == '_' && s.substr(i).size() >= 7 && s[i + 1] == 'x' &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2])) && std::isxdigit(static_cast<unsigned char>(s[i + 3])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 4])) && std::isxdigit(static_cast<unsigned char>(s[i + 5])) &&
                 s[i + 6] == '_') {
        out += "_x005F_";
      } else {
        out += s[i];
      }
    }
    return out;
  };
  const std::string plain = "가나다라 abc 마바사 0123456789 아자차카타파하 xyz";  // UTF-8, over 48 bytes
  const char* specials[] = {"&", "<", ">", "\x01", "\x1f", "\t", "\n", "\r", "_", "_x0041_", "_x00G1_", "\x7f"};
  for (const char* special : specials) {
    for (size_t at = 0; at <= 40; ++at) {
      std::string s = plain;
      s.insert(at, special);
      std::string out = "[";
      AppendXmlText(out, s);
      ASSERT_EQ(out, "[" + byByte(s)) << "special " << int(special[0]) << " at " << at;
    }
  }
}
