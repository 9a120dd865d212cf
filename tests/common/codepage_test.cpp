#include "common/codepage.h"

#include <gtest/gtest.h>

namespace ravolin {
namespace {

TEST(CodePage, LanguageDriverBytes) {
  EXPECT_EQ(CodePageFromLanguageDriver(0x00), 949);
  EXPECT_EQ(CodePageFromLanguageDriver(0x79), 949);
  EXPECT_EQ(CodePageFromLanguageDriver(0x4E), 949);
  EXPECT_EQ(CodePageFromLanguageDriver(0x03), 1252);
  EXPECT_EQ(CodePageFromLanguageDriver(0x57), 1252);
  EXPECT_EQ(CodePageFromLanguageDriver(0xC9), 1251);
  EXPECT_EQ(CodePageFromLanguageDriver(0xEE), 949);  // unknown: the default
  EXPECT_EQ(LanguageDriverForCodePage(949), 0x79);
}

TEST(CodePage, QtNameIsTheWindowsCodePage) {
  EXPECT_EQ(QtCodecName(949), "windows-949");
  EXPECT_EQ(QtCodecName(1252), "windows-1252");
}

TEST(CodePage, ConvertsSyllablesOutsideKsX1001) {
  // 똠 = 8C 63 and 쀍 = 97 CD in the Windows code page 949.
  EXPECT_EQ(FromUtf8("똠", 949), "\x8C\x63");
  EXPECT_EQ(FromUtf8("쀍", 949), "\x97\xCD");
  EXPECT_EQ(ToUtf8("\x8C\x63\xB0\xA1", 949), "똠가");
  EXPECT_EQ(ToUtf8("plain", 949), "plain");
}

TEST(CodePage, BadBytesNeverFail) {
  EXPECT_EQ(ToUtf8("a\xFF" "b", 949), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToUtf8("a\xB0", 949), "a\xEF\xBF\xBD");   // lead byte cut off
  EXPECT_EQ(FromUtf8("a😀b", 949), "a?b");            // one '?' per character
}

}  // namespace
}  // namespace ravolin
