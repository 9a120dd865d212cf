#include "common/strings.h"

#include <gtest/gtest.h>

namespace ravolin {
namespace {

struct ReplaceCase {
  const char* text;
  const char* search;
  const char* replacement;
  const char* expected;
};

TEST(ReplaceStr, CasesFromTheTable) {
  const ReplaceCase cases[] = {
      {",,,", ",,", ",", ",,"},            // inserted text is never rescanned
      {"a,,b,,,c", ",,", ",", "a,b,,c"},
      {"abc", "", "x", "abc"},             // empty search leaves the text
      {"", "a", "b", ""},
      {"aaa", "a", "aa", "aaaaaa"},        // growth does not loop
      {"\t\t", "\t", ",", ",,"},
      {"x\\par y", "\\par", "\r\n", "x\r\n y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceStr(c.text, c.search, c.replacement), c.expected) << c.text;
}

TEST(PadRight, PadsButNeverCuts) {
  EXPECT_EQ(PadRight("NAME", 8, ' '), "NAME    ");
  EXPECT_EQ(PadRight("LONGERNAME", 4, ' '), "LONGERNAME");
  EXPECT_EQ(PadRight("", 3, '-'), "---");
  EXPECT_EQ(PadRight("ab", -1, ' '), "ab");
}

TEST(RepeatChar, CountBelowOneIsEmpty) {
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', -5), "");
}

TEST(AsciiCase, StepsOverDoubleByteCharacters) {
  // 똠 is 8C 63 in code page 949: its trail byte is 'c' and must stay.
  const std::string ddom = "\x8C\x63";
  EXPECT_EQ(AsciiUpper("abc" + ddom + "xyz"), "ABC" + ddom + "XYZ");
  EXPECT_EQ(AsciiLower("ABC" + ddom + "Z"), "abc" + ddom + "z");
  // In a single-byte code page the same bytes are two characters.
  EXPECT_EQ(AsciiUpper(ddom, 1252), "\x8C\x43");
  // A lead byte at the very end is left as it is.
  EXPECT_EQ(AsciiUpper("a\x8C"), "A\x8C");
}

TEST(TrimBlanks, OnlyBlanks) {
  EXPECT_EQ(TrimRightBlanks("  ab \t  "), "  ab \t");
  EXPECT_EQ(TrimLeftBlanks("  ab "), "ab ");
  EXPECT_EQ(TrimRightBlanks("    "), "");
}

}  // namespace
}  // namespace ravolin
