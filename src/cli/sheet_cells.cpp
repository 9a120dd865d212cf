// Date formats and serial dates of workbook cells (sheet_cells.h).
#include "cli/sheet_cells.h"

#include <cstdio>

#include "engine/base/calendar.h"

namespace cli {

bool IsDateFormat(int id, const std::map<int, std::string>& custom) {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return true;
  const auto it = custom.find(id);
  if (it == custom.end()) return false;
  bool quoted = false;
  for (size_t i = 0; i < it->second.size(); ++i) {
    const char c = it->second[i];
    if (c == '"') quoted = !quoted;
    if (c == '[') {  // colours and conditions, not date parts
      i = it->second.find(']', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (!quoted && (c == 'y' || c == 'Y' || c == 'd' || c == 'D')) return true;
  }
  return false;
}

std::string SerialDate(double serial, bool date1904) {
  // Far outside any calendar a sheet can show: no date to give.
  if (!(serial > -1e7 && serial < 1e7)) return "";
  const int64_t day = static_cast<int64_t>(serial);
  // Serial 1 is 1 January 1900; the format counts a 29 February 1900 that
  // never was (serial 60), so from 1 March 1900 on serial 0 is 30 December 1899.
  const int64_t jd = date1904 ? xbase::DateToJulian(1904, 1, 1) + day : xbase::DateToJulian(1899, 12, day >= 61 ? 30 : 31) + day;
  int y, m, d;
  xbase::JulianToDate(jd, &y, &m, &d);
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, d);
  return b;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    out += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  } else {
    out += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
            static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
}

}  // namespace cli
