/*
 * Checks the code-page helpers. They map language-driver bytes and user-written names to code page
 * numbers, and convert text to and from UTF-8 for 949, single-byte pages and 65001. Plain
 * conversion never fails: bytes that make no character become U+FFFD, and characters the page
 * lacks become '?'. The exact encoder instead reports where the first missing character sits.
 */
#include "common/codepage.h"
#include "common/codepage_decoder.h"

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
  // The reverse mapping gives 0x79, one of the three bytes above that map to 949.
  EXPECT_EQ(LanguageDriverForCodePage(949), 0x79);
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

TEST(CodePage, NamesAsUsersAndCpgFilesWriteThem) {
  struct Case {
    const char* name;
    int codePage;
  };
  // Names match in upper or lower case, with or without hyphens or underscores and with
  // surrounding blanks. 0 means not recognized, as for an empty name, a bare "cp" or the number
  // 99999.
  const Case cases[] = {
      {"949", 949},          {"65001", 65001},      {"UTF-8", 65001},     {"utf8", 65001},
      {" UTF-8\r\n", 65001}, {"CP949", 949},        {"cp1251", 1251},     {"EUC-KR", 949},
      {"euc_kr", 949},       {"windows-949", 949},  {"Windows-1252", 1252}, {"ANSI 1252", 1252},
      {"1252", 1252},        {"IBM866", 866},       {"UHC", 949},         {"KS_C_5601-1987", 949},
      {"", 0},               {"UTF-16", 0},         {"cp", 0},            {"99999", 0},
      {"ISO-8859-1", 1252},  {"klingon", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodePageFromName(c.name), c.codePage);
  }
}

TEST(CodePage, Utf8TablesConvertBothWays) {
  EXPECT_EQ(ToUtf8("\xEB\x98\xA0", 65001), "똠");
  EXPECT_EQ(FromUtf8("똠😀", 65001), "똠😀");
  // One U+FFFD per broken piece; the ASCII after it survives.
  EXPECT_EQ(ToUtf8("a\xEB\x98" "b\xFF\xC0\xAF", 65001),
            "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(ToUtf8("\xED\xA0\x80", 65001), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(FromUtf8("a\xFF" "b", 65001), "a?b");
}

TEST(CodePage, EncoderIsTheDecoderInReverse) {
  for (int codePage : {949, 1251, 1252, 866, 936}) {
    SCOPED_TRACE(codePage);
    // Each page must turn these four bytes into UTF-8 and back to the same four bytes.
    EXPECT_EQ(FromUtf8(ToUtf8("\xC0\xE0\xF0\xB0", codePage), codePage), "\xC0\xE0\xF0\xB0");
  }
  EXPECT_EQ(FromUtf8("똠쀍가", 949), "\x8C\x63\x97\xCD\xB0\xA1");
  EXPECT_EQ(FromUtf8("\xD0\x96", 1252), "?");  // Ж is not in 1252
  EXPECT_EQ(FromUtf8("\xD0\x96", 1251), "\xC6");
}

TEST(CodePage, ExactEncodingNamesTheFirstMissingCharacter) {
  const CodePageEncoder& uhc = CodePageEncoder::shared(949);
  std::string out;
  size_t bad = 99;
  EXPECT_TRUE(uhc.convertExact("a똠", out, &bad));
  EXPECT_EQ(out, "a\x8C\x63");
  EXPECT_FALSE(uhc.convertExact("ab😀c\xD0\x96", out, &bad));
  // Position 2 is where 😀 starts: the first missing character, not the later Ж.
  EXPECT_EQ(bad, 2u);
  // With 65001 the invalid input byte 0xFF is itself what cannot be encoded, at position 1.
  EXPECT_FALSE(CodePageEncoder::shared(65001).convertExact("a\xFF", out, &bad));
  EXPECT_EQ(bad, 1u);
}

}  // namespace
}  // namespace ravolin
