// The DAT export's table-driven text conversion, judged against the
// streaming iconv conversion of ravolin::ToUtf8 for every character of each
// code page, with the replacement rules for bytes that make no character.
#include "export/dat_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/codepage.h"

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

bool Clean(const std::string& utf8) { return utf8.find(kFFFD) == std::string::npos; }

TEST(DatText, ValidTextConvertsAsTheStreamingConversion) {
  for (int codePage : {949, 936, 950, 932, 1252, 1251, 866, 437}) {
    SCOPED_TRACE(codePage);
    ravolin::dat::CodePageToUtf8 converter(codePage);
    std::string buffer;
    int valid = 0;
    for (int first = 0x80; first <= 0xFF; ++first) {
      for (int second = -1; second <= 0xFF; ++second) {
        std::string s(1, static_cast<char>(first));
        if (second >= 0) s += static_cast<char>(second);
        const std::string want = ravolin::ToUtf8(s, codePage);
        if (!Clean(want)) continue;
        ++valid;
        ASSERT_EQ(converter.convert(s, buffer), want) << first << " " << second;
      }
    }
    EXPECT_GT(valid, 200);
    std::mt19937 random(static_cast<unsigned>(codePage));
    for (int n = 0; n < 3000; ++n) {
      std::string s(1 + random() % 12, ' ');
      for (char& c : s) c = static_cast<char>(random() % 3 ? 0x80 + random() % 128 : random() % 128);
      const std::string want = ravolin::ToUtf8(s, codePage);
      if (Clean(want)) {
        ASSERT_EQ(converter.convert(s, buffer), want);
      }
    }
  }
}

TEST(DatText, BytesThatMakeNoCharacter) {
  ravolin::dat::CodePageToUtf8 korean(949);
  std::string buffer;
  struct Case {
    std::string in, want;
  } cases[] = {
      {ravolin::FromUtf8("똠방각하 Lee", 949), "똠방각하 Lee"},  // 똠 = 8C 63, outside KS X 1001
      {"\xA2\xE8" "A", kFFFD + "A"},      // unassigned pair: one character, the A stays
      {"AB\xC7", "AB" + kFFFD},           // lead byte cut off at the end
      {"\xC7" "1", kFFFD + "1"},          // lead byte before a digit
      {"\xFF" "x", kFFFD + "x"},          // a byte the code page does not have
  };
  for (const Case& c : cases) EXPECT_EQ(korean.convert(c.in, buffer), c.want);
  const std::string_view ascii = "plain ASCII is passed through";
  EXPECT_EQ(korean.convert(ascii, buffer).data(), ascii.data());
}

}  // namespace
