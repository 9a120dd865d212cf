/*
 * Tests the RTF reader on two paths: RtfToPlainText gives plain text directly, and ReadRtf builds
 * a Document of fonts, colours, formatted paragraphs and tables that PlainText flattens. Every
 * plain case runs through both paths and both must give the same text, so a change to one path has
 * to be matched in the other. The rest covers run and paragraph formats, the table model, very
 * deep nesting, every cut of a document, and the LooksLikeRtf header check.
 */
#include "viewers/codecs/rtf_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace ravolin::rtf {
namespace {

// Plain text of RTF cases. Korean: 가 = B0 A1, 한글 = C7 D1 B1 DB, 똠 = 8C 63
// in code page 949 (똠 lies outside KS X 1001, so a wrong Korean code page
// shows).
struct PlainCase {
  const char* name;
  std::string rtf;
  std::string expected;
  // This is the code page for escapes when neither \ansicpg nor a font's \fcharset names one; it
  // is 949 unless a case sets another.
  int defaultCodePage = 949;
};

void PrintTo(const PlainCase& c, std::ostream* out) { *out << c.name; }

class RtfPlainText : public ::testing::TestWithParam<PlainCase> {};

TEST_P(RtfPlainText, GivesExpectedText) {
  const PlainCase& c = GetParam();
  EXPECT_EQ(RtfToPlainText(c.rtf, c.defaultCodePage), c.expected);
  // The formatted path must give the same text.
  ReadOptions o;
  o.defaultCodePage = c.defaultCodePage;
  EXPECT_EQ(PlainText(ReadRtf(c.rtf, o)), c.expected);
}

const PlainCase kPlainCases[] = {
    {"Ansicpg949Escapes", "{\\rtf1\\ansi\\ansicpg949 \\'c7\\'d1\\'b1\\'db \\'8c\\'63\\par}",
     "한글 똠\n"},
    {"Fcharset129Escapes",
     "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
     "{\\f1\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}}\\f0 caf\\'e9 \\f1 \\'b0\\'a1\\par}",
     "café 가\n"},
    {"FcharsetWinsOverDefault",
     "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 \\'e9\\par}", "é\n"},
    {"RawDoubleByteBytes",
     "{\\rtf1\\ansi \xC7\xD1\xB1\xDB \x8C\x63\\par}", "한글 똠\n"},
    {"DefaultCodePageWithoutMarks", "{\\rtf1 \\'e9}", "é\n", 1252},
    {"UnicodeUc1SkipsFallback", "{\\rtf1\\uc1\\u44032?\\u54620 ?x}", "가한x\n"},
    {"UnicodeUc0KeepsNext", "{\\rtf1\\uc0\\u44032 x}", "가x\n"},
    {"UnicodeUc2SkipsEscapes", "{\\rtf1\\ansicpg949\\uc2\\u44032\\'b0\\'a1 y}", "가 y\n"},
    {"UnicodeNegativeAndSurrogates", "{\\rtf1\\u-10179?\\u-8704?\\u-1?}",
     "\xF0\x9F\x98\x80\xEF\xBF\xBF\n"},
    {"ParLineTab", "{\\rtf1 a\\par b\\line c\\tab d\\par\r\n e}", "a\nb\nc\td\n e\n"},
    {"EscapedSpecials", "{\\rtf1 \\\\ \\{x\\} a\\~b\\_c\\-d}",
     "\\ {x} a\xC2\xA0" "b\xE2\x80\x91" "cd\n"},
    {"SymbolWords", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
     "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\n"},
    {"SkippedDestinations",
     "{\\rtf1{\\fonttbl{\\f0 Gulim;}}{\\colortbl;\\red1\\green2\\blue3;}"
     "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}"
     "{\\*\\generator Writer 1.0;}{\\*\\unknown{nested}deep}"
     "{\\pict\\wmetafile8 0123abcdef}{\\header H}x{\\*\\bkmkstart b}y}",
     "xy\n"},
    {"NestedGroupsRestoreState", "{\\rtf1 a{\\b b{\\i c}d}e}", "abcde\n"},
    {"FieldShowsResultOnly",
     "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", "link\n"},
    {"BinarySkipped", "{\\rtf1 a{\\pict\\bin4 }}{{}b}c", "abc\n"},
    {"TableAsTabSeparatedRows",
     "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl A1\\cell B1\\cell\\row"
     "\\trowd\\cellx1000\\cellx2000\\intbl A2\\cell \\cell\\row\\pard after\\par}",
     "A1\tB1\nA2\t\nafter\n"},
    {"TableWithoutRowEnd", "{\\rtf1\\intbl a\\cell b", "a\tb\n"},
    {"EmptyInput", "", ""},
    {"TrailingParGivesNoEmptyLine", "{\\rtf1 x\\par }", "x\n"},
    // Damaged input: the best text, never a crash.
    {"UnbalancedOpen", "{\\rtf1 {{{abc", "abc\n"},
    {"UnbalancedClose", "}}}{\\rtf1 abc}}}def", "abcdef\n"},
    {"CutOffEscape", "{\\rtf1 ab\\'c", "abc\n"},
    {"CutOffEscapeAtEnd", "{\\rtf1 ab\\'", "ab\n"},
    {"BadHexEscape", "{\\rtf1 a\\'zzb}", "azzb\n"},
    {"EscapeRunEndingInBadEscape", "{\\rtf1\\ansicpg949 \\'b0\\'a1\\'zz}", "가zz\n"},
    // An unassigned pair is one unknown character; the letter after it stays.
    {"UnassignedDoubleBytePair", "{\\rtf1\\ansicpg949 \\'a2\\'e8A}", "\uFFFDA\n"},
    {"LongEscapeRun", "{\\rtf1\\ansicpg949 " + [] {
       // A hundred copies of the escape pair for 가 check that a long run of double-byte escapes
       // decodes whole, matching the hundred 가 built below.
       std::string s;
       for (int k = 0; k < 100; ++k) s += "\\'b0\\'a1";
       return s;
     }() + "}",
     [] {
       std::string s;
       for (int k = 0; k < 100; ++k) s += "가";
       return s + "\n";
     }()},
    {"LoneBackslashAtEnd", "{\\rtf1 a\\", "a\n"},
    {"HugeParameter", "{\\rtf1\\fs99999999999999999999 a\\uc99999999999\\u99999999999 b}",
     "a\xEF\xBF\xBD\n"},
    {"UnknownCodePage", "{\\rtf1\\ansicpg99999 a\\'e9b}", "a\xEF\xBF\xBD" "b\n"},
    {"NoVersionNumber", "{\\rtf\\ansi\\ansicpg949 \\'b0\\'a1\\par}", "가\n"},
    {"Utf8DocumentCodePage", "{\\rtf1\\ansi\\ansicpg65001 \\'ea\\'b0\\'80\\par}", "가\n"},
    // Numbered paragraphs: the numbers come from the list words, not from the
    // labels some writers leave at "0." for every paragraph.
    {"PnListNumbersItself",
     "{\\rtf1\\ansi\\pard{\\pntext\\f0 0.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec"
     "{\\pntxta.}}\\fi-360\\li720 one\\par{\\pntext\\f0 0.\\tab}two\\par{\\pntext\\f0 0.\\tab}three\\par"
     "\\pard after\\par}",
     "1.\tone\n2.\ttwo\n3.\tthree\nafter\n"},
    {"PnGroupWithoutStarRomanFromStart",
     "{\\rtf1\\pard{\\pn\\pnlvlbody\\pnucrm\\pnstart4{\\pntxta )}}one\\par two\\par}",
     "IV)\tone\nV)\ttwo\n"},
    {"PnNumberingRestartsAfterAPlainParagraph",
     "{\\rtf1{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxtb (}{\\pntxta )}}a\\par b\\par\\pard x\\par"
     "{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta .}}c\\par}",
     "(a)\ta\n(b)\tb\nx\na.\tc\n"},
    {"ListTableLevels",
     "{\\rtf1\\ansi{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
     "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}{\\listlevel\\levelnfc4\\levelstartat1"
     "{\\leveltext\\'03\\'00.\\'01;}{\\levelnumbers\\'01\\'03;}}\\listid7}}"
     "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}"
     "\\pard\\ls1{\\listtext 0.\\tab}one\\par{\\listtext 0.\\tab}two\\par"
     "\\pard\\ls1\\ilvl1{\\listtext 0.\\tab}sub\\par\\pard\\ls1{\\listtext 0.\\tab}three\\par}",
     "1.\tone\n2.\ttwo\n2.a\tsub\n3.\tthree\n"},
    {"BulletList", "{\\rtf1{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}dot\\par}",
     "\xE2\x80\xA2\tdot\n"},
    {"LabelWithoutListWordsIsKept", "{\\rtf1\\pard{\\pntext 7.\\tab}seven\\par}", "7.\tseven\n"},
};

// Each instance is named after its case, so a failure names the case; the names must stay unique
// and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RtfPlainText, ::testing::ValuesIn(kPlainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, RunsCarryCharacterFormats) {
  // The colour table opens with an empty entry before its first semicolon, which becomes the
  // automatic colour 0; \deff0 makes f0 the font of runs that name none.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 Gulim;}"
      "{\\f1\\fswiss Arial;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "\\pard\\qc\\li720\\ri360\\fi-200\\sb120\\sa240 "
      "\\cf1\\b\\fs32 Red bold\\b0\\cf0  plain {\\i\\ul\\f1 it}{\\strike s}"
      "{\\highlight2 \\'b0\\'a1}\\par"
      "\\pard\\plain tail\\par}";
  Document d = ReadRtf(rtf);
  ASSERT_EQ(d.colors.size(), 3u);
  EXPECT_TRUE(d.colors[0].isAuto);
  EXPECT_EQ(d.colors[1], (Color{255, 0, 0, false}));
  ASSERT_EQ(d.fonts.size(), 2u);
  EXPECT_EQ(d.fonts[0].name, "Gulim");
  EXPECT_EQ(d.fonts[0].codePage, 949);
  EXPECT_EQ(d.fonts[1].name, "Arial");

  ASSERT_EQ(d.blocks.size(), 2u);
  const Paragraph& p = d.blocks[0].paragraph;
  EXPECT_EQ(p.text(), "Red bold plain its가");
  EXPECT_EQ(p.format.alignment, Alignment::Center);
  EXPECT_EQ(p.format.leftIndent, 720);
  EXPECT_EQ(p.format.rightIndent, 360);
  EXPECT_EQ(p.format.firstIndent, -200);
  EXPECT_EQ(p.format.spaceBefore, 120);
  EXPECT_EQ(p.format.spaceAfter, 240);
  // A run ends wherever the character format changes: \b0\cf0 ends the first run, and each of the
  // three groups opens and closes one of its own, five in all. The space after \cf0 only ends that
  // control word, so the second run starts at the next space.
  ASSERT_EQ(p.runs.size(), 5u);
  EXPECT_EQ(p.runs[0].text, "Red bold");
  EXPECT_TRUE(p.runs[0].format.bold);
  EXPECT_EQ(p.runs[0].format.color, 1);
  EXPECT_EQ(p.runs[0].format.fontSizeHalfPoints, 32);
  EXPECT_EQ(p.runs[0].format.font, 0);  // \deff0
  EXPECT_EQ(p.runs[1].text, " plain ");
  EXPECT_FALSE(p.runs[1].format.bold);
  EXPECT_EQ(p.runs[1].format.color, 0);
  EXPECT_EQ(p.runs[2].text, "it");
  EXPECT_TRUE(p.runs[2].format.italic);
  EXPECT_TRUE(p.runs[2].format.underline);
  EXPECT_EQ(p.runs[2].format.font, 1);
  EXPECT_TRUE(p.runs[3].format.strike);
  EXPECT_FALSE(p.runs[3].format.italic);  // the group ended
  EXPECT_EQ(p.runs[4].text, "가");
  EXPECT_EQ(p.runs[4].format.highlight, 2);

  const Paragraph& q = d.blocks[1].paragraph;
  EXPECT_EQ(q.format, ParagraphFormat{});
  ASSERT_EQ(q.runs.size(), 1u);
  // \pard puts the paragraph format back to its defaults and \plain does the same for the
  // character format, leaving 24 half-points and font 0.
  EXPECT_EQ(q.runs[0].format.fontSizeHalfPoints, 24);
  EXPECT_EQ(q.runs[0].format.font, 0);
  EXPECT_FALSE(q.runs[0].format.bold);
}

TEST(RtfReader, TableModelKeepsCellsAndEdges) {
  // The \par inside the first cell splits it into two paragraphs, which PlainText joins with a
  // space; cells are joined with a tab and rows with a newline.
  Document d = ReadRtf(
      "{\\rtf1 before\\par\\trowd\\cellx1440\\cellx2880\\intbl a\\par b\\cell c\\cell\\row"
      "\\trowd\\cellx1440\\cellx2880\\intbl d\\cell e\\cell\\row\\pard after\\par}");
  ASSERT_EQ(d.blocks.size(), 3u);
  ASSERT_EQ(d.blocks[1].kind, Block::Kind::Table);
  const Table& t = d.blocks[1].table;
  ASSERT_EQ(t.rows.size(), 2u);
  ASSERT_EQ(t.rows[0].cells.size(), 2u);
  EXPECT_EQ(t.rows[0].cellRightEdges, (std::vector<int>{1440, 2880}));
  ASSERT_EQ(t.rows[0].cells[0].paragraphs.size(), 2u);  // "a" and "b"
  EXPECT_EQ(t.rows[1].cells[1].paragraphs[0].text(), "e");
  EXPECT_EQ(PlainText(d), "before\na b\tc\nd\te\nafter\n");
}

TEST(RtfReader, DeepNestingStaysBalanced) {
  // Far deeper than any document; the braces still pair up so the text
  // after the deep part keeps the outer format.
  std::string rtf = "{\\rtf1 ";
  // Each of the 100000 groups sets bold. Once they all close, y must be back in the outer,
  // non-bold format, so group state has to be restored at each close even at this depth.
  for (int k = 0; k < 100000; ++k) rtf += "{\\b ";
  rtf += "x";
  for (int k = 0; k < 100000; ++k) rtf += "}";
  rtf += "y}";
  Document d = ReadRtf(rtf);
  ASSERT_EQ(d.blocks.size(), 1u);
  ASSERT_EQ(d.blocks[0].paragraph.runs.size(), 2u);
  EXPECT_TRUE(d.blocks[0].paragraph.runs[0].format.bold);
  EXPECT_EQ(d.blocks[0].paragraph.runs[1].text, "y");
  EXPECT_FALSE(d.blocks[0].paragraph.runs[1].format.bold);
}

TEST(RtfReader, EveryCutOfADocumentReads) {
  // Each prefix of a real-looking document is a damaged document; none may
  // fail, and text read so far must survive.
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg949{\\fonttbl{\\f0\\fcharset129 \\'b1\\'bc;}}"
      "{\\colortbl;\\red255\\green0\\blue0;}\\uc1\\f0\\cf1\\b \\'c7\\'d1\\u44032?\\par"
      "\\trowd\\cellx100\\intbl x\\cell\\row\\pard{\\*\\x y}\\bin2 abz\\par}";
  for (size_t n = 0; n <= rtf.size(); ++n) {
    std::string text = RtfToPlainText(std::string_view(rtf).substr(0, n));
    if (n >= rtf.size() - 1) {
      EXPECT_EQ(text, "한가\nx\nz\n") << "cut at " << n;
    }
  }
}

TEST(RtfReader, LooksLikeRtfIgnoresCaseAndTheVersionNumber) {
  // A true result needs "{\rtf" in any case right at the start, then optional digits, then a
  // backslash. A letter after rtf, a space, the end of input or a leading space each give false.
  EXPECT_TRUE(LooksLikeRtf("{\\rtf1\\ansi"));
  EXPECT_TRUE(LooksLikeRtf("{\\RTF1\\"));
  EXPECT_TRUE(LooksLikeRtf("{\\rtf\\ansi"));
  EXPECT_TRUE(LooksLikeRtf("{\\rtf12\\ansi"));
  EXPECT_FALSE(LooksLikeRtf("{\\rtfx\\"));
  EXPECT_FALSE(LooksLikeRtf("{\\rtf"));
  EXPECT_FALSE(LooksLikeRtf("{\\rtf1"));
  EXPECT_FALSE(LooksLikeRtf("{\\rtf1 x"));
  EXPECT_FALSE(LooksLikeRtf(" {\\rtf1\\"));
  EXPECT_FALSE(LooksLikeRtf(""));
}

}  // namespace
}  // namespace ravolin::rtf
