/*
 * Turns one field of a raw record into a key whose bytes are equal exactly when the values are,
 * and turns such keys back into text. ReadValueKey chooses a branch by the field's storage. Text
 * is trimmed, and numbers become eight order-keeping bytes through NumberKey. Dates keep their
 * digits, date-times pack the day and the milliseconds big-endian, and logicals collapse to T or
 * F. KeyNumber undoes NumberKey, which lets ShownValue and KeyLiteralText print numbers with the
 * field's decimals, and ShownValue rebuilds a date-time's stored bytes to reuse the record
 * formatter.
 */
#include "engine/table/value_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/base/calendar.h"
#include "engine/table/field_values.h"

namespace xbase {
namespace {

// Appends the four bytes of v most significant first, so that keys built from such values compare
// with memcmp in the numeric order of v.
void PutBe32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(char(uint8_t(v >> (8 * i))));
}

uint32_t GetBe32(const char* p) {
  uint32_t v = 0;
  // The inverse of PutBe32: four bytes, most significant first.
  for (int i = 0; i < 4; ++i) v = (v << 8) | uint8_t(p[i]);
  return v;
}

// Reads the little-endian form that date-time fields are stored in. The cast to int32_t turns a
// set top bit into a negative value, which ReadValueKey's range checks then reject.
int32_t LoadLe32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                 (uint32_t(p[3]) << 24));
}

void NumberKey(double d, std::string& key) {
  if (d == 0) d = 0;  // -0 and 0 are one value
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Positives get the sign bit set, so they sort above every negative; negatives are inverted
  // whole, so a larger magnitude sorts lower. For example, 1.0 (0x3FF0000000000000) becomes
  // 0xBFF0000000000000, -1.0 (0xBFF0000000000000) becomes 0x400FFFFFFFFFFFFF, and 0 becomes
  // 0x8000000000000000, which lies between them.
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  key.clear();
  PutBe32(key, uint32_t(bits >> 32));
  PutBe32(key, uint32_t(bits));
}

// An optional sign, digits and at most one point, at least one digit.
bool PlainNumberText(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone sign or point, such as "-" or ".", has no digit and is refused.
  return digit;
}

// Fixed notation with `decimals` digits, or the shortest that reads back as
// the same number when those digits would merge it with another.
std::string NumberText(double d, int decimals) {
  char buf[400];
  // The text with exactly `decimals` digits is kept only if it reads back as d. For 0.125 with 2
  // decimals, neither "0.12" nor "0.13" reads back as 0.125, so the shortest fixed form "0.125" is
  // used instead.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) {
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    if (back == d) return std::string(buf, r.ptr);
  }
  r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  // If even the shortest form fails to convert, the result is the empty string.
  return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

// The decimals a number is shown with: none for integers, four for currency, and the field's own
// count otherwise.
int ShownDecimals(const FieldDescriptor& fd) {
  switch (fd.storage) {
    case Storage::Integer: return 0;
    case Storage::Currency: return 4;
    default: return fd.decimals;
  }
}

}  // namespace

// Text and VarText fall through to the Text return below the switch, as does any storage value the
// switch does not list.
ValueKind ValueKindOf(const FieldDescriptor& fd) {
  switch (fd.storage) {
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double: return ValueKind::Number;
    case Storage::Date: return ValueKind::Date;
    case Storage::DateTime: return ValueKind::DateTime;
    case Storage::Logical: return ValueKind::Logical;
    case Storage::MemoPointer: return ValueKind::Memo;
    case Storage::Text:
    case Storage::VarText: break;
  }
  return ValueKind::Text;
}

ReadOutcome ReadValueKey(const uint8_t* record, const FieldDescriptor& fd,
                         const RecordLayout& layout, std::string& key, double& number) {
  key.clear();
  // The null flag is read only when the field has a null bit. A null field is Blank before its
  // bytes are looked at, with `key` left empty.
  if (fd.nullBit >= 0 && FieldIsNull(record, fd, layout)) return ReadOutcome::Blank;
  const uint8_t* p = record + fd.offset;
  switch (fd.storage) {
    case Storage::Text:
    case Storage::VarText: {
      if (fd.storage == Storage::Text) {
        // Fixed text is the field's full width of stored bytes; VarText is appended through
        // AppendFieldTextSlow with the record's layout.
        key.assign(reinterpret_cast<const char*>(p), fd.width);
      } else {
        AppendFieldTextSlow(key, record, fd, layout);
      }
      while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.pop_back();
      // Only trailing spaces and NULs go, leading ones stay. A value made only of them is Blank,
      // so an all-space field and an empty one are the same value.
      return key.empty() ? ReadOutcome::Blank : ReadOutcome::Value;
    }
    case Storage::Numeric: {
      // Text such as " -12.50" is trimmed, checked as plain number text, and parsed. "1e5" and
      // "***" are Invalid, not Blank.
      std::string_view t = TrimmedField(record, fd);
      if (t.empty()) return ReadOutcome::Blank;
      if (!PlainNumberText(t)) return ReadOutcome::Invalid;
      // from_chars does not accept a leading '+', so it is dropped first; a leading '-' is parsed
      // as part of the number.
      if (t.front() == '+') t.remove_prefix(1);
      auto r = std::from_chars(t.data(), t.data() + t.size(), number);
      // Also Invalid when parsing stops before the end or the value is out of a double's range.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return ReadOutcome::Invalid;
      NumberKey(number, key);
      return ReadOutcome::Value;
    }
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double: {
      number = FieldNumber(record, fd, layout, nullptr);
      // A NaN or an infinity gives Invalid, so no number key ever holds one.
      if (!std::isfinite(number)) return ReadOutcome::Invalid;
      NumberKey(number, key);
      return ReadOutcome::Value;
    }
    case Storage::Date: {
      bool blank = true, digits = true;
      for (int i = 0; i < 8; ++i) {
        // All eight bytes are checked. The field is Blank when each one is a space, '0' or NUL, so
        // "00000000" is the empty date, and it counts as digits only when each one is a digit.
        blank = blank && (p[i] == ' ' || p[i] == '0' || p[i] == '\0');
        digits = digits && p[i] >= '0' && p[i] <= '9';
      }
      if (blank) return ReadOutcome::Blank;
      if (!digits || fd.width != 8) return ReadOutcome::Invalid;
      const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
      const int m = (p[4] - '0') * 10 + (p[5] - '0');
      const int d = (p[6] - '0') * 10 + (p[7] - '0');
      // The digits are read as year, month and day. The key is those same eight digits, which sort
      // with memcmp as the dates do.
      if (!IsValidDate(y, m, d)) return ReadOutcome::Invalid;
      key.assign(reinterpret_cast<const char*>(p), 8);
      return ReadOutcome::Value;
    }
    case Storage::DateTime: {
      const int32_t day = LoadLe32(p);
      const int32_t ms = LoadLe32(p + 4);
      // All-zero bytes and eight spaces both mean an empty date-time.
      if (day == 0 && ms == 0) return ReadOutcome::Blank;
      if (std::memcmp(p, "        ", 8) == 0) return ReadOutcome::Blank;
      int y, m, d;
      JulianToDate(day, &y, &m, &d);
      // The date is worked out first because the year check needs it. A day at or below zero,
      // milliseconds outside 0..86399999 or a year outside 1..9999 is Invalid.
      if (day <= 0 || ms < 0 || ms >= 86400000 || y < 1 || y > 9999) return ReadOutcome::Invalid;
      // The day comes before the milliseconds, so memcmp orders by day and then by time of day.
      // Both are non-negative here, so the unsigned casts keep their order.
      PutBe32(key, uint32_t(day));
      PutBe32(key, uint32_t(ms));
      return ReadOutcome::Value;
    }
    case Storage::Logical:
      switch (p[0]) {
        // Several letters map to one key, so 'Y' and 'T' are counted as the same value.
        case 'T': case 't': case 'Y': case 'y': key = "T"; return ReadOutcome::Value;
        case 'F': case 'f': case 'N': case 'n': key = "F"; return ReadOutcome::Value;
        case ' ': case '?': case '\0': return ReadOutcome::Blank;
        default: return ReadOutcome::Invalid;
      }
    case Storage::MemoPointer: break;
  }
  // Memo pointers give Blank with an empty key; their emptiness is read elsewhere.
  return ReadOutcome::Blank;
}

double KeyNumber(std::string_view key) {
  // A key of any length other than eight gives 0.
  if (key.size() != 8) return 0;
  uint64_t bits = (uint64_t{GetBe32(key.data())} << 32) | GetBe32(key.data() + 4);
  // Undoes NumberKey. A set top bit marks a positive value and is cleared; otherwise every bit is
  // inverted back, so 0x400FFFFFFFFFFFFF returns to -1.0.
  bits = (bits >> 63) ? bits & ~(uint64_t{1} << 63) : ~bits;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string ShownValue(const FieldDescriptor& fd, std::string_view key) {
  switch (ValueKindOf(fd)) {
    case ValueKind::Number:
      return NumberText(KeyNumber(key), ShownDecimals(fd));
    case ValueKind::Date:
      // A date key of the wrong length is returned unchanged; eight digits become yyyy.mm.dd.
      if (key.size() != 8) return std::string(key);
      return std::string(key.substr(0, 4)) + "." + std::string(key.substr(4, 2)) + "." +
             std::string(key.substr(6, 2));
    case ValueKind::DateTime: {
      if (key.size() != 8) return {};
      // Back to the stored little-endian form, shown as the grid shows it.
      uint8_t stored[8];
      for (int half = 0; half < 2; ++half) {
        const uint32_t v = GetBe32(key.data() + 4 * half);
        // Each big-endian half is written back least significant byte first, the layout that
        // ReadValueKey read with LoadLe32.
        for (int i = 0; i < 4; ++i) stored[4 * half + i] = uint8_t(v >> (8 * i));
      }
      // A copy of the descriptor pointed at offset 0 with no null bit, so the formatter reads the
      // eight rebuilt bytes as the whole record and never looks for a null flag through the empty
      // RecordLayout.
      FieldDescriptor at = fd;
      at.offset = 0;
      at.nullBit = -1;
      std::string out;
      AppendFieldTextSlow(out, stored, at, RecordLayout());
      return out;
    }
    default:
      // Text, logical and memo keys are shown as their own bytes.
      return std::string(key);
  }
}

std::string KeyLiteralText(const FieldDescriptor& fd, std::string_view key) {
  switch (ValueKindOf(fd)) {
    case ValueKind::Number: return NumberText(KeyNumber(key), ShownDecimals(fd));
    // A date-time has no literal here, so it gives the empty string. Dates, unlike in ShownValue,
    // stay as their eight digits.
    case ValueKind::DateTime: return {};
    default: return std::string(key);
  }
}

}  // namespace xbase
