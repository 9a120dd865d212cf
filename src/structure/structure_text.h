// The structure text: a table's fields as plain, editable text, one line per
// field, and the reading of such a text back into field definitions.
//
// Everything here works on bytes in the table's code page (code page 949 when
// nothing else is known) and knows nothing of windows or of the engine, so the
// structure window, ravolin-cli and the fuzz target share it.
//
// A field line, as this program writes it (items back to back, no other
// separators):
//
//   [marker] PadRight(name + ",", 14) type "," width "," decimals   CR LF
//
//   marker    one byte, only in a listing of the table open in the main
//             window: "*" when the upper-cased name is one of its index tag
//             names, else " ". A borrowed listing has no marker at all.
//   name      upper-cased (bytes a-z only) in the open-table form, exactly as
//             the table reports it in the borrowed form. Name and comma are
//             filled to 14 bytes with blanks, never cut.
//   type      the type letter as the table reports it
//   width,    unsigned 16-bit decimal numbers, no leading zeros or blanks
//   decimals
//
// Every line ends with CR LF, the last one too. The field count is never part
// of the text.
//
// Reading a text back (table creation) takes it line by line:
//   1. normalise: upper-case a-z, then remove every "*", remove every blank,
//      turn ",<TAB>" into ",", turn every remaining TAB into ",", and turn
//      ",," into "," — each a single left-to-right pass that never rescans
//      its own output (",,," becomes ",,");
//   2. accept the normalised line when it holds a "," and is longer than
//      6 bytes; every other line is skipped without a word;
//   3. split an accepted line into name, type, width (10 when missing or not
//      an integer) and decimals (0 when missing or not an integer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravolin::structure {

// Bytes of the name column ("NAME," filled with blanks) in a field line.
inline constexpr int kNameColumnWidth = 14;
// A normalised line must be longer than this to describe a field.
inline constexpr size_t kShortestFieldLine = 7;
// Width given to a field whose width item is missing or not an integer.
inline constexpr int kDefaultWidth = 10;

// One field as the table reports it, in the table's code page.
struct ListedField {
  std::string name;
  std::string type;  // normally one letter
  uint16_t width = 0;
  uint16_t decimals = 0;
};

// The line of one field in the open-table form: marker, upper-cased name.
// `tagNames` are the open table's index tag names, upper-cased, in the same
// code page. No line break is appended.
std::string OpenTableLine(const ListedField& field, const std::vector<std::string>& tagNames,
                          int codePage = 949);

// The line of one field in the borrowed form: no marker, name as reported.
std::string BorrowedLine(const ListedField& field);

// Whole texts: every line followed by CR LF ("" for a table without fields).
std::string ListOpenTable(const std::vector<ListedField>& fields,
                          const std::vector<std::string>& tagNames, int codePage = 949);
std::string ListBorrowed(const std::vector<ListedField>& fields);

// The text of "필드갯수:" is followed by this count: lines in `text`, where a
// final line break does not start a further line ("" has 0 lines, "A" and
// "A\r\n" have 1, "\r\n" has 1). CR LF, a lone CR and a lone LF each end a line.
int CountLines(std::string_view text);

// `text` with every line break (CR LF, lone CR, lone LF) made CR LF.
std::string NormaliseLineBreaks(std::string_view text);

// The lines of `text` without their line breaks, as a multi-line edit holds
// them (a final line break starts no further line).
std::vector<std::string> SplitLines(std::string_view text);

// Step 1 above, for one line without its line break.
std::string NormaliseLine(std::string_view line, int codePage = 949);

// Step 2 above, for a normalised line.
bool IsFieldLine(std::string_view normalised);

// A field to create, as read from an accepted line.
struct FieldDefinition {
  std::string name;  // everything before the first ","
  std::string type;  // the second item; empty when the line has no second ","
  int width = kDefaultWidth;
  int decimals = 0;

  bool operator==(const FieldDefinition&) const = default;
};

// Step 3 above, for an accepted (normalised) line. Items are separated by
// ","; everything after the third "," is the decimals item (so "A,C,10,0,X"
// has the decimals item "0,X", which is not an integer: decimals 0). A line
// of exactly three items is read as name, type, width with decimals 0
// ("NAME,C,20" is a 20-wide field, not a 10-wide one with 20 decimals). A line
// of two items ("ACTIVE,L") has an empty type, which the engine refuses.
FieldDefinition SplitFieldLine(std::string_view normalised);

// Whether a memo field is asked for: the normalised line holds ",M,".
bool LineAsksForMemo(std::string_view normalised);

// What a structure text asks to create.
struct CreationPlan {
  std::vector<FieldDefinition> fields;  // one per accepted line, in order
  bool needsMemo = false;               // some accepted line holds ",M,"
};

CreationPlan PlanFromText(std::string_view text, int codePage = 949);

// The integer value of `item` (optional sign, decimal digits, within int), or
// `fallback` when it is empty or anything else.
int IntegerOr(std::string_view item, int fallback);

// Whether a path chosen for a new table names one: its ASCII-lower-cased form
// contains ".dbf" anywhere (a folder named "x.dbf" counts too).
bool PathNamesTable(std::string_view path);

}  // namespace ravolin::structure
