#include "viewers/codecs/forced_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace ravolin {
namespace {

struct ConversionCase {
  const char* name;
  std::string source;
  std::string expected;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class ForcedConversionCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ForcedConversionCases, GivesExpectedBytes) {
  EXPECT_EQ(ForcedConversion(GetParam().source), GetParam().expected);
}

const ConversionCase kCases[] = {
    // The worked example: the font table goes, the escapes give 가 (B0 A1),
    // the escaped braces come back, each "\par " gives CR LF.
    {"WorkedExample",
     "{\\rtf1\\ansi{\\fonttbl{\\f0 Gulim;}}\\f0\\fs20 A\\'b0\\'a1 x\\{y\\}\\par B\\par }",
     " A\xB0\xA1 x{y}\r\nB\r\n"},
    {"Empty", "", ""},
    {"OneCharacter", "x", "x"},
    {"ShortTextLosesOnlyBraces", "{a}}b", "b"},
    // The header is recognised in capitals too, else the whole document
    // would be one group and vanish.
    {"CapitalHeader", "{\\RTF1\\ansi Hello\\par }", " Hello\r\n"},
    {"EscapedBackslashAndBraces", "{\\rtf1 a\\\\b\\{c\\}d{e}}", " a\\b{c}d"},
    {"GroupsInnermostFirst", "{\\rtf1 {\\*\\x {y}{z}}{\\info{\\title t}}keep}", " keep"},
    {"UnpartneredBracesDropped", "}a{b", "ab"},
    // Only "\par " breaks a line; \line, \pard and source line breaks do not.
    {"OnlyParWithBlankBreaks", "{\\rtf1 a\\par\r\nb\\line c\\pard d\\par e}", " ab c d\r\ne"},
    {"ControlWordNextCharacterIsText", "{\\rtf1 \\li-720x}", " -720x"},
    // Amended: the scan runs to the end, so a final \par} loses no letters.
    {"EndingInParBrace", "{\\rtf1 abc\\par}", " abc"},
    {"EscapesAtTheVeryEnd", "\\'b0\\'a1", "\xB0\xA1"},
    // Amended: raw bytes from 0x80 up stay (unescaped Korean: 한글).
    {"RawKoreanKept", "{\\rtf1 \xC7\xD1\xB1\xDB\\par }", " \xC7\xD1\xB1\xDB\r\n"},
    // Amended: a bad escape stays as text instead of stopping everything.
    {"BadEscapeKeptAsText", "{\\rtf1 a\\'zzb\\'4}", " a\\'zzb\\'4"},
    {"CutEscapeAtEnd", "ab\\'", "ab\\'"},
    {"PlainTextDropsControlCharacters", "line1\r\nline2\tend~|", "line1line2end~|"},
    {"KeptSetEdges", "\x1F\x20\x5B\x5D\x7A\x7D\x7C\x7B\x7E\x7F", "\x20\x5B\x5D\x7A\x7C\x7E"},
    {"HexEscapeOfPlaceholderRange", "\\'01\\'7b\\'5c", "\\\\"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ForcedConversionCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravolin
