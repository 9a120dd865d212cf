// Numbers of numbered paragraphs in RTF, made the way word processors make
// them rather than copied from the document.
//
// Writers describe a numbered paragraph twice: by its list words (the old
// {\*\pn \pnlvlbody \pndec \pnstart1 {\pntxta .}} group, or \lsN \ilvlN
// pointing into \listtable) and by a ready-made label for readers that know
// no lists ({\pntext 1.\tab}, {\listtext 1.\tab}). Word processors number
// from the list words and ignore the label, which some writers leave at
// "0." for every paragraph; this module does the same. A paragraph with a
// label and no list words keeps its label.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravolin::rtf {

enum class NumberStyle { None, Decimal, UpperLetter, LowerLetter, UpperRoman, LowerRoman, Bullet };

// The list words in force for a paragraph (reset by \pard).
struct ListFormat {
  NumberStyle pnStyle = NumberStyle::None;  // \pndec, \pnucltr, ...; None: no \pn numbering
  int pnStart = 1;                          // \pnstart
  std::string pnBefore, pnAfter;            // \pntxtb, \pntxta, UTF-8
  int list = 0;                             // \lsN; 0: none
  int level = 0;                            // \ilvlN
  bool numbered() const { return pnStyle != NumberStyle::None || list > 0; }
};

// Applies a paragraph's list word (\pnlvlbody, \pndec, \pnstart, \ls,
// \ilvl, ...) to `format`; false when `word` is none of them.
bool ApplyListWord(ListFormat& format, std::string_view word, bool hasParam, int value);

// One level of a \listtable list.
struct ListLevel {
  NumberStyle style = NumberStyle::Decimal;  // \levelnfc
  int start = 1;                             // \levelstartat
  // \leveltext without its length byte: bytes 0-8 stand for the number of
  // that level, everything else is UTF-8 text.
  std::string text;
};

class ListNumbering {
 public:
  // \listtable: \listidN names the list whose levels were defined last.
  void addLevel(const ListLevel& level) { pendingLevels_.push_back(level); }
  void endListDefinition(int listId);
  // \listoverridetable: \lsN uses list `listId`.
  void addOverride(int ls, int listId) { overrides_[ls] = listId; }

  // The label of the next paragraph formatted by `format` ("1.", "iv)",
  // "•"), advancing the counters; "" for a paragraph that is not numbered.
  std::string label(const ListFormat& format);

  // A paragraph without list words: \pn numbering starts again after it.
  void plainParagraph() { pnCounter_ = 0; }

  static NumberStyle StyleOfLevelNfc(int nfc);
  static std::string Format(int number, NumberStyle style);

 private:
  std::vector<ListLevel> pendingLevels_;
  std::map<int, std::vector<ListLevel>> lists_;  // by \listid
  std::map<int, int> overrides_;                 // \ls -> \listid
  std::map<std::pair<int, int>, int> counters_;  // (\ls, level) -> last number
  int pnCounter_ = 0;                            // last \pn number; 0: none yet
  NumberStyle pnLastStyle_ = NumberStyle::None;
};

}  // namespace ravolin::rtf
