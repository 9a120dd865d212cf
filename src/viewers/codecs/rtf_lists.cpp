/*
 * Turns RTF list words into paragraph labels. ApplyListWord records old-style \pn words and
 * \ls/\ilvl into a ListFormat. The \listtable is fed level by level through addLevel, and
 * endListDefinition then files the pending levels under a list id. label numbers each paragraph
 * either from those levels, using counters keyed by (\ls, level), or from one running \pn counter,
 * and Format renders a number in a style.
 */
#include "viewers/codecs/rtf_lists.h"

namespace ravolin::rtf {

namespace {

constexpr char kBullet[] = "\xE2\x80\xA2";  // U+2022

// Subtracts the largest values greedily, so 1994 takes m, cm, xc, iv and gives mcmxciv. Upper case
// comes from shifting each lower-case letter.
std::string Roman(int n, bool upper) {
  static const std::pair<int, const char*> kParts[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& [value, letters] : kParts)
    while (n >= value) {
      out += letters;
      n -= value;
    }
  if (upper)
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// a..z, then aa..zz, as word processors count past z.
std::string Letters(int n, bool upper) {
  const char base = upper ? 'A' : 'a';
  // n must be at least 1. For n = 28, repeat is 27/26 + 1 = 2 and the letter is base + 27%26,
  // which gives "bb".
  const int repeat = (n - 1) / 26 + 1;
  return std::string(static_cast<size_t>(repeat), static_cast<char>(base + (n - 1) % 26));
}

}  // namespace

bool ApplyListWord(ListFormat& l, std::string_view w, bool hasParam, int v) {
  // Turns numbering on as decimal but keeps a style set earlier, so \pnucrm followed by \pnlvlbody
  // stays roman.
  if (w == "pnlvlbody" || (w == "pnlvl" && hasParam)) {
    if (l.pnStyle == NumberStyle::None) l.pnStyle = NumberStyle::Decimal;
  } else if (w == "pnlvlblt") l.pnStyle = NumberStyle::Bullet;
  else if (w == "pnlvlcont") l.pnStyle = NumberStyle::None;
  else if (w == "pndec") l.pnStyle = NumberStyle::Decimal;
  else if (w == "pnucltr") l.pnStyle = NumberStyle::UpperLetter;
  else if (w == "pnlcltr") l.pnStyle = NumberStyle::LowerLetter;
  else if (w == "pnucrm") l.pnStyle = NumberStyle::UpperRoman;
  else if (w == "pnlcrm") l.pnStyle = NumberStyle::LowerRoman;
  else if (w == "pnstart") l.pnStart = v;
  else if (w == "ls") l.list = v;
  else if (w == "ilvl") l.level = v;
  else return false;
  return true;
}

NumberStyle ListNumbering::StyleOfLevelNfc(int nfc) {
  switch (nfc) {
    case 1: return NumberStyle::UpperRoman;
    case 2: return NumberStyle::LowerRoman;
    case 3: return NumberStyle::UpperLetter;
    case 4: return NumberStyle::LowerLetter;
    case 23: return NumberStyle::Bullet;
    case 255: return NumberStyle::None;
    default: return NumberStyle::Decimal;  // 0 and the many East Asian forms
  }
}

std::string ListNumbering::Format(int number, NumberStyle style) {
  // Clamping to at least 1 keeps Letters, which counts from n - 1, and Roman from producing
  // nothing.
  if (number < 1) number = 1;
  if (number > 3999) number = 3999;  // past what roman numerals and letters show sensibly
  switch (style) {
    case NumberStyle::None: return {};
    case NumberStyle::Decimal: return std::to_string(number);
    case NumberStyle::UpperLetter: return Letters(number, true);
    case NumberStyle::LowerLetter: return Letters(number, false);
    case NumberStyle::UpperRoman: return Roman(number, true);
    case NumberStyle::LowerRoman: return Roman(number, false);
    case NumberStyle::Bullet: return kBullet;
  }
  return {};
}

void ListNumbering::endListDefinition(int listId) {
  // A moved-from vector has unspecified contents, so clear makes it empty for the next definition.
  // A repeated list id replaces the earlier levels.
  lists_[listId] = std::move(pendingLevels_);
  pendingLevels_.clear();
}

std::string ListNumbering::label(const ListFormat& f) {
  if (f.list > 0) {
    const auto override = overrides_.find(f.list);
    const auto list = lists_.find(override == overrides_.end() ? f.list : override->second);
    // Levels outside 0..8 are clamped, so \ilvl12 numbers as level 8.
    const int level = f.level < 0 ? 0 : (f.level > 8 ? 8 : f.level);
    // For an unknown list or a level the list does not define, the counter starts at 0 when
    // missing, so the first label is "1.".
    if (list == lists_.end() || static_cast<size_t>(level) >= list->second.size()) {
      // A list the table does not define: decimal numbers with a dot.
      return std::to_string(++counters_[{f.list, level}]) + ".";
    }
    const std::vector<ListLevel>& levels = list->second;
    auto at = counters_.find({f.list, level});
    // The first paragraph at a level starts at that level's \levelstartat, and each later one adds
    // 1 to the last number.
    const int number = at == counters_.end() ? levels[static_cast<size_t>(level)].start : at->second + 1;
    counters_[{f.list, level}] = number;
    // A deeper level starts again under a new number of this one.
    for (int deeper = level + 1; deeper <= 8; ++deeper) counters_.erase({f.list, deeper});
    if (levels[static_cast<size_t>(level)].style == NumberStyle::Bullet) return kBullet;
    if (levels[static_cast<size_t>(level)].text.empty())
      return Format(number, levels[static_cast<size_t>(level)].style) + ".";
    std::string out;
    // Bytes 0 to 8 in the level text stand for the current number of that level. With decimal
    // levels, text "\x00.\x01" and counters 3 (level 0) and 2 (level 1) give "3.2". A level with
    // no counter yet shows as 1, and bullet levels show as decimals.
    for (char c : levels[static_cast<size_t>(level)].text) {
      const auto k = static_cast<unsigned char>(c);
      if (k > 8) {
        out.push_back(c);
        continue;
      }
      const auto other = counters_.find({f.list, static_cast<int>(k)});
      const int n = other == counters_.end() ? 1 : other->second;
      const NumberStyle style = k < levels.size() ? levels[k].style : NumberStyle::Decimal;
      out += Format(n, style == NumberStyle::Bullet ? NumberStyle::Decimal : style);
    }
    return out;
  }
  if (f.pnStyle == NumberStyle::None) return {};
  // The bullet's own character is usually a Symbol-font byte that means
  // nothing in the text's code page.
  if (f.pnStyle == NumberStyle::Bullet) return kBullet;
  // The \pn counter continues only while the style is unchanged and no plain paragraph has reset
  // it to 0; otherwise it restarts at \pnstart. With \pnstart1, decimal paragraphs give 1, 2, 3,
  // and a switch to roman restarts at i.
  pnCounter_ = pnCounter_ > 0 && pnLastStyle_ == f.pnStyle ? pnCounter_ + 1 : f.pnStart;
  pnLastStyle_ = f.pnStyle;
  return f.pnBefore + Format(pnCounter_, f.pnStyle) + f.pnAfter;
}

}  // namespace ravolin::rtf
