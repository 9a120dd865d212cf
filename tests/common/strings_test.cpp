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

// FindBytes against std::string_view::find on haystacks of every length up
// to past the short-haystack limit, with the needle placed at every place
// (across the 16-byte steps of the sieve, at the very end), first bytes
// that match without the rest, and needles that never occur.
TEST(FindBytes, AgreesWithFindEverywhere) {
  const std::string needles[] = {"ab", "abc", "\xBC\xAD\xBF\xAC", "aab", std::string("a\0b", 3)};
  for (const std::string& needle : needles) {
    for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(15), size_t(16), size_t(17), size_t(31),
                          size_t(33), size_t(40), size_t(100), size_t(511), size_t(512), size_t(513), size_t(700)}) {
      // Near misses everywhere: the needle's first bytes without its last.
      std::string hay(length, 'a');
      for (size_t i = 1; i < length; i += 3) hay[i] = needle[0];
      for (size_t at = 0; at <= length; ++at) {
        std::string h = hay;
        if (at + needle.size() <= length) h.replace(at, needle.size(), needle);
        const void* got = FindBytes(h.data(), h.size(), needle.data(), needle.size());
        const size_t want = std::string_view(h).find(needle);
        ASSERT_EQ(got == nullptr ? std::string_view::npos : size_t(static_cast<const char*>(got) - h.data()), want)
            << "needle " << needle.size() << " bytes, haystack " << length << ", placed at " << at;
      }
    }
  }
  const char* abc = "abc";
  EXPECT_EQ(FindBytes(abc, 3, "", 0), abc);  // an empty needle is found at once
  EXPECT_EQ(FindBytes(abc, 2, abc, 3), nullptr);
}

}  // namespace
}  // namespace ravolin
