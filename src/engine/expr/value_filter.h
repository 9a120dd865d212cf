// The xBase expression that keeps (or leaves out) the records whose field
// holds the same value as one record's: what "filter on this value" writes
// into the filter box, so the user sees the expression and can edit it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

class Table;
struct FieldDescriptor;

// The expression, in the table's code page, that is true exactly for the
// live records whose field `field` (0-based) equals the value it holds in
// record `recno`; `exclude` gives its negation. Text compares without its
// trailing blanks, numbers by value, dates by their digits, a blank value by
// EMPTY(). nullopt for fields no expression can compare (memos, blobs,
// nullable fields holding null, date-times, variable-length fields) and for
// text that holds all three string delimiters.
std::optional<std::string> ValueFilterExpression(const Table& table, uint32_t recno, int field,
                                                 bool exclude);

// The expression true for the records whose field `fd` holds the value of
// `key` (engine/table/value_keys.h); an empty key stands for the blank value.
// nullopt where ValueFilterExpression gives none.
std::optional<std::string> ValueKeyExpression(const FieldDescriptor& fd, std::string_view key);

// Whether ValueKeyExpression can compare the values of field `fd` (text,
// numbers but B doubles, dates, logicals).
bool CanFilterByValue(const FieldDescriptor& fd);

// True when any of `parts` is: joined with .OR., each in parentheses when
// there are several ("" for none).
std::string AnyOfExpressions(const std::vector<std::string>& parts);

// `current` (may be empty) and `added` joined with .AND., each kept whole.
std::string AndExpressions(const std::string& current, const std::string& added);

}  // namespace xbase
