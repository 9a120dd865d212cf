// Field value conversion between types and sizes (value_conversion.h).
#include "engine/rewrite/value_conversion.h"

#include <cstring>

#include "common/char_boundary.h"
#include "common/strings.h"
#include "engine/base/calendar.h"

namespace xbase {

namespace {

std::string_view Trim(std::string_view s) { return ravolin::TrimLeftBlanks(ravolin::TrimRightBlanks(s)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Used together with to.isMemo(), so a target must pass both tests before its value goes to
// memoContent.
bool IsMemoType(char t) { return t == 'M' || t == 'B' || t == 'G' || t == 'P'; }

// Only ASCII a-z change; every other byte, including non-ASCII bytes, is returned as it is.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The plain types a value can be carried between as text.
bool IsTextual(const FieldDescriptor& f) {
  switch (f.storage) {
    case Storage::Text:
    case Storage::Numeric:
    case Storage::Date:
    case Storage::Logical:
    case Storage::VarText:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The checks run in order, and the first match decides. An identical descriptor returns "" (a byte
// copy); a blob source may go only into a memo target; a memo target other than M accepts only a
// blob; a non-textual target is refused; any memo or textual source, or any target stored as text,
// is accepted.
std::string ConversionRefusal(const FieldDescriptor& from, const FieldDescriptor& to) {
  if (from.type == to.type && from.width == to.width && from.decimals == to.decimals &&
      from.storage == to.storage)
    return "";
  const bool fromMemo = from.isMemo();
  const bool toMemo = to.isMemo();
  const bool fromBlob = fromMemo && from.type != 'M';
  const std::string what = from.name + " (" + std::string(1, from.type) + ") cannot become a " +
                           std::string(1, to.type) + " field";
  if (fromBlob) return toMemo ? "" : what + ": its contents are binary and are kept only in a blob field";
  if (toMemo) return to.type == 'M' ? "" : what + ": only a memo or blob field can become a blob field";
  if (!IsTextual(to)) return what + ": " + std::string(1, to.type) + " fields are kept only as they are";
  if (fromMemo || IsTextual(from) || to.storage == Storage::Text) return "";
  // I, Y, T and doubles: as text into C; into N/F as a number.
  if (to.storage == Storage::Numeric &&
      (from.storage == Storage::Integer || from.storage == Storage::Currency || from.storage == Storage::Double))
    return "";
  // Apart from DateTime into Date, the remaining pairs are refused, for example DateTime into
  // Numeric.
  if (to.storage == Storage::Date && from.storage == Storage::DateTime) return "";
  return what;
}

bool FormatDecimal(std::string_view text, int width, int decimals, std::string* out, bool* rounded) {
  text = Trim(text);
  *rounded = false;
  size_t i = 0;
  bool negative = false;
  // A '+' is accepted but never written back.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, frac;
  while (i < text.size() && IsDigit(text[i])) whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) frac += text[i++];
  }
  // Trailing text such as an exponent or a comma fails, and so does a bare "." or "-".
  if (i != text.size() || (whole.empty() && frac.empty())) return false;
  // Round half away from zero on the digits themselves: no binary fraction
  // comes between the stored text and the new one.
  const size_t keep = static_cast<size_t>(decimals);
  bool carry = false;
  if (frac.size() > keep) {
    for (size_t k = keep; k < frac.size(); ++k) *rounded |= frac[k] != '0';
    // Only the first dropped digit decides the carry, and the sign is added afterwards, so
    // rounding goes half away from zero: "12.345" at 2 decimals becomes "12.35".
    carry = frac[keep] >= '5';
    frac.resize(keep);
  }
  frac.append(keep - frac.size(), '0');
  std::string digits = whole + frac;
  // This happens only for ".5" with 0 decimals: digits "" becomes "0", and the carry then makes it
  // "1".
  if (digits.empty()) digits = "0";
  for (size_t k = digits.size(); carry && k-- > 0;) {
    if (digits[k] == '9') {
      digits[k] = '0';
    } else {
      ++digits[k];
      carry = false;
    }
  }
  // The carry can run past the first digit: "99.96" at 1 decimal gives "999" plus a carry, so
  // "1000", which is written as "100.0".
  if (carry) digits.insert(digits.begin(), '1');
  std::string intPart = digits.substr(0, digits.size() - keep);
  const std::string fracPart = digits.substr(digits.size() - keep);
  const size_t lead = intPart.find_first_not_of('0');
  intPart = lead == std::string::npos ? "0" : intPart.substr(lead);
  // A value that rounds to zero loses its minus sign: "-0.004" at 2 decimals gives "0.00".
  bool zero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
  std::string s = (negative && !zero ? "-" : "") + intPart + (keep ? "." + fracPart : "");
  // The width counts the sign and the point. A number too wide fails instead of being cut.
  if (s.size() > static_cast<size_t>(width)) return false;
  *out = std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
  return true;
}

std::string ParseDateText(std::string_view text) {
  text = Trim(text);
  std::string digits;
  // Eight characters, or ten with the same separator at positions 4 and 7; the loop below rejects
  // any non-digit left over.
  if (text.size() == 8) {
    digits = std::string(text);
  } else if (text.size() == 10 && text[4] == text[7] && (text[4] == '.' || text[4] == '-' || text[4] == '/')) {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) + std::string(text.substr(8, 2));
  } else {
    return "";
  }
  for (char c : digits)
    if (!IsDigit(c)) return "";
  // The digits were all checked, so stoi cannot throw here.
  const int y = std::stoi(digits.substr(0, 4)), m = std::stoi(digits.substr(4, 2)), d = std::stoi(digits.substr(6, 2));
  return IsValidDate(y, m, d) ? digits : "";
}

ValueLoss WriteConverted(std::string_view text, const FieldDescriptor& to, std::span<uint8_t> out,
                         std::string* memoContent, int codePage) {
  // The target's bytes are not blanked here; the caller writes the memo pointer into them.
  if (IsMemoType(to.type) && to.isMemo()) {
    *memoContent = std::string(text);
    return ValueLoss::None;
  }
  // Blanking first means that a blank or NotConverted value leaves the field all spaces.
  std::memset(out.data(), ' ', out.size());
  switch (to.storage) {
    case Storage::Numeric: {
      if (Trim(text).empty()) return ValueLoss::None;
      std::string s;
      bool rounded = false;
      if (!FormatDecimal(text, to.width, to.decimals, &s, &rounded)) return ValueLoss::NotConverted;
      std::memcpy(out.data(), s.data(), s.size());
      return rounded ? ValueLoss::Rounded : ValueLoss::None;
    }
    case Storage::Date: {
      if (Trim(text).empty()) return ValueLoss::None;
      const std::string d = ParseDateText(text);
      if (d.empty()) return ValueLoss::NotConverted;
      std::memcpy(out.data(), d.data(), 8);
      return ValueLoss::None;
    }
    case Storage::Logical: {
      std::string s(Trim(text));
      // The dots are removed only when they stand at both ends: ".T." gives "T", but ".T" fails.
      if (s.size() >= 2 && s.front() == '.' && s.back() == '.') s = s.substr(1, s.size() - 2);
      for (char& c : s) c = Upper(c);
      if (s.empty() || s == "?") return ValueLoss::None;
      if (s == "T" || s == "Y" || s == "TRUE" || s == "YES") out[0] = 'T';
      else if (s == "F" || s == "N" || s == "FALSE" || s == "NO") out[0] = 'F';
      else return ValueLoss::NotConverted;
      return ValueLoss::None;
    }
    // Text, VarText and any other storage end here. Trailing blanks are dropped before the cut, so
    // losing only blanks does not count as Cut.
    default: {
      const std::string_view whole = ravolin::TrimRightBlanks(text);
      const std::string_view kept = ravolin::CutAtCharBoundary(whole, out.size(), codePage);
      std::memcpy(out.data(), kept.data(), kept.size());
      return kept.size() < whole.size() ? ValueLoss::Cut : ValueLoss::None;
    }
  }
}

}  // namespace xbase
