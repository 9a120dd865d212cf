#include "engine/base/date_format.h"

#include <cstdio>
#include <cstring>

#include "engine/base/calendar.h"

namespace xbase {

namespace {

// The three numbers of a date text in the order written, with their digit
// counts; false when there are fewer than three or one is empty.
struct DateNumbers {
  int value[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
};

bool SplitDate(std::string_view s, DateNumbers* out) {
  int k = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && k < 3; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      // Digits past the fifth cannot make a valid number for any place; the
      // count still grows so that the length check below refuses them.
      if (out->digits[k] < 5) out->value[k] = out->value[k] * 10 + (c - '0');
      ++out->digits[k];
    } else if (c == ' ' && k == 2 && out->digits[2] > 0) {
      break;
    } else {
      if (out->digits[k] == 0) return false;
      ++k;
    }
  }
  return out->digits[0] > 0 && out->digits[1] > 0 && out->digits[2] > 0;
}

int FullYear(int year, int digits) {
  if (digits > 2) return year;
  const int century = kTwoDigitYearEpoch / 100 * 100;
  int full = century + year;
  if (full < kTwoDigitYearEpoch) full += 100;
  return full;
}

}  // namespace

int32_t ReadDate(std::string_view text, DateFormat format) {
  DateNumbers n;
  if (!SplitDate(text, &n)) return 0;
  const int y = format == DateFormat::Ansi ? 0 : 2;
  const int m = format == DateFormat::Ansi ? 1 : 0;
  const int d = format == DateFormat::Ansi ? 2 : 1;
  if (n.digits[y] > 4 || n.digits[m] > 2 || n.digits[d] > 2) return 0;
  return DayNumber(FullYear(n.value[y], n.digits[y]), n.value[m], n.value[d]);
}

void WriteDate(int32_t days, DateFormat format, char (&out)[kDateTextLength]) {
  const bool ansi = format == DateFormat::Ansi;
  if (days <= 0) {
    std::memcpy(out, ansi ? "    .  .  " : "  /  /    ", kDateTextLength);
    return;
  }
  int y, m, d;
  DateOfDayNumber(days, &y, &m, &d);
  char tmp[32];
  if (ansi)
    std::snprintf(tmp, sizeof tmp, "%04d.%02d.%02d", y, m, d);
  else
    std::snprintf(tmp, sizeof tmp, "%02d/%02d/%04d", m, d, y);
  std::memcpy(out, tmp, kDateTextLength);
}

}  // namespace xbase
