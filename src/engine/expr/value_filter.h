// The xBase expression that keeps (or leaves out) the records whose field
// holds the same value as one record's: what "filter on this value" writes
// into the filter box, so the user sees the expression and can edit it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace xbase {

class Table;

// The expression, in the table's code page, that is true exactly for the
// live records whose field `field` (0-based) equals the value it holds in
// record `recno`; `exclude` gives its negation. Text compares without its
// trailing blanks, numbers by value, dates by their digits, a blank value by
// EMPTY(). nullopt for fields no expression can compare (memos, blobs,
// nullable fields holding null, date-times, variable-length fields) and for
// text that holds all three string delimiters.
std::optional<std::string> ValueFilterExpression(const Table& table, uint32_t recno, int field,
                                                 bool exclude);

// `current` (may be empty) and `added` joined with .AND., each kept whole.
std::string AndExpressions(const std::string& current, const std::string& added);

}  // namespace xbase
