// Value routines of the expression language, shared by the evaluator, the
// functions and the lexer: blanks, the inexact text comparison, numbers as
// VAL reads them, dates as D fields and {^...} hold them (CTOD reads the
// table environment's date format: engine/base/date_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/char_boundary.h"

namespace xbase::expr_detail {

// Bytes of the character at `i`: 2 for a lead byte with a byte after it.
inline size_t CharLen(std::string_view s, size_t i, const ravolin::CharSteps* lead) {
  return lead->lengthAt(s, i);
}

std::string_view TrimRight(std::string_view s);
std::string_view TrimLeft(std::string_view s);

// The inexact comparison of xBase character values: bytes up to the shorter
// length; then a shorter left side is less, a longer (or equal) one equal.
int CompareText(std::string_view a, std::string_view b);

// The number at the start of `s` as VAL reads it: leading blanks, a sign,
// digits, a decimal point, digits; whatever follows is ignored; no number
// gives 0. Correctly rounded, so a field and a literal with the same digits
// give the same double.
double ParseLeadingNumber(std::string_view s);

// Half away from zero, forgiving the binary error of a scaled decimal
// (1.005 * 100 is 100.49999999999999).
double RoundAway(double x);
double Pow10(int n);

// `v` truncated toward zero and held to [-limit, limit]; NaN gives -limit.
// Every double that becomes an integer goes through here: converting a value
// outside the integer's range is undefined behaviour.
int64_t TruncClamped(double v, int64_t limit);

// The day number of yyyymmdd digits (a D field); 0 when they are not a date.
int32_t DateFromDigits(std::string_view s);
// {^yyyy-mm-dd}: the digits between the caret and the brace; *ok is false
// when they are not a date ({^} and {} are the empty date).
int32_t ParseStrictDate(std::string_view s, bool* ok);

// Appends `s` to `out` up to kMaxExpressionText bytes in all.
void AppendClamped(std::string& out, std::string_view s);

}  // namespace xbase::expr_detail
