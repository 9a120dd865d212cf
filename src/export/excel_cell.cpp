/*
 * Shared row checks and text helpers for the .xls and .xlsx writers. CheckRow runs CheckRowShape
 * and then FirstTooLongText, and a writer that knows a row's number only later can call the two
 * halves apart. ShortestDecimal turns a plain decimal text into an exact double plus the length of
 * its shortest form, the pair ExcelCell::setNumber takes. Utf16Length and Utf8ToUtf16 count and
 * convert text in the UTF-16 units that the cell limit counts.
 */
#include "export/excel_cell.h"

#include <iterator>

#include "engine/base/error.h"

namespace ravolin::excel {

namespace {

// 1048576 -> "1,048,576".
std::string Grouped(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that leaves a multiple of three digits after it: with
    // "1048576", i=1 and i=4 qualify, giving "1,048,576".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

bool ShortestDecimal(std::string_view text, double* value, size_t* length) {
  // Every power of ten up to 1e22 is an exact double.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // One pass: the digits gathered into `mantissa` as they are checked.
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // An empty text and a lone "-" are refused.
  if (p == end) return false;
  uint64_t mantissa = 0;  // wraps only past 19 digits, refused below
  size_t significant = 0;
  if (*p == '0') {  // a lone 0 before the point
    // A leading zero must end the text or be followed by the point, so "007" is refused while "0"
    // and "0.5" pass.
    if (++p != end && *p != '.') return false;
  } else {
    for (; p != end && unsigned(*p - '0') <= 9; ++p, ++significant) mantissa = mantissa * 10 + unsigned(*p - '0');
    if (significant == 0) return false;
  }
  size_t fracDigits = 0;
  const char* shortestEnd = p;
  if (p != end) {
    if (*p != '.') return false;
    const char* const point = p;
    const char* const fracStart = ++p;
    const char* lastNonZero = point;
    for (; p != end && unsigned(*p - '0') <= 9; ++p)
      if (*p != '0') lastNonZero = p;
    // Refuses any byte after the fraction's digits, and a point with no digits after it ("1.").
    if (p != end || p == fracStart) return false;
    // The zeros after the last other digit say nothing: they are dropped,
    // and the point with them when no other digit follows it.
    for (const char* q = fracStart; q <= lastNonZero; ++q) {
      // Example "0.0012": the zeros leave mantissa at 0 and are not counted, so mantissa ends at
      // 12 with 2 significant digits, and fracDigits 4 gives 12 / 1e4.
      mantissa = mantissa * 10 + unsigned(*q - '0');
      if (mantissa != 0) ++significant;  // zeros right after "0." do not count
    }
    // Example "1.50": lastNonZero is the '5', so fracDigits is 1, mantissa 15 and the length 3
    // ("1.5"). With "100.00", lastNonZero stays on the point, so fracDigits is 0 and the length
    // stops at the point ("100").
    fracDigits = lastNonZero == point ? 0 : size_t(lastNonZero - point);
    shortestEnd = lastNonZero == point ? point : lastNonZero + 1;
  }
  // Fifteen digits keep mantissa below 2^53, so it is an exact double. A fraction of 23 or more
  // digits has no exact power in the table.
  if (significant > 15 || fracDigits >= std::size(kPowers)) return false;
  const double v = double(mantissa) / kPowers[fracDigits];
  *value = negative ? -v : v;
  *length = size_t(shortestEnd - text.data());
  return true;
}

size_t CheckRowShape(std::span<const ExcelCell> cells, bool finished, uint32_t rowsWritten,
                     uint32_t maxRows, uint32_t maxColumns, std::string_view format) {
  using xbase::Error;
  using xbase::ErrorKind;
  // Built only for a refusal: this runs once a row.
  auto sheet = [&] { return "an " + std::string(format) + " worksheet holds at most "; };
  if (finished) throw Error(ErrorKind::InvalidArgument, "the workbook is already written");
  // Rows count from 0, so the row with rowsWritten equal to maxRows is the first one refused.
  if (rowsWritten >= maxRows) throw Error(ErrorKind::NotSupported, SheetRowsMessage(maxRows, format));
  size_t used = cells.size();
  // Trailing cells that write nothing are dropped before the column limit is checked, so a wide
  // row passes when every cell past the limit is empty.
  while (used > 0 && (cells[used - 1].kind == ExcelCell::Kind::Empty ||
                      (cells[used - 1].kind == ExcelCell::Kind::Text && cells[used - 1].text.empty())))
    --used;
  if (used > maxColumns) throw Error(ErrorKind::NotSupported, sheet() + Grouped(maxColumns) + " columns");
  return used;
}

size_t FirstTooLongText(std::span<const ExcelCell> cells, size_t used) {
  for (size_t i = 0; i < used; ++i) {
    // A text holds no more UTF-16 units than UTF-8 bytes: only a long one is counted.
    if (cells[i].kind == ExcelCell::Kind::Text && cells[i].text.size() > kMaxCellCharacters &&
        Utf16Length(cells[i].text) > kMaxCellCharacters)
      return i;
  }
  return used;
}

std::string SheetRowsMessage(uint32_t maxRows, std::string_view format) {
  return "an " + std::string(format) + " worksheet holds at most " + Grouped(maxRows) + " rows";
}

std::string TooLongTextMessage(uint32_t row, size_t column) {
  // The message counts rows and columns from 1.
  return "a cell holds at most 32,767 characters (row " + std::to_string(row + 1) + ", column " +
         std::to_string(column + 1) + ")";
}

size_t CheckRow(std::span<const ExcelCell> cells, bool finished, uint32_t rowsWritten,
                uint32_t maxRows, uint32_t maxColumns, std::string_view format) {
  const size_t used = CheckRowShape(cells, finished, rowsWritten, maxRows, maxColumns, format);
  if (const size_t i = FirstTooLongText(cells, used); i < used)
    throw xbase::Error(xbase::ErrorKind::NotSupported, TooLongTextMessage(rowsWritten, i));
  return used;
}

void Utf8ToUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // A continuation byte (0x80 to 0xBF) in lead position gets length 0 and is malformed. Leads
    // from 0xF5 up are refused on the next line.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    char32_t cp = len == 4 ? (c & 0x07) : len == 3 ? (c & 0x0F) : (c & 0x1F);
    bool ok = len != 0 && c < 0xF5 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if (ok) {
      static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      // Example of an overlong form: C0 80 decodes to 0, which is below the two-byte minimum 0x80.
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      // The bad lead byte and any continuation bytes right after it become a single U+FFFD.
      out.push_back(u'\uFFFD');
      ++i;
      while (i < n && (p[i] & 0xC0) == 0x80) ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Example U+1F600: minus 0x10000 this is 0xF600, giving the pair 0xD83D, 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
}

size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    // Every byte that is not a continuation byte counts one, and a four-byte lead counts one more
    // for its surrogate pair.
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0) ++n;  // a surrogate pair
  }
  return n;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  Utf8ToUtf16(utf8, out);
  return out;
}

}  // namespace ravolin::excel
