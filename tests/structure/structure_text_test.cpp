// The structure text without windows or tables: listing lines byte for byte,
// line counting, and the reading of lines back into field definitions.
#include "structure/structure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravolin::structure {
namespace {

// The four fields of the worked example: NAME C(20), PRICE N(10,2) with an
// index tag of the same name, NOTE M(10), CUSTOMERNO N(8).
std::vector<ListedField> ExampleFields() {
  // Fields are name, type, width, decimals.
  return {{"NAME", "C", 20, 0}, {"PRICE", "N", 10, 2}, {"NOTE", "M", 10, 0},
          {"CUSTOMERNO", "N", 8, 0}};
}

// The open-table form starts each line with a marker byte: "*" when the name has an index tag, a
// blank otherwise.
TEST(StructureListing, OpenTableFormMatchesTheWorkedExampleByteForByte) {
  const std::string text = ListOpenTable(ExampleFields(), {"PRICE"});
  EXPECT_EQ(text,
            " NAME,         C,20,0\r\n"
            "*PRICE,        N,10,2\r\n"
            " NOTE,         M,10,0\r\n"
            " CUSTOMERNO,   N,8,0\r\n");
  // 21 bytes = 1 marker + 14 for name, comma and padding + "C,20,0" (6), with no line break.
  EXPECT_EQ(OpenTableLine(ExampleFields()[0], {"PRICE"}).size(), 21u);
  EXPECT_EQ(CountLines(text), 4);
}

TEST(StructureListing, BorrowedFormMatchesTheWorkedExampleByteForByte) {
  const std::string text = ListBorrowed(ExampleFields());
  EXPECT_EQ(text,
            "NAME,         C,20,0\r\n"
            "PRICE,        N,10,2\r\n"
            "NOTE,         M,10,0\r\n"
            "CUSTOMERNO,   N,8,0\r\n");
  // 20 bytes: the same line without the marker byte.
  EXPECT_EQ(BorrowedLine(ExampleFields()[0]).size(), 20u);
  EXPECT_EQ(CountLines(text), 4);
}

// The name column is 14 bytes wide. "ABCDEFGHIJKL," is 13 bytes, so one blank follows it; 13 or
// more letters get none and are never cut. 65535 is the widest width a ListedField holds.
TEST(StructureListing, NameCaseLongNamesAndWideNumbers) {
  // Lower case survives only in the borrowed form; the marker compares the
  // upper-cased name. A name whose comma reaches column 14 gets no blanks.
  const ListedField lower{"price", "N", 10, 2};
  EXPECT_EQ(OpenTableLine(lower, {"PRICE"}), "*PRICE,        N,10,2");
  EXPECT_EQ(BorrowedLine(lower), "price,        N,10,2");
  EXPECT_EQ(BorrowedLine({"ABCDEFGHIJKL", "C", 1, 0}), "ABCDEFGHIJKL, C,1,0");
  EXPECT_EQ(BorrowedLine({"ABCDEFGHIJKLM", "C", 1, 0}), "ABCDEFGHIJKLM,C,1,0");
  EXPECT_EQ(BorrowedLine({"ABCDEFGHIJKLMNOP", "C", 1, 0}), "ABCDEFGHIJKLMNOP,C,1,0");
  EXPECT_EQ(BorrowedLine({"BIG", "C", 65535, 0}), "BIG,          C,65535,0");
  // Upper-casing steps over double-byte characters: 똠 is 8C 63 in code page
  // 949, and its second byte must not become 43.
  EXPECT_EQ(OpenTableLine({"\x8c\x63x", "C", 4, 0}, {}), " \x8c\x63X,          C,4,0");
  // An empty field list gives an empty text, not a lone line break.
  EXPECT_EQ(ListOpenTable({}, {}), "");
  EXPECT_EQ(ListBorrowed({}), "");
}

// Each CRLF, lone CR or lone LF is one break, and a final break adds no empty line. So
// "A\r\n\r\nB\n" counts 3 lines and "\r\n" counts 1.
TEST(StructureText, LineCountAndLineBreaks) {
  struct Case {
    std::string text;
    int lines;
    std::string crlf;
  } cases[] = {
      {"", 0, ""},
      {"A", 1, "A"},
      {"A\r\n", 1, "A\r\n"},
      {"\r\n", 1, "\r\n"},
      {"A\nB", 2, "A\r\nB"},
      {"A\rB\r", 2, "A\r\nB\r\n"},
      {"A\r\n\r\nB\n", 3, "A\r\n\r\nB\r\n"},
      {"A\n\rB", 3, "A\r\n\r\nB"},  // LF then a lone CR: two breaks
      {"1\r\n2\r\nthree\r\n4\r\nfive", 5, "1\r\n2\r\nthree\r\n4\r\nfive"},
  };
  // All three views of the text must agree on the count, and normalising to CRLF must not change
  // it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CountLines(c.text), c.lines);
    EXPECT_EQ(NormaliseLineBreaks(c.text), c.crlf);
    EXPECT_EQ(static_cast<int>(SplitLines(c.text).size()), c.lines);
    EXPECT_EQ(CountLines(NormaliseLineBreaks(c.text)), c.lines);
  }
  // An empty line between two breaks is kept as an empty string, and no piece contains break
  // bytes.
  EXPECT_EQ(SplitLines("A\r\n\r\nB"), (std::vector<std::string>{"A", "", "B"}));
}

// `field` and `memo` are compared only for accepted lines.
struct LineCase {
  const char* why;
  std::string line;
  std::string normalised;
  bool accepted;
  FieldDefinition field;  // only when accepted
  bool memo;
};

// Blanks, tabs and the "*" marker are removed; a tab acts as a separator; two adjacent separators
// collapse into one comma, while three leave two. A line is accepted with a comma and at least
// seven bytes. A missing or non-numeric width becomes 10, and missing decimals become 0. In the
// five-item cases the decimals come out 0 (for example "A,N,10,2,3" gives 0).
TEST(StructureText, NormalisationAcceptanceAndSplitting) {
  const LineCase cases[] = {
      {"listed line with marker", " NAME,         C,20,0", "NAME,C,20,0", true,
       {"NAME", "C", 20, 0}, false},
      {"index marker removed", "*PRICE,        N,10,2", "PRICE,N,10,2", true,
       {"PRICE", "N", 10, 2}, false},
      {"tabs between items", "NAME\tC\t20\t0", "NAME,C,20,0", true, {"NAME", "C", 20, 0}, false},
      {"comma and tab", "NAME,\tC,\t20,\t0", "NAME,C,20,0", true, {"NAME", "C", 20, 0}, false},
      {"comma, blank, tab", "NAME, \tC,20,0", "NAME,C,20,0", true, {"NAME", "C", 20, 0}, false},
      {"tab before comma collapses", "NAME\t,C,20,0", "NAME,C,20,0", true,
       {"NAME", "C", 20, 0}, false},
      {"blanks inside a name", "MY NAME, C, 20, 0", "MYNAME,C,20,0", true,
       {"MYNAME", "C", 20, 0}, false},
      {"two commas collapse", "NAME,,C,20,0", "NAME,C,20,0", true, {"NAME", "C", 20, 0}, false},
      {"three commas leave two: empty type", "NAME,,,C,20,0", "NAME,,C,20,0", true,
       {"NAME", "", 10, 0}, false},
      {"six bytes are too short", "AB,D,8", "AB,D,8", false, {}, false},
      {"seven bytes are enough; three items: width", "ABC,D,8", "ABC,D,8", true,
       {"ABC", "D", 8, 0}, false},
      {"three items: name, type, width", "NAME,C,20", "NAME,C,20", true, {"NAME", "C", 20, 0},
       false},
      {"three items, width not a number", "NAME,C,X", "NAME,C,X", true, {"NAME", "C", 10, 0},
       false},
      {"trailing comma: four items", "NAME,C,20,", "NAME,C,20,", true, {"NAME", "C", 20, 0},
       false},
      {"two items: empty type", "ACTIVE,L", "ACTIVE,L", true, {"ACTIVE", "", 10, 0}, false},
      {"five items: decimals item 0,X", "A,C,10,0,X", "A,C,10,0,X", true, {"A", "C", 10, 0},
       false},
      {"five items, numbers", "A,N,10,2,3", "A,N,10,2,3", true, {"A", "N", 10, 0}, false},
      {"lower case upper-cased", "name,c,10,0", "NAME,C,10,0", true, {"NAME", "C", 10, 0},
       false},
      {"lower-case m asks for memo", "note,m,10,0", "NOTE,M,10,0", true, {"NOTE", "M", 10, 0},
       true},
      {"width not a number", "PRICE,N,1O,2", "PRICE,N,1O,2", true, {"PRICE", "N", 10, 2}, false},
      {"signed numbers", "PRICE,N,+12,-1", "PRICE,N,+12,-1", true, {"PRICE", "N", 12, -1},
       false},
      {"no comma: skipped", "just a remark here", "JUSTAREMARKHERE", false, {}, false},
      {"empty line", "", "", false, {}, false},
      {"double-byte name keeps its second byte", "\x8c\x63name,c,9,0",
       "\x8c\x63NAME,C,9,0", true, {"\x8c\x63NAME", "C", 9, 0}, false},
      {"M as a name is no memo", "M,C,10,0", "M,C,10,0", true, {"M", "C", 10, 0}, false},
      {"MM type is no memo", "NOTE,MM,10,0", "NOTE,MM,10,0", true, {"NOTE", "MM", 10, 0},
       false},
  };
  // Normalise first; acceptance and splitting are defined on the normalised line only.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string n = NormaliseLine(c.line);
    EXPECT_EQ(n, c.normalised);
    EXPECT_EQ(IsFieldLine(n), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(SplitFieldLine(n), c.field);
    // Only a type item that is exactly M asks for a memo: "MM", or "M" used as a name, does not.
    EXPECT_EQ(LineAsksForMemo(n), c.memo);
  }
}

TEST(StructureText, PlanOfTheWorkedExample) {
  const std::string listed = ListOpenTable(ExampleFields(), {"PRICE"});
  // The marked open-table listing reads back into the same definitions as the borrowed listing.
  const CreationPlan plan = PlanFromText(listed);
  const std::vector<FieldDefinition> expected = {
      {"NAME", "C", 20, 0}, {"PRICE", "N", 10, 2}, {"NOTE", "M", 10, 0}, {"CUSTOMERNO", "N", 8, 0}};
  EXPECT_EQ(plan.fields, expected);
  // NOTE is of type M, so the plan needs a memo file.
  EXPECT_TRUE(plan.needsMemo);
  EXPECT_EQ(PlanFromText(ListBorrowed(ExampleFields())).fields, expected);

  // Without the memo line: a FoxPro table of three fields. Remarks, blank
  // lines and a last line without a line break are taken as they come.
  const CreationPlan noMemo = PlanFromText(
      "fields of the customer table\n\n NAME,         C,20,0\r*PRICE,        N,10,2\r\n"
      " CUSTOMERNO,   N,8,0");
  // The remark has no comma and the blank line is empty, so both are skipped. The lone CR still
  // separates NAME from PRICE, and the last line counts without a break.
  ASSERT_EQ(noMemo.fields.size(), 3u);
  EXPECT_EQ(noMemo.fields[2], (FieldDefinition{"CUSTOMERNO", "N", 8, 0}));
  EXPECT_FALSE(noMemo.needsMemo);

  // No text, or no line with a comma, gives an empty plan.
  EXPECT_TRUE(PlanFromText("").fields.empty());
  EXPECT_TRUE(PlanFromText("no commas\r\nat all\r\n").fields.empty());
}

// Fallback 7 unless the whole text is at most one sign followed by decimal digits. "+" alone,
// "+-4", "1.5" and "0X10" all fall back.
TEST(StructureText, IntegersAndTablePaths) {
  EXPECT_EQ(IntegerOr("", 7), 7);
  EXPECT_EQ(IntegerOr("12", 7), 12);
  EXPECT_EQ(IntegerOr("-3", 7), -3);
  EXPECT_EQ(IntegerOr("+4", 7), 4);
  EXPECT_EQ(IntegerOr("+", 7), 7);
  EXPECT_EQ(IntegerOr("+-4", 7), 7);
  EXPECT_EQ(IntegerOr("1.5", 7), 7);
  EXPECT_EQ(IntegerOr("0X10", 7), 7);
  // 99999999999 exceeds the int range, so it falls back; 2147483647, the int maximum, is kept.
  EXPECT_EQ(IntegerOr("99999999999", 7), 7);  // beyond int
  EXPECT_EQ(IntegerOr("2147483647", 7), 2147483647);

  // ".dbf" is matched without regard to case, and a match in a folder part of the path also
  // counts; ".db" and ".txt" do not.
  EXPECT_TRUE(PathNamesTable("/data/new.dbf"));
  EXPECT_TRUE(PathNamesTable("/data/NEW.DBF"));
  EXPECT_TRUE(PathNamesTable("/data/old.dbf.d/notes.txt"));  // a folder name counts
  EXPECT_FALSE(PathNamesTable("/data/new.txt"));
  EXPECT_FALSE(PathNamesTable("/data/new.db"));
}

}  // namespace
}  // namespace ravolin::structure
