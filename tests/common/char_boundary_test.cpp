/*
 * Checks that cutting text to a byte limit never ends inside a character, for double-byte code
 * page 949, single-byte pages and UTF-8. It also checks that CharSteps measures a character
 * without reading past the end of the text, and that WholeCharsLength leaves out only a character
 * cut short at the end.
 */
#include "common/char_boundary.h"

#include <gtest/gtest.h>

#include <string>

#include "common/codepage.h"

namespace ravolin {
namespace {

// limit is a byte count, and expected is the longest prefix within it that ends on a character
// boundary of codePage; why labels the case in failure traces.
struct CutCase {
  const char* why;
  int codePage;
  std::string text;
  size_t limit;
  std::string expected;
};

TEST(CutAtCharBoundary, NeverSplitsACharacter) {
  const CutCase cases[] = {
      {"short text stays whole", 949, "abc", 5, "abc"},
      {"949 pair cut before its trail byte", 949, "a\xB0\xA1", 2, "a"},
      {"949 pair whose trail looks like ASCII", 949, "\x8C\x63\x8C\x63", 3, "\x8C\x63"},
      {"949 pair that fits", 949, "\xB0\xA1z", 2, "\xB0\xA1"},
      {"single-byte page cuts anywhere", 1252, "\xE9\xE9\xE9", 2, "\xE9\xE9"},
      {"UTF-8 three-byte character left out", 65001, "a\xEA\xB0\x80", 3, "a"},
      {"UTF-8 characters that fit", 65001, "\xEA\xB0\x80\xEA\xB0\x80", 4, "\xEA\xB0\x80"},
      {"UTF-8 four-byte character", 65001, "\xF0\x9F\x98\x80!", 4, "\xF0\x9F\x98\x80"},
      {"broken UTF-8 lead does not swallow ASCII", 65001, "\xEA" "AB", 2, "\xEA" "A"},
      {"limit zero", 65001, "abc", 0, ""},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(std::string(CutAtCharBoundary(c.text, c.limit, c.codePage)), c.expected);
  }
}

TEST(CharSteps, LengthsStopAtTheEnd) {
  const CharSteps utf8(kUtf8CodePage);
  EXPECT_EQ(utf8.lengthAt("\xEA\xB0\x80", 0), 3u);
  EXPECT_EQ(utf8.lengthAt("\xEA\xB0", 0), 2u);   // cut off: what is there
  EXPECT_EQ(utf8.lengthAt("\x80\x80", 0), 1u);   // lone continuation byte
  const CharSteps uhc(949);
  EXPECT_EQ(uhc.lengthAt("\x8C", 0), 1u);
  EXPECT_EQ(uhc.lengthAt("\x8C\x63", 0), 2u);
  EXPECT_FALSE(CharSteps(1251).startsWide(0xE9));
}

TEST(WholeCharsLength, LeavesOutOnlyACharacterCutShortAtTheEnd) {
  const CharSteps uhc(949), utf8(kUtf8CodePage);
  EXPECT_EQ(WholeCharsLength("a\xB0", uhc), 1u);
  // The second 8C starts a pair with nothing after it, so only the first two bytes count. The next
  // line shows that the same pair, when complete, is counted whole.
  EXPECT_EQ(WholeCharsLength("\x8C\x63\x8C", uhc), 2u);
  EXPECT_EQ(WholeCharsLength("\x8C\x63", uhc), 2u);
  EXPECT_EQ(WholeCharsLength("a\xEA\xB0", utf8), 1u);
  EXPECT_EQ(WholeCharsLength("\xEA" "A", utf8), 2u);  // broken, not cut short
  EXPECT_EQ(WholeCharsLength("", utf8), 0u);
}

}  // namespace
}  // namespace ravolin
