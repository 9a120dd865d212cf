#include "engine/expr/value_filter.h"

#include <span>

#include "engine/table/field_values.h"
#include "engine/table/table.h"

namespace xbase {
namespace {

// `text` as an xBase string literal: the first delimiter it does not hold.
std::optional<std::string> Literal(const std::string& text) {
  if (text.find('"') == std::string::npos) return '"' + text + '"';
  if (text.find('\'') == std::string::npos) return '\'' + text + '\'';
  if (text.find(']') == std::string::npos) return '[' + text + ']';
  return std::nullopt;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Trim(std::string s) {
  s = TrimRight(std::move(s));
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

std::optional<std::string> Keep(const Table& table, uint32_t recno, int field) {
  const FieldDescriptor& fd = table.field(field);
  const std::span<const uint8_t> record = table.recordBytes(recno);
  if (FieldIsNull(record.data(), fd, table.layout())) return std::nullopt;
  const std::string& name = fd.name;
  const std::string empty = "EMPTY(" + name + ")";
  switch (fd.storage) {
    case Storage::Text: {
      const std::string value = TrimRight(table.asString(recno, field));
      if (value.empty()) return empty;
      const std::optional<std::string> literal = Literal(value);
      if (!literal) return std::nullopt;
      return "TRIM(" + name + ") == " + *literal;
    }
    case Storage::Numeric: {
      // A blank number reads as 0, as everywhere in xBase.
      const std::string value = Trim(table.asString(recno, field));
      if (value.empty()) return name + " = 0";
      return name + " = " + value;
    }
    case Storage::Integer:
    case Storage::Currency:
      return name + " = " + Trim(table.asString(recno, field));
    case Storage::Date: {
      const std::string digits = table.asDate(recno, field);
      if (digits.empty()) return empty;
      return "DTOS(" + name + ") == \"" + digits + "\"";
    }
    case Storage::Logical: {
      // An unknown value reads as false.
      return table.asLogical(recno, field) == 1 ? name : ".NOT. " + name;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ValueFilterExpression(const Table& table, uint32_t recno, int field,
                                                 bool exclude) {
  if (field < 0 || field >= table.fieldCount() || recno == 0 || recno > table.recordCount())
    return std::nullopt;
  std::optional<std::string> keep = Keep(table, recno, field);
  if (!keep || !exclude) return keep;
  return ".NOT. (" + *keep + ")";
}

std::string AndExpressions(const std::string& current, const std::string& added) {
  if (Trim(current).empty()) return added;
  return "(" + current + ") .AND. (" + added + ")";
}

}  // namespace xbase
