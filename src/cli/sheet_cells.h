// What the workbook readers (.xlsx and .xls) share about cells: which number
// formats show dates, a serial day number as a date, and the error they
// throw for a workbook they cannot read.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace cli {

// A workbook that cannot be read; the message says what is wrong but not
// which file (the caller adds the path).
class SheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when number format `id` shows a date: one of the built-in date and
// time formats, or a format of `custom` (by id) with a year or day part
// outside quotes and brackets.
bool IsDateFormat(int id, const std::map<int, std::string>& custom);

// A serial day number as "YYYY-MM-DD": days since 30 December 1899 (the
// 1900 system, which counts a 29 February 1900 that never was), or since
// 1 January 1904 when `date1904`.
std::string SerialDate(double serial, bool date1904 = false);

// Appends the code point `cp` to `out` as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace cli
