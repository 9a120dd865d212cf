// The table-driven text conversion, judged against iconv converting the
// same text in one call, for every character of each code page, with the
// replacement rules for bytes that make no character.
#include "common/codepage_decoder.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>

#include "common/codepage.h"

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// iconv over the whole text; false when any of it does not convert.
bool Reference(const std::string& in, int codePage, std::string* out) {
  iconv_t cd = iconv_open("UTF-8", ravolin::IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char buf[256];
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                  srcLeft == 0;
  iconv_close(cd);
  out->assign(buf, static_cast<size_t>(dst - buf));
  return ok;
}

TEST(CodePageDecoder, ValidTextConvertsAsIconvDoes) {
  for (int codePage : {949, 936, 950, 932, 1252, 1251, 866, 437}) {
    SCOPED_TRACE(codePage);
    ravolin::CodePageDecoder converter(codePage);
    std::string buffer;
    int valid = 0;
    for (int first = 0x80; first <= 0xFF; ++first) {
      for (int second = -1; second <= 0xFF; ++second) {
        std::string s(1, static_cast<char>(first));
        if (second >= 0) s += static_cast<char>(second);
        std::string want;
        if (!Reference(s, codePage, &want)) continue;
        ++valid;
        ASSERT_EQ(converter.convert(s, buffer), want) << first << " " << second;
      }
    }
    EXPECT_GT(valid, 200);
    std::mt19937 random(static_cast<unsigned>(codePage));
    for (int n = 0; n < 3000; ++n) {
      std::string s(1 + random() % 12, ' ');
      for (char& c : s) c = static_cast<char>(random() % 3 ? 0x80 + random() % 128 : random() % 128);
      std::string want;
      if (Reference(s, codePage, &want)) {
        ASSERT_EQ(converter.convert(s, buffer), want);
        ASSERT_EQ(ravolin::ToUtf8(s, codePage), want);
      }
    }
  }
}

TEST(CodePageDecoder, BytesThatMakeNoCharacter) {
  ravolin::CodePageDecoder korean(949);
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
  for (const Case& c : cases) {
    EXPECT_EQ(korean.convert(c.in, buffer), c.want);
    EXPECT_EQ(ravolin::ToUtf8(c.in, 949), c.want);  // the shared routine follows the same rules
  }
  const std::string_view ascii = "plain ASCII is passed through";
  EXPECT_EQ(korean.convert(ascii, buffer).data(), ascii.data());
}

}  // namespace
