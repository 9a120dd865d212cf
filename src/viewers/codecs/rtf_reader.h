// A reader for the rich text (RTF) that memo fields hold, free of widgets:
// RTF bytes -> a small document model (paragraphs of formatted runs, simple
// tables), which the RTF view turns into a QTextDocument and the command-line
// tool into plain text.
//
// What it understands (what memo RTF written by word processors and older
// memo editors uses):
// - groups with a state stack; the destinations \fonttbl and \colortbl are
//   read, \stylesheet, \info, \pict, headers, footers, footnotes, field
//   instructions and every group starting with \* are skipped whole;
// - text: \'xx bytes and raw bytes from 0x80 up, decoded in the code page in
//   force (the font's \fcharset or \cpg, else \ansicpg, else the table's code
//   page), so two escapes make one double-byte character; \uN with \ucN
//   fallback skipping (surrogate pairs joined); \par, \line, \tab, \~, \-, \_,
//   \emdash and the other symbol words; \\ \{ \};
// - character formats: \b \i \ul \strike \fs \f \cf \highlight \cb \plain;
//   paragraph formats: \pard \ql \qc \qr \qj \li \ri \fi \sb \sa;
// - tables: \trowd \cellx \intbl \cell \row;
// - numbered paragraphs: labels made from the list words (\pn..., \lsN with
//   \listtable), as word processors make them (rtf_lists.h).
//
// Damaged input (unbalanced braces, a cut-off escape, garbage, absurd
// numbers) gives the best document the reader can make: it never fails and
// never reads outside the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravolin::rtf {

// A colour table entry; `isAuto` for the "automatic" entry (the empty first
// entry of most tables), which means the default text colour.
struct Color {
  uint8_t r = 0, g = 0, b = 0;
  bool isAuto = true;
  bool operator==(const Color&) const = default;
};

struct Font {
  int number = 0;        // the N of \fN
  std::string name;      // UTF-8, without the closing ';'
  int codePage = 0;      // from \fcharset or \cpg; 0 = the document's
  bool operator==(const Font&) const = default;
};

// Character format of a run. Colours are indexes into Document::colors
// (0 or an index past the table = automatic / none); the font is an index
// into Document::fonts, -1 when the run names no known font.
struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int fontSizeHalfPoints = 24;  // \fs: half-points, 24 = 12 pt
  int font = -1;
  int color = 0;
  int highlight = 0;
  bool operator==(const CharFormat&) const = default;
};

enum class Alignment { Left, Center, Right, Justify };

// Paragraph format; lengths in twips (1/1440 inch).
struct ParagraphFormat {
  Alignment alignment = Alignment::Left;
  int leftIndent = 0;
  int rightIndent = 0;
  int firstIndent = 0;
  int spaceBefore = 0;
  int spaceAfter = 0;
  bool operator==(const ParagraphFormat&) const = default;
};

// A stretch of text with one character format. Text is UTF-8; a line break
// inside the paragraph (\line) is '\n', a tab '\t'.
struct Run {
  std::string text;
  CharFormat format;
};

struct Paragraph {
  std::vector<Run> runs;
  ParagraphFormat format;
  std::string text() const;  // the runs' text joined
};

struct TableCell {
  std::vector<Paragraph> paragraphs;
};

struct TableRow {
  std::vector<TableCell> cells;
  std::vector<int> cellRightEdges;  // \cellx values in twips, as given
};

struct Table {
  std::vector<TableRow> rows;
};

// The body is a sequence of blocks, each a paragraph or a table.
struct Block {
  enum class Kind { Paragraph, Table } kind = Kind::Paragraph;
  Paragraph paragraph;  // when kind == Paragraph
  Table table;          // when kind == Table
};

struct Document {
  std::vector<Font> fonts;
  std::vector<Color> colors;
  std::vector<Block> blocks;
  int codePage = 0;  // \ansicpg, or the default the reader was given
};

struct ReadOptions {
  // Code page of text that names none (no \ansicpg, a font without
  // \fcharset): the table's code page.
  int defaultCodePage = 949;
  // False: character formats are not recorded and each paragraph holds one
  // run (the faster path for plain text).
  bool keepFormats = true;
};

// Reads RTF bytes into a document. Never throws for any input (only
// std::bad_alloc can escape).
Document ReadRtf(std::string_view rtf, const ReadOptions& options = {});

// Plain text of a document in UTF-8: one line per paragraph (each ended by
// '\n', a \line inside it gives a further line), one line per table row with
// the cells separated by tabs (a cell's paragraphs joined by a blank).
std::string PlainText(const Document& document);

// ReadRtf without formats followed by PlainText.
std::string RtfToPlainText(std::string_view rtf, int defaultCodePage = 949);

// True when `text` starts with "{\rtf", any (or no) version number and a
// backslash, in any letter case ("{\rtf1\ansi", "{\rtf\ansi"): the test by
// which the RTF view and the command-line tool tell RTF from plain text.
bool LooksLikeRtf(std::string_view text);

}  // namespace ravolin::rtf
