/*
 * Converts between calendar dates and Julian day numbers with integer formulas, and reads the
 * local clock; DayNumber and DateOfDayNumber wrap the raw conversions so that invalid dates and
 * non-positive numbers map to the empty date 0.
 */
#include "engine/base/calendar.h"

#include <ctime>

namespace xbase {

bool IsValidDate(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int dim = days[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
  return d <= dim;
}

int64_t DateToJulian(int y, int m, int d) {
  // a is 1 for January and February, so the year counts from March and the leap day falls at its
  // end; 2000-03-01 gives a=0, yy=6800, mm=0 and 2451605.
  int64_t a = (14 - m) / 12;
  int64_t yy = y + 4800 - a;
  int64_t mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void JulianToDate(int64_t jd, int* year, int* month, int* day) {
  int64_t l = jd + 68569;
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  *day = static_cast<int>(l - 2447 * j / 80);
  l = j / 11;
  *month = static_cast<int>(j + 2 - 12 * l);
  *year = static_cast<int>(100 * (n - 49) + i + l);
}

int32_t DayNumber(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return 0;
  return static_cast<int32_t>(DateToJulian(year, month, day));
}

void DateOfDayNumber(int32_t days, int* year, int* month, int* day) {
  if (days <= 0) {
    *year = *month = *day = 0;
    return;
  }
  JulianToDate(days, year, month, day);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local;
}

int32_t Today() {
  const std::tm local = LocalNow();
  // tm_year counts from 1900 and tm_mon from 0.
  return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace xbase
