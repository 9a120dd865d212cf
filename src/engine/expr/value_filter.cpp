/*
 * Builds the xBase expression text that matches one field value, to be shown and edited as a
 * filter. Keep reads a record's field into a value key, ValueKeyExpression turns the key into a
 * comparison suited to the field's storage, and BlankExpression covers blank values.
 * AnyOfExpressions and AndExpressions join such texts, and nullopt throughout means no expression
 * can be written.
 */
#include "engine/expr/value_filter.h"

#include <span>

#include "engine/table/field_values.h"
#include "engine/table/table.h"
#include "engine/table/value_keys.h"

namespace xbase {
namespace {

// `text` as an xBase string literal: the first delimiter it does not hold.
std::optional<std::string> Literal(const std::string& text) {
  // Delimiters are tried in the order ", ', [ ]. Text holding a double quote but no single quote
  // becomes '...'; only text holding ", ' and ] gives nullopt.
  if (text.find('"') == std::string::npos) return '"' + text + '"';
  if (text.find('\'') == std::string::npos) return '\'' + text + '\'';
  if (text.find(']') == std::string::npos) return '[' + text + ']';
  return std::nullopt;
}

// Strips trailing blanks and NULs but only leading blanks. AndExpressions uses it to treat an
// all-blank current filter as none.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

// A blank value: EMPTY(), except where xBase reads a blank as a value
// (a blank number is 0, an unknown logical false).
std::optional<std::string> BlankExpression(const FieldDescriptor& fd) {
  switch (fd.storage) {
    case Storage::Text:
    case Storage::Date: return "EMPTY(" + fd.name + ")";
    case Storage::Numeric: return fd.name + " = 0";
    case Storage::Logical: return ".NOT. " + fd.name;
    default: return std::nullopt;
  }
}

// Memos are refused before the record is read, and an unreadable field value gives nullopt.
std::optional<std::string> Keep(const Table& table, uint32_t recno, int field) {
  const FieldDescriptor& fd = table.field(field);
  std::string key;
  double number = 0;
  if (fd.isMemo()) return std::nullopt;
  switch (ReadValueKey(table.recordBytes(recno).data(), fd, table.layout(), key, number)) {
    case ReadOutcome::Value: return ValueKeyExpression(fd, key);
    case ReadOutcome::Blank:
      // A blank that is actually null gives nullopt instead of a blank test.
      if (FieldIsNull(table.recordBytes(recno).data(), fd, table.layout())) return std::nullopt;
      return BlankExpression(fd);
    case ReadOutcome::Invalid: break;  // no literal says what the bytes hold
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ValueFilterExpression(const Table& table, uint32_t recno, int field,
                                                 bool exclude) {
  // field is 0-based and recno 1-based, so recno 0 and anything past recordCount are refused.
  if (field < 0 || field >= table.fieldCount() || recno == 0 || recno > table.recordCount())
    return std::nullopt;
  std::optional<std::string> keep = Keep(table, recno, field);
  if (!keep || !exclude) return keep;
  // The parentheses keep the whole kept expression under the .NOT..
  return ".NOT. (" + *keep + ")";
}

std::optional<std::string> ValueKeyExpression(const FieldDescriptor& fd, std::string_view key) {
  if (key.empty()) return BlankExpression(fd);
  const std::string& name = fd.name;
  const std::string literal = KeyLiteralText(fd, key);
  switch (fd.storage) {
    case Storage::Text: {
      const std::optional<std::string> quoted = Literal(literal);
      if (!quoted) return std::nullopt;
      // TRIM on the field and the exact == comparison make a stored value padded with blanks match
      // the trimmed key.
      return "TRIM(" + name + ") == " + *quoted;
    }
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency: return name + " = " + literal;
    case Storage::Date: return "DTOS(" + name + ") == \"" + literal + "\"";
    // A key of "T" gives the bare field name; any other key gives its negation.
    case Storage::Logical: return literal == "T" ? name : ".NOT. " + name;
    default: return std::nullopt;
  }
}

bool CanFilterByValue(const FieldDescriptor& fd) {
  switch (fd.storage) {
    case Storage::Text:
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Date:
    case Storage::Logical: return true;
    default: return false;
  }
}

// A single part stays bare and no parts give "". For example, A = 1 and B = 2 give (A = 1) .OR. (B
// = 2).
std::string AnyOfExpressions(const std::vector<std::string>& parts) {
  if (parts.size() == 1) return parts.front();
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += " .OR. ";
    out += "(" + part + ")";
  }
  return out;
}

std::string AndExpressions(const std::string& current, const std::string& added) {
  // With current X = 1 and added Y = 2 this gives (X = 1) .AND. (Y = 2).
  if (Trim(current).empty()) return added;
  return "(" + current + ") .AND. (" + added + ")";
}

}  // namespace xbase
