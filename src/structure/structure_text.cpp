/*
 * Builds and reads the structure text. Listing pads "NAME," to the name column in FieldLineBody,
 * adds a tag marker in the open-table form, and ends every line with CR LF. Reading goes
 * SplitLines, NormaliseLine, IsFieldLine and then SplitFieldLine for each line, collected by
 * PlanFromText. LineBreakAt is the one rule for CR LF, lone CR and lone LF, so SplitLines,
 * CountLines and NormaliseLineBreaks agree on where lines end.
 */
#include "structure/structure_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/strings.h"

namespace ravolin::structure {

namespace {

std::string FieldLineBody(std::string_view name, const ListedField& field) {
  // For example, name "AGE", type "N", width 3 and decimals 0 give "AGE," plus ten blanks, then
  // "N,3,0".
  std::string line = PadRight(std::string(name) + ",", kNameColumnWidth, ' ');
  line += field.type;
  line += ',';
  line += std::to_string(field.width);
  line += ',';
  line += std::to_string(field.decimals);
  return line;
}

// Length of the line break starting at `i`, or 0 when text[i] is none.
size_t LineBreakAt(std::string_view text, size_t i) {
  // A CR followed by LF is one two-byte break; callers must pass an i inside text.
  if (text[i] == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
  return text[i] == '\n' ? 1 : 0;
}

}  // namespace

std::string OpenTableLine(const ListedField& field, const std::vector<std::string>& tagNames,
                          int codePage) {
  const std::string upper = AsciiUpper(field.name, codePage);
  // Tag names are compared byte for byte with the upper-cased name, so they must be upper-cased in
  // the same code page.
  const bool tagged = std::find(tagNames.begin(), tagNames.end(), upper) != tagNames.end();
  return (tagged ? "*" : " ") + FieldLineBody(upper, field);
}

std::string BorrowedLine(const ListedField& field) { return FieldLineBody(field.name, field); }

std::string ListOpenTable(const std::vector<ListedField>& fields,
                          const std::vector<std::string>& tagNames, int codePage) {
  std::string text;
  for (const ListedField& f : fields) text += OpenTableLine(f, tagNames, codePage) + "\r\n";
  return text;
}

std::string ListBorrowed(const std::vector<ListedField>& fields) {
  std::string text;
  for (const ListedField& f : fields) text += BorrowedLine(f) + "\r\n";
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    // For example, "A\r\nB\n" gives "A" and "B", and "\r\n\r\n" gives two empty lines; a trailing
    // break adds no empty line because start then equals the size.
    if (size_t br = LineBreakAt(text, i)) {
      lines.emplace_back(text.substr(start, i - start));
      i += br;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

int CountLines(std::string_view text) {
  size_t count = 0;
  size_t i = 0;
  bool open = false;  // bytes seen since the last line break
  while (i < text.size()) {
    if (size_t br = LineBreakAt(text, i)) {
      ++count;
      open = false;
      i += br;
    } else {
      open = true;
      ++i;
    }
  }
  // A text that ends without a break still has an open last line, counted here: "A\r\n" has 1 line
  // and "A\r\nB" has 2.
  if (open) ++count;
  return count > static_cast<size_t>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(count);
}

std::string NormaliseLineBreaks(std::string_view text) {
  std::string out;
  // The extra reservation leaves room for lone CRs or LFs that grow to two bytes; the string still
  // grows if more is needed.
  out.reserve(text.size() + text.size() / 16);
  size_t i = 0;
  while (i < text.size()) {
    if (size_t br = LineBreakAt(text, i)) {
      out += "\r\n";
      i += br;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string NormaliseLine(std::string_view line, int codePage) {
  // The order matters: blanks go before ",<TAB>" is looked for, so ", <TAB>"
  // also becomes ","; and ",," is collapsed last, in one pass.
  std::string s = AsciiUpper(line, codePage);
  s = ReplaceStr(s, "*", "");
  s = ReplaceStr(s, " ", "");
  s = ReplaceStr(s, ",\t", ",");
  // For example, "name , c\t20" reaches this step as "NAME,C\t20" and leaves it as "NAME,C,20".
  s = ReplaceStr(s, "\t", ",");
  s = ReplaceStr(s, ",,", ",");
  return s;
}

bool IsFieldLine(std::string_view normalised) {
  // For example, "A,C,1" has 5 bytes and is skipped, while "AB,C,10" has 7 and is accepted.
  return normalised.find(',') != std::string_view::npos &&
         normalised.size() >= kShortestFieldLine;
}

bool LineAsksForMemo(std::string_view normalised) {
  // For example, a type M in the last item, as in "X,M", does not match, because there is no comma
  // after it.
  return normalised.find(",M,") != std::string_view::npos;
}

int IntegerOr(std::string_view item, int fallback) {
  if (item.empty()) return fallback;
  std::string_view digits = item;
  // std::from_chars rejects a leading '+', so one is stripped here; "+", "++5" and "+-5" still
  // give the fallback.
  if (digits.front() == '+') {  // from_chars takes "-" only
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return fallback;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Trailing bytes or a value outside int give the fallback: "12X" and "99999999999" both do.
  if (ec != std::errc() || end != digits.data() + digits.size()) return fallback;
  return value;
}

FieldDefinition SplitFieldLine(std::string_view line) {
  // Takes the text before the next "," and removes it with that comma; with
  // no comma left, the item is empty and nothing is removed.
  auto nextItem = [&line]() -> std::string_view {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return {};
    std::string_view item = line.substr(0, comma);
    line.remove_prefix(comma + 1);
    return item;
  };

  FieldDefinition def;
  def.name = std::string(nextItem());
  def.type = std::string(nextItem());
  // For example, "NAME,C,20" leaves "20" with no comma, giving width 20. In "ACTIVE,L" the type is
  // empty and "L" remains, so it takes the path below: the width item is empty (width 10) and "L"
  // is not an integer (decimals 0).
  if (line.find(',') == std::string_view::npos && !def.type.empty()) {
    // Exactly three items: the last one is the width.
    def.width = IntegerOr(line, kDefaultWidth);
    def.decimals = 0;
    return def;
  }
  def.width = IntegerOr(nextItem(), kDefaultWidth);
  def.decimals = IntegerOr(line, 0);
  return def;
}

CreationPlan PlanFromText(std::string_view text, int codePage) {
  CreationPlan plan;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = NormaliseLine(raw, codePage);
    // needsMemo is tested on the same normalised line that yields the field, so a skipped line
    // never sets it.
    if (!IsFieldLine(line)) continue;
    if (LineAsksForMemo(line)) plan.needsMemo = true;
    plan.fields.push_back(SplitFieldLine(line));
  }
  return plan;
}

bool PathNamesTable(std::string_view path) {
  // ASCII lower-casing only; the bytes of other characters never match.
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find(".dbf") != std::string::npos;
}

}  // namespace ravolin::structure
