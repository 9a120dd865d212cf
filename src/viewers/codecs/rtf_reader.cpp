#include "viewers/codecs/rtf_reader.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "common/codepage.h"
#include "common/codepage_decoder.h"
#include "common/char_boundary.h"
#include "common/utf8.h"
#include "viewers/codecs/rtf_lists.h"
#include "viewers/codecs/rtf_words.h"

namespace ravolin::rtf {

namespace {

// RTF syntax in brief: '{' and '}' open and close a group, which saves and
// restores the formatting state. '\' starts a control word (letters, an
// optional signed number, and one optional blank that belongs to the word) or
// a control symbol ('\' and one non-letter). Everything else is text; CR and
// LF in the source mean nothing. "\'hh" is one byte of text in hexadecimal.

// Deeper nesting than this is still counted (so the braces stay balanced) but
// shares the state of the deepest saved group: no document needs it, and it
// keeps a stream of '{' from eating memory.
constexpr size_t kMaxDepth = 256;
// Control words are at most 32 letters; parameters are clamped to this.
constexpr size_t kMaxWordLength = 32;
constexpr long kMaxParameter = 1L << 24;
// Font and colour tables beyond these sizes are not real documents; the
// extra entries are dropped so that looking fonts up stays cheap.
constexpr size_t kMaxFonts = 1024;
constexpr size_t kMaxColors = 4096;

// ---- Decoding code-page bytes to UTF-8 ------------------------------------------
// The shared table-driven decoder of each code page met in the document; a
// document switches fonts thousands of times, so the lookup is by code page
// and the tables are built once per process.
class Decoder {
 public:
  // Appends `bytes` (in `codePage`) to `out` as UTF-8; what does not convert
  // becomes U+FFFD.
  void append(std::string_view bytes, int codePage, std::string& out) {
    if (!decoder_ || codePage != codePage_) {
      decoder_ = &CodePageDecoder::shared(codePage);
      codePage_ = codePage;
    }
    out.append(decoder_->convert(bytes, scratch_));
  }

 private:
  const CodePageDecoder* decoder_ = nullptr;  // of codePage_, the last one met
  int codePage_ = 0;
  std::string scratch_;
};

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// True when `rest` starts with the control word \`word` (not a longer word).
bool StartsWithWord(std::string_view rest, std::string_view word) {
  if (rest.size() < word.size() + 1 || rest[0] != '\\' || rest.substr(1, word.size()) != word) return false;
  return rest.size() == word.size() + 1 || !IsAsciiLetter(static_cast<unsigned char>(rest[word.size() + 1]));
}

enum class Destination : uint8_t {
  Text, FontTable, ColorTable, Skip,
  PnDefinition,                // {\*\pn ...}: the paragraph's list words
  PnTextBefore, PnTextAfter,   // {\pntxtb ...}, {\pntxta ...} inside it
  ListLabel,                   // {\pntext ...} or {\listtext ...}: a ready-made label
  ListTable, ListLevel, ListLevelText, ListOverrideTable,
};

struct State {
  CharFormat chars;
  ParagraphFormat para;
  bool inTable = false;   // \intbl
  int fontCodePage = 0;   // code page of the current font; 0 = document's
  int unicodeSkip = 1;    // \uc
  Destination dest = Destination::Text;
  ListFormat list;        // \pn / \ls words of the paragraph
};

class Reader {
 public:
  Reader(std::string_view in, const ReadOptions& options)
      : in_(in), keepFormats_(options.keepFormats) {
    doc_.codePage = options.defaultCodePage;
    stack_.reserve(16);
    stack_.push_back(State{});
  }

  Document run() {
    size_t i = 0;
    const size_t n = in_.size();
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(in_[i]);
      if (c == '{') {
        openGroup();
        ++i;
      } else if (c == '}') {
        closeGroup();
        ++i;
      } else if (c == '\\') {
        i = controlAt(i);
      } else if (c == '\r' || c == '\n') {
        ++i;
      } else {
        i = textAt(i);
      }
      if (state().dest == Destination::Skip) i = skipGroup(i);
    }
    finish();
    return std::move(doc_);
  }

 private:
  State& state() { return stack_.back(); }

  int codePage() const {
    const State& s = stack_.back();
    return s.fontCodePage ? s.fontCodePage : doc_.codePage;
  }

  void openGroup() {
    ucPending_ = 0;
    freshGroup_ = true;
    if (stack_.size() < kMaxDepth) stack_.push_back(stack_.back());
    else ++overflowDepth_;
  }

  void closeGroup() {
    if (overflowDepth_ > 0) {
      --overflowDepth_;
      return;
    }
    if (stack_.size() <= 1) return;  // a '}' without partner: ignored
    Destination was = stack_.back().dest;
    if (was == Destination::FontTable) endFontEntry();
    const ListFormat inner = stack_.back().list;
    stack_.pop_back();
    ucPending_ = 0;
    endListGroup(was, inner);
  }

  // What a group of list words leaves behind when it closes.
  void endListGroup(Destination was, const ListFormat& inner) {
    ListFormat& outer = stack_.back().list;
    switch (was) {
      case Destination::PnDefinition:
        if (stack_.back().dest != Destination::PnDefinition) {
          outer.pnStyle = inner.pnStyle;
          outer.pnStart = inner.pnStart;
          outer.pnBefore = inner.pnBefore;
          outer.pnAfter = inner.pnAfter;
        }
        break;
      case Destination::PnTextBefore:
      case Destination::PnTextAfter: {
        std::string text;
        decoder_.append(captured_, doc_.codePage, text);
        (was == Destination::PnTextBefore ? outer.pnBefore : outer.pnAfter) = text;
        captured_.clear();
        break;
      }
      case Destination::ListLevelText:
        // A length byte, then the text; the rest (up to ';') is padding.
        if (!captured_.empty()) {
          const size_t length = static_cast<unsigned char>(captured_[0]);
          std::string text;
          decoder_.append(std::string_view(captured_).substr(1, length), doc_.codePage, text);
          level_.text = std::move(text);
        }
        captured_.clear();
        break;
      case Destination::ListLevel:
        if (stack_.back().dest == Destination::ListTable) numbering_.addLevel(level_);
        break;
      default:
        break;
    }
  }

  // Skips the rest of the current group (the reader is inside it, just after
  // its opening) up to and including its closing brace, or to the end.
  size_t skipGroup(size_t i) {
    const size_t n = in_.size();
    size_t depth = 0;
    while (i < n) {
      char c = in_[i];
      if (c == '\\') {
        if (i + 1 < n && (in_[i + 1] == '\\' || in_[i + 1] == '{' || in_[i + 1] == '}')) {
          i += 2;
          continue;
        }
        // \binN: N raw bytes follow that may contain anything.
        if (in_.substr(i + 1, 3) == "bin") {
          size_t j = i + 4;
          long count = 0;
          while (j < n && IsDigit(static_cast<unsigned char>(in_[j])) && count < kMaxParameter)
            count = count * 10 + (in_[j++] - '0');
          if (j < n && in_[j] == ' ') ++j;
          i = j + std::min(static_cast<size_t>(count), n - j);
          continue;
        }
        ++i;
      } else if (c == '{') {
        ++depth;
        ++i;
      } else if (c == '}') {
        ++i;
        if (depth == 0) {
          closeGroup();
          return i;
        }
        --depth;
      } else {
        ++i;
      }
    }
    return i;
  }

  // ---- Text ---------------------------------------------------------------
  // Reads plain text from `i` up to the next brace, backslash or line break.
  size_t textAt(size_t i) {
    freshGroup_ = false;
    const size_t n = in_.size();
    const int cp = codePage();
    const bool doubleByte = IsLeadByte(cp, 0x81) || IsLeadByte(cp, 0xE0);
    size_t start = i;
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(in_[i]);
      if (c == '\\' || c == '{' || c == '}' || c < 0x20) break;
      if (doubleByte && c >= 0x80 && IsLeadByte(cp, c) && i + 1 < n &&
          static_cast<unsigned char>(in_[i + 1]) >= 0x40) {
        i += 2;  // a raw double-byte character; its second byte may be '\'
        continue;
      }
      ++i;
    }
    if (i == start) {
      // A tab character stands for \tab; other control characters mean
      // nothing (CR, LF and braces were handled by run()).
      if (in_[i] == '\t') symbol("\t");
      return i + 1;
    }
    textBytes(in_.substr(start, i - start));
    return i;
  }

  // Bytes of text in the current code page.
  void textBytes(std::string_view bytes) {
    State& s = state();
    if (s.dest == Destination::FontTable) {
      fontBytes(bytes);
      return;
    }
    if (s.dest == Destination::ColorTable) {
      for (char c : bytes)
        if (c == ';') endColorEntry();
      return;
    }
    if (s.dest == Destination::PnTextBefore || s.dest == Destination::PnTextAfter ||
        s.dest == Destination::ListLevelText) {
      captured_.append(bytes);
      return;
    }
    if (s.dest == Destination::ListLabel) {
      listLabel_.append(bytes);
      return;
    }
    if (s.dest != Destination::Text) return;
    if (ucPending_ > 0) {
      size_t drop = std::min(static_cast<size_t>(ucPending_), bytes.size());
      ucPending_ -= static_cast<int>(drop);
      bytes.remove_prefix(drop);
      if (bytes.empty()) return;
    }
    beginText();
    int cp = codePage();
    if (!pendingBytes_.empty() && cp != pendingCodePage_) flushBytes();
    pendingCodePage_ = cp;
    pendingBytes_.append(bytes);
  }

  // UTF-8 text that needs no decoding (symbols, \uN).
  void symbol(std::string_view utf8) {
    if (state().dest != Destination::Text) return;
    beginText();
    flushBytes();
    runText_.append(utf8);
  }

  void unicodeChar(long value) {
    if (state().dest != Destination::Text) return;
    // Writers give code units above 32767 as negative numbers.
    if (value < 0) value += 65536;
    uint32_t u = value >= 0 && value <= 0xFFFF ? static_cast<uint32_t>(value) : 0xFFFD;
    ucPending_ = state().unicodeSkip;
    std::string utf8;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (highSurrogate_) AppendUtf8(0xFFFD, utf8);
      highSurrogate_ = u;
      if (!utf8.empty()) symbol(utf8);
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF && highSurrogate_) {
      AppendUtf8(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (u - 0xDC00), utf8);
      highSurrogate_ = 0;
    } else {
      if (highSurrogate_) AppendUtf8(0xFFFD, utf8);
      highSurrogate_ = 0;
      AppendUtf8(u, utf8);
    }
    symbol(utf8);
  }

  // Text is about to be added: start a new run when the format changed.
  // A double-byte character whose two escapes straddle the change stays
  // whole and goes to the new run.
  void beginText() {
    if (!labelDone_) emitLabel();
    if (!keepFormats_) return;
    const CharFormat& f = state().chars;
    if (f == runFormat_) return;
    std::string carry = takeDanglingLeadByte();
    endRun();
    runFormat_ = f;
    pendingBytes_ = std::move(carry);
  }

  // Removes and returns the last pending byte when it is the first half of
  // a double-byte character.
  std::string takeDanglingLeadByte() {
    if (pendingBytes_.empty()) return {};
    const size_t whole = WholeCharsLength(pendingBytes_, CharSteps(pendingCodePage_));
    std::string carry = pendingBytes_.substr(whole);
    pendingBytes_.resize(whole);
    return carry;
  }

  // The label of a numbered paragraph, before its first text: made from
  // its list words when it has them, else the label the document gives.
  void emitLabel() {
    labelDone_ = true;
    const ListFormat& list = state().list;
    std::string label = list.numbered() ? numbering_.label(list) : std::string();
    if (label.empty() && !listLabel_.empty()) {
      decoder_.append(listLabel_, doc_.codePage, label);
      while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
    }
    if (!label.empty()) symbol(label + "\t");
  }

  void flushBytes() {
    if (pendingBytes_.empty()) return;
    decoder_.append(pendingBytes_, pendingCodePage_, runText_);
    pendingBytes_.clear();
  }

  void endRun() {
    flushBytes();
    if (runText_.empty()) return;
    auto& runs = paragraph_.runs;
    if (!runs.empty() && runs.back().format == runFormat_) {
      runs.back().text.append(runText_);
    } else {
      runs.push_back(Run{runText_, keepFormats_ ? runFormat_ : CharFormat{}});
    }
    runText_.clear();
  }

  // ---- Paragraphs and tables ------------------------------------------------
  void endParagraph() {
    if (state().dest != Destination::Text) return;
    if (!labelDone_ && (state().list.numbered() || !listLabel_.empty())) emitLabel();
    if (!state().list.numbered()) numbering_.plainParagraph();
    labelDone_ = false;
    listLabel_.clear();
    endRun();
    highSurrogate_ = 0;
    paragraph_.format = keepFormats_ ? state().para : ParagraphFormat{};
    if (state().inTable) {
      cell_.paragraphs.push_back(std::move(paragraph_));
    } else {
      endRow(false);
      tableOpen_ = false;
      Block b;
      b.paragraph = std::move(paragraph_);
      doc_.blocks.push_back(std::move(b));
    }
    paragraph_ = Paragraph{};
  }

  void endCell() {
    endRun();
    paragraph_.format = keepFormats_ ? state().para : ParagraphFormat{};
    if (!paragraph_.runs.empty() || cell_.paragraphs.empty())
      cell_.paragraphs.push_back(std::move(paragraph_));
    paragraph_ = Paragraph{};
    row_.cells.push_back(std::move(cell_));
    cell_ = TableCell{};
  }

  // Ends the current row; `explicitRow` for \row, false when text outside
  // the table ends a row that was never closed.
  void endRow(bool explicitRow) {
    if (explicitRow) {
      endRun();
      if (!paragraph_.runs.empty() || !cell_.paragraphs.empty()) endCell();
    } else if (!cell_.paragraphs.empty()) {
      row_.cells.push_back(std::move(cell_));
      cell_ = TableCell{};
    }
    if (row_.cells.empty()) return;
    row_.cellRightEdges = cellEdges_;
    if (!tableOpen_) {
      Block b;
      b.kind = Block::Kind::Table;
      doc_.blocks.push_back(std::move(b));
      tableOpen_ = true;
    }
    doc_.blocks.back().table.rows.push_back(std::move(row_));
    row_ = TableRow{};
  }

  void finish() {
    endRun();
    if (!paragraph_.runs.empty()) {
      if (state().inTable) endCell();
      else endParagraph();
    }
    endRow(false);
  }

  // ---- Font and colour tables --------------------------------------------------
  void fontBytes(std::string_view bytes) {
    for (char c : bytes) {
      if (c == ';') endFontEntry();
      else if (fontEntryOpen_) fontName_.push_back(c);
    }
  }

  void beginFontEntry(long number) {
    endFontEntry();
    if (doc_.fonts.size() >= kMaxFonts) return;
    fontEntryOpen_ = true;
    Font f;
    f.number = static_cast<int>(number);
    doc_.fonts.push_back(f);
  }

  void endFontEntry() {
    if (!fontEntryOpen_) return;
    fontEntryOpen_ = false;
    Font& f = doc_.fonts.back();
    int cp = f.codePage ? f.codePage : doc_.codePage;
    size_t end = fontName_.size();
    while (end > 0 && fontName_[end - 1] == ' ') --end;
    decoder_.append(std::string_view(fontName_).substr(0, end), cp, f.name);
    fontName_.clear();
    if (f.number == defaultFont_) applyDefaultFont();
  }

  void endColorEntry() {
    if (doc_.colors.size() < kMaxColors) doc_.colors.push_back(color_);
    color_ = Color{};
  }

  int fontIndex(long number) const {
    for (size_t k = 0; k < doc_.fonts.size(); ++k)
      if (doc_.fonts[k].number == number) return static_cast<int>(k);
    return -1;
  }

  void selectFont(long number) {
    State& s = state();
    s.chars.font = fontIndex(number);
    s.fontCodePage = s.chars.font >= 0 ? doc_.fonts[static_cast<size_t>(s.chars.font)].codePage : 0;
  }

  // The document's default font (\deffN) is the font of text that names none.
  void applyDefaultFont() {
    if (defaultFont_ < 0) return;
    for (State& s : stack_) {
      if (s.chars.font < 0 && s.dest == Destination::Text) {
        s.chars.font = fontIndex(defaultFont_);
        if (s.chars.font >= 0)
          s.fontCodePage = doc_.fonts[static_cast<size_t>(s.chars.font)].codePage;
      }
    }
  }

  // ---- Control words -----------------------------------------------------------
  // `i` is at a backslash; returns the position after the control.
  size_t controlAt(size_t i) {
    const size_t n = in_.size();
    if (i + 1 >= n) return n;  // a lone backslash at the end
    unsigned char c = static_cast<unsigned char>(in_[i + 1]);
    const bool fresh = freshGroup_;
    freshGroup_ = false;
    if (c == '*') freshGroup_ = fresh;  // {\*\word: the word still opens the group
    if (!IsAsciiLetter(c)) return controlSymbol(i + 1);

    size_t j = i + 1;
    while (j < n && IsAsciiLetter(static_cast<unsigned char>(in_[j]))) ++j;
    std::string_view word = in_.substr(i + 1, std::min(j - (i + 1), kMaxWordLength));
    bool hasParam = false;
    long param = 0;
    bool negative = false;
    if (j < n && in_[j] == '-' && j + 1 < n && IsDigit(static_cast<unsigned char>(in_[j + 1]))) {
      negative = true;
      ++j;
    }
    while (j < n && IsDigit(static_cast<unsigned char>(in_[j]))) {
      hasParam = true;
      if (param < kMaxParameter) param = param * 10 + (in_[j] - '0');
      ++j;
    }
    if (param > kMaxParameter) param = kMaxParameter;
    if (negative) param = -param;
    if (j < n && in_[j] == ' ') ++j;

    if (word == "bin") {
      // Binary data: never text; skipped whole.
      size_t count = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
      return j + std::min(count, n - j);
    }
    if (ucPending_ > 0 && state().dest == Destination::Text && word != "u") {
      // A control word in a \u fallback counts as one fallback character.
      --ucPending_;
      return j;
    }
    controlWord(word, hasParam, param, fresh);
    return j;
  }

  size_t controlSymbol(size_t k) {
    const size_t n = in_.size();
    char c = in_[k];
    switch (c) {
      case '\'': {
        // A run of escapes (two per Korean character) is taken in one go;
        // `k` is at an apostrophe throughout.
        char bytes[64];
        size_t count = 0;
        while (k + 2 < n) {
          int hi = HexValue(static_cast<unsigned char>(in_[k + 1]));
          int lo = HexValue(static_cast<unsigned char>(in_[k + 2]));
          if (hi < 0 || lo < 0) break;
          bytes[count++] = static_cast<char>(hi * 16 + lo);
          k += 3;
          if (count == sizeof bytes || k + 1 >= n || in_[k] != '\\' || in_[k + 1] != '\'') {
            textBytes(std::string_view(bytes, count));
            return k;
          }
          ++k;
        }
        // A damaged escape: dropped, what follows is read as usual.
        if (count) textBytes(std::string_view(bytes, count));
        return k + 1;
      }
      case '\\': case '{': case '}':
        textBytes(in_.substr(k, 1));
        return k + 1;
      case '*':
        // Optional destinations are skipped, except the list words this
        // reader numbers paragraphs by.
        if (!StartsWithWord(in_.substr(k + 1), "pn") && !StartsWithWord(in_.substr(k + 1), "listtable") &&
            !StartsWithWord(in_.substr(k + 1), "listoverridetable"))
          state().dest = Destination::Skip;
        return k + 1;
      case '~': symbol("\xC2\xA0"); return k + 1;          // no-break space
      case '_': symbol("\xE2\x80\x91"); return k + 1;      // no-break hyphen
      case '-': return k + 1;                              // optional hyphen
      case '\r': case '\n': endParagraph(); return k + 1;  // same as \par
      case '\t': symbol("\t"); return k + 1;
      default: return k + 1;  // \: \| and unknown symbols
    }
  }

  void controlWord(std::string_view w, bool hasParam, long p, bool atGroupStart) {
    State& s = state();
    const bool on = !hasParam || p != 0;
    const int v = static_cast<int>(p);

    // Destinations first: they decide what the rest of the group is.
    if (w == "fonttbl") { s.dest = Destination::FontTable; return; }
    if (listWord(w, hasParam, v, atGroupStart)) return;
    if (w == "colortbl") {
      s.dest = Destination::ColorTable;
      color_ = Color{};
      return;
    }
    // A destination word opens its group; looking only there keeps the
    // list out of the way of the many formatting words.
    if (atGroupStart && IsSkippedDestination(w)) { s.dest = Destination::Skip; return; }

    if (s.dest == Destination::FontTable) {
      if (w == "f") beginFontEntry(p);
      else if (w == "fcharset" && fontEntryOpen_) {
        int cp = CodePageOfCharset(p);
        if (cp && !doc_.fonts.back().codePage) doc_.fonts.back().codePage = cp;
      } else if (w == "cpg" && fontEntryOpen_ && p > 0) {
        doc_.fonts.back().codePage = v;
      }
      return;
    }
    if (s.dest == Destination::ColorTable) {
      int c = std::clamp(v, 0, 255);
      if (w == "red") { color_.r = static_cast<uint8_t>(c); color_.isAuto = false; }
      else if (w == "green") { color_.g = static_cast<uint8_t>(c); color_.isAuto = false; }
      else if (w == "blue") { color_.b = static_cast<uint8_t>(c); color_.isAuto = false; }
      return;
    }

    switch (w[0]) {
      case 'a':
        if (w == "ansicpg" && p > 0) doc_.codePage = v;
        break;
      case 'b':
        if (w == "b") s.chars.bold = on;
        else if (w == "bullet") symbol("\xE2\x80\xA2");
        break;
      case 'c':
        if (w == "cf") s.chars.color = std::max(v, 0);
        else if (w == "cb" || w == "chcbpat") s.chars.highlight = std::max(v, 0);
        else if (w == "cell") endCell();
        else if (w == "cellx") cellEdges_.push_back(v);
        break;
      case 'd':
        if (w == "deff") {
          defaultFont_ = v;
          applyDefaultFont();
        }
        break;
      case 'e':
        if (w == "emdash") symbol("\xE2\x80\x94");
        else if (w == "endash") symbol("\xE2\x80\x93");
        else if (w == "emspace") symbol("\xE2\x80\x83");
        else if (w == "enspace") symbol("\xE2\x80\x82");
        break;
      case 'f':
        if (w == "f") selectFont(p);
        else if (w == "fs") s.chars.fontSizeHalfPoints = hasParam && p > 0 ? std::min(v, 3276) : 24;
        else if (w == "fi") s.para.firstIndent = v;
        break;
      case 'h':
        if (w == "highlight") s.chars.highlight = std::max(v, 0);
        break;
      case 'i':
        if (w == "i") s.chars.italic = on;
        else if (w == "intbl") s.inTable = true;
        break;
      case 'l':
        if (w == "line") symbol("\n");
        else if (w == "li") s.para.leftIndent = v;
        else if (w == "lquote") symbol("\xE2\x80\x98");
        else if (w == "ldblquote") symbol("\xE2\x80\x9C");
        break;
      case 'n':
        if (w == "nestcell") symbol("\t");
        else if (w == "nestrow") symbol("\n");
        break;
      case 'p':
        if (w == "par") endParagraph();
        else if (w == "pard") {
          s.para = ParagraphFormat{};
          s.list = ListFormat{};
          s.inTable = false;
        } else if (w == "plain") {
          s.chars = CharFormat{};
          if (defaultFont_ >= 0) selectFont(defaultFont_);
          else s.fontCodePage = 0;
        } else if (w == "page") endParagraph();
        break;
      case 'q':
        if (w == "ql") s.para.alignment = Alignment::Left;
        else if (w == "qc") s.para.alignment = Alignment::Center;
        else if (w == "qr") s.para.alignment = Alignment::Right;
        else if (w == "qj") s.para.alignment = Alignment::Justify;
        else if (w == "qmspace") symbol("\xE2\x80\x85");
        break;
      case 'r':
        if (w == "row") endRow(true);
        else if (w == "ri") s.para.rightIndent = v;
        else if (w == "rquote") symbol("\xE2\x80\x99");
        else if (w == "rdblquote") symbol("\xE2\x80\x9D");
        break;
      case 's':
        if (w == "strike") s.chars.strike = on;
        else if (w == "striked") s.chars.strike = on;
        else if (w == "sb") s.para.spaceBefore = v;
        else if (w == "sa") s.para.spaceAfter = v;
        else if (w == "sect") endParagraph();
        break;
      case 't':
        if (w == "tab") symbol("\t");
        else if (w == "trowd") {
          cellEdges_.clear();
        }
        break;
      case 'u':
        if (w == "u" && hasParam) unicodeChar(p);
        else if (w == "uc") s.unicodeSkip = std::clamp(v, 0, 16);
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulw" ||
                 w == "ulwave" || w == "ulth" || w == "uldashd" || w == "uldashdd")
          s.chars.underline = on;
        else if (w == "ulnone") s.chars.underline = false;
        break;
      default:
        break;
    }
  }

  // Words of numbered lists; true when `w` was one.
  bool listWord(std::string_view w, bool hasParam, int v, bool atGroupStart) {
    State& s = state();
    if (atGroupStart) {
      Destination d = s.dest;
      if (w == "pn") d = Destination::PnDefinition;
      else if (w == "pntxtb") d = Destination::PnTextBefore;
      else if (w == "pntxta") d = Destination::PnTextAfter;
      else if (w == "pntext" || w == "listtext") d = Destination::ListLabel;
      else if (w == "listtable") d = Destination::ListTable;
      else if (w == "listoverridetable") d = Destination::ListOverrideTable;
      else if (w == "listlevel" && s.dest == Destination::ListTable) d = Destination::ListLevel;
      else if (w == "leveltext" && s.dest == Destination::ListLevel) d = Destination::ListLevelText;
      if (d != s.dest) {
        s.dest = d;
        if (d == Destination::ListLevel) level_ = ListLevel{};
        if (d == Destination::ListLabel) listLabel_.clear();
        captured_.clear();
        return true;
      }
    }
    switch (s.dest) {
      case Destination::ListTable:
      case Destination::ListLevel:
        if (w == "levelnfc" || w == "levelnfcn") level_.style = ListNumbering::StyleOfLevelNfc(v);
        else if (w == "levelstartat") level_.start = v;
        else if (w == "listid") numbering_.endListDefinition(v);
        return true;
      case Destination::ListOverrideTable:
        if (w == "listid") overrideListId_ = v;
        else if (w == "ls") numbering_.addOverride(v, overrideListId_);
        return true;
      case Destination::Text:
      case Destination::PnDefinition:
        break;
      default:
        return false;
    }
    return ApplyListWord(s.list, w, hasParam, v);
  }

  std::string_view in_;
  const bool keepFormats_;
  Document doc_;
  Decoder decoder_;
  std::vector<State> stack_;
  size_t overflowDepth_ = 0;
  bool freshGroup_ = false;  // nothing read yet in the newest group but line breaks

  // Text being gathered: bytes in one code page not yet decoded, then the
  // decoded text of the run, then the paragraph.
  std::string pendingBytes_;
  int pendingCodePage_ = 0;
  std::string runText_;
  CharFormat runFormat_;
  Paragraph paragraph_;
  int ucPending_ = 0;          // \u fallback characters still to skip
  ListNumbering numbering_;
  ListLevel level_;            // the \listlevel being read
  int overrideListId_ = 0;     // the \listoverride being read
  std::string captured_;       // bytes of \pntxta, \pntxtb, \leveltext
  std::string listLabel_;      // bytes of the paragraph's \pntext / \listtext
  bool labelDone_ = false;     // the paragraph's label is out (or it has none)
  uint32_t highSurrogate_ = 0;

  TableCell cell_;
  TableRow row_;
  std::vector<int> cellEdges_;
  bool tableOpen_ = false;     // the last block is a table that takes more rows

  bool fontEntryOpen_ = false;
  std::string fontName_;
  int defaultFont_ = -1;
  Color color_;
};

}  // namespace

Document ReadRtf(std::string_view rtf, const ReadOptions& options) {
  return Reader(rtf, options).run();
}

}  // namespace ravolin::rtf
