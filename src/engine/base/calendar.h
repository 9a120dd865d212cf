// The calendar shared by the expression language and the field decoders:
// Julian day numbers <-> proleptic Gregorian dates, years 1-9999.
//
// Date (D) fields store yyyymmdd digits; date-time (T) fields store a Julian
// day number; expression dates are Julian day numbers with 0 for the empty
// date, which sorts before every real date.
#pragma once

#include <cstdint>
#include <ctime>

namespace xbase {

// True for a real date of the years 1-9999.
bool IsValidDate(int year, int month, int day);

// The Julian day number of a date, unchecked (any year, month 1-12).
int64_t DateToJulian(int year, int month, int day);
// The date of a Julian day number (Fliegel & Van Flandern).
void JulianToDate(int64_t jd, int* year, int* month, int* day);

// The expression language's day numbers: the Julian day number of a real
// date, 0 for anything else (the empty date).
int32_t DayNumber(int year, int month, int day);
// The date of a day number; 0 (or less) gives year, month and day 0.
void DateOfDayNumber(int32_t days, int* year, int* month, int* day);

// Today's date from the system clock (local time).
int32_t Today();
// The local time of the system clock now (localtime_r; localtime_s on Windows).
std::tm LocalNow();

}  // namespace xbase
