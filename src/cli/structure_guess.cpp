// GuessStructure (structure_guess.h).
#include "cli/structure_guess.h"

#include <algorithm>
#include <set>

#include "common/codepage.h"
#include "engine/rewrite/value_conversion.h"

namespace cli {

namespace {

// Strips only spaces and tabs. All-blank input gives an empty string.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Folds ASCII only, so "yes" becomes "YES" and matches, as do ".t." and ".F.".
bool IsLogicalText(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s == "T" || s == "F" || s == "TRUE" || s == "FALSE" || s == "Y" || s == "N" || s == "YES" || s == "NO" ||
         s == ".T." || s == ".F.";
}

// Only ten-character text can count, whatever ParseDateText accepts. An empty parse result means
// no date.
bool IsDateText(const std::string& s) { return s.size() == 10 && !xbase::ParseDateText(s).empty(); }

// Digits before and after the point of a decimal number; false otherwise.
bool NumberShape(const std::string& s, size_t* whole, size_t* frac, bool* negative) {
  // "-12.50" gives negative, whole 2, frac 2. "+", "." and "1e5" fail: the first two have no
  // digit, and the last stops at 'e' before the end.
  size_t i = 0;
  *negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) *negative = s[i++] == '-';
  *whole = *frac = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++*whole;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++*frac;
  return *whole + *frac > 0 && i == s.size();
}

}  // namespace

// "order date" becomes ORDER_DATE. "2nd-qty" becomes 2ND_QTY and then F2ND_QTY, because it must
// start with a letter. Non-ASCII bytes are dropped, so a column with none of the allowed
// characters becomes FIELD3 for number 3.
std::string FieldNameFor(const std::string& column, size_t number) {
  std::string name;
  for (char c : column) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') name += c;
    else if ((c == ' ' || c == '-' || c == '.') && !name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty()) name = "FIELD" + std::to_string(number);
  if (!(name[0] >= 'A' && name[0] <= 'Z')) name = "F" + name;
  return name.substr(0, 10);
}

namespace {

// On a clash the name is cut so that the suffix still fits in 10 bytes: a taken AMOUNT_TOT becomes
// AMOUNT_T_2, then AMOUNT_T_3, and so on.
std::string FieldName(const std::string& column, size_t number, std::set<std::string>& used) {
  std::string name = FieldNameFor(column, number);
  for (int n = 2; used.count(name); ++n) {
    const std::string suffix = "_" + std::to_string(n);
    name = name.substr(0, std::min<size_t>(name.size(), 10 - suffix.size())) + suffix;
  }
  used.insert(name);
  return name;
}

}  // namespace

std::vector<ravolin::structure::FieldDefinition> GuessStructure(RowReader& source, int codePage) {
  using K = JsonValue::Kind;
  // What every column's values have shown so far.
  struct Seen {
    // Each column starts out fit for every type, and a non-empty cell can only clear flags. whole
    // starts at 1, so the narrowest numeric field is 1 wide.
    bool logical = true, date = true, number = true, any = false, negative = false;
    size_t textWidth = 1, whole = 1, frac = 0;
  };
  const std::vector<std::string>& columns = source.columns();
  std::vector<Seen> seen(columns.size());
  source.rewind();
  for (SourceRow row; source.next(row);) {
    for (size_t c = 0; c < columns.size(); ++c) {
      const JsonValue& v = row.cells[c];
      if (v.kind == K::Null) continue;
      // A Bool cell counts as "T" or "F", one byte wide. Other kinds use their trimmed text.
      const std::string text = v.kind == K::Bool ? (v.boolean ? "T" : "F") : Trim(v.text);
      if (text.empty()) continue;
      Seen& s = seen[c];
      s.any = true;
      // Width counts bytes after conversion to the table code page, not UTF-8 bytes. Strings are
      // measured untrimmed.
      s.textWidth = std::max(s.textWidth, ravolin::FromUtf8(v.kind == K::String ? v.text : text, codePage).size());
      // A logical column needs every cell to be a Bool or a string reading as logical, so a single
      // numeric 1 clears it.
      s.logical &= v.kind == K::Bool || (v.kind == K::String && IsLogicalText(text));
      s.date &= v.kind == K::String && IsDateText(text);
      size_t w = 0, f = 0;
      bool neg = false;
      // A leading zero (a postcode, an account number) is text to keep.
      const bool leadingZero = v.kind == K::String && text.size() > 1 && text[0] == '0' && text[1] != '.';
      // Once number is cleared it stays cleared. Bool cells never count as numbers.
      if (s.number && !leadingZero && NumberShape(text, &w, &f, &neg) && v.kind != K::Bool) {
        s.whole = std::max(s.whole, w);
        s.frac = std::max(s.frac, f);
        s.negative |= neg;
      } else {
        s.number = false;
      }
    }
  }
  std::vector<ravolin::structure::FieldDefinition> out;
  std::set<std::string> used;
  for (size_t c = 0; c < columns.size(); ++c) {
    const Seen& s = seen[c];
    ravolin::structure::FieldDefinition f;
    f.name = FieldName(columns[c], c + 1, used);
    // -8425.87 gives 4 whole digits, plus 2 decimals and the point, plus the sign: 8 wide with 2
    // decimals.
    const size_t numberWidth = s.whole + (s.frac ? s.frac + 1 : 0) + (s.negative ? 1 : 0);
    // The checks run in order: logical wins over date, date over number, and a number wider than
    // 20 falls to text.
    if (!s.any) f.type = "C", f.width = 1;
    else if (s.logical) f.type = "L", f.width = 1;
    else if (s.date) f.type = "D", f.width = 8;
    else if (s.number && numberWidth <= 20) f.type = "N", f.width = static_cast<int>(numberWidth), f.decimals = static_cast<int>(s.frac);
    else if (s.textWidth > 254) f.type = "M", f.width = 10;
    else f.type = "C", f.width = static_cast<int>(s.textWidth);
    out.push_back(f);
  }
  return out;
}

}  // namespace cli
