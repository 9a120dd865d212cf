// The date format of a table environment: how CTOD reads a date from text
// and DTOC writes one as text. DTOS and the {^yyyy-mm-dd} literal do not
// depend on it.
//
// Reading is lenient, as xBase's CTOD is: leading blanks are skipped, the
// three numbers may be separated by any non-digit ("2010.1.5", "2010-01-05"
// and "2010/01/05" all read in the ANSI format), and whatever follows the
// third number is ignored. Blank text, text with fewer than three numbers, a
// number too long for its place (a month or day of more than two digits, a
// year of more than four) and a date that does not exist all read as the
// empty date; reading never fails.
//
// A year written with one or two digits is taken as the year with those last
// digits from kTwoDigitYearEpoch on (SET EPOCH 1950): 50-99 are 1950-1999,
// 00-49 are 2000-2049. That reads both the old dates people still type
// ("98.01.02") and the recent ones ("10.01.01" is 2010) as they are meant.
// Three and four digits are the year as written.
#pragma once

#include <cstdint>
#include <string_view>

namespace xbase {

enum class DateFormat : uint8_t {
  Ansi,      // yyyy.mm.dd: the program's environment, the form the grid shows
  American,  // mm/dd/yyyy
};

// The first year a one- or two-digit year can mean.
inline constexpr int kTwoDigitYearEpoch = 1950;

// Length of the text DTOC writes (the century is always written).
inline constexpr size_t kDateTextLength = 10;

// CTOD: the day number (engine/base/calendar.h) of `text` in `format`; 0, the
// empty date, for blank or malformed text.
int32_t ReadDate(std::string_view text, DateFormat format);

// DTOC: `days` written in `format` into `out`, kDateTextLength bytes; the
// empty date (0) is the format's blank form ("    .  .  ", "  /  /    "),
// which ReadDate reads back as the empty date.
void WriteDate(int32_t days, DateFormat format, char (&out)[kDateTextLength]);

}  // namespace xbase
