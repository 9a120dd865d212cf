/*
 * Turns the bytes of one field in one record into shown text, numbers, date digits or logical
 * values. The public reads first consult the field's _NullFlags bit through FieldIsNull where the
 * field has one, then switch on the field's Storage. Binary storages go through the little-endian
 * loaders below, and text storages go through TrimmedField. Nothing keeps state between calls, so
 * the functions only need the record's bytes to stay alive while they run.
 */
#include "engine/table/field_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/strings.h"

namespace xbase {

namespace {

// The bytes are assembled into an unsigned value and then cast, so the sign comes from bit 31 of
// byte 3: FF FF FF FF gives -1 and 01 00 00 00 gives 1.
int32_t LoadI32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

int64_t LoadI64(const uint8_t* p) {
  uint64_t v = 0;
  // Walking from byte 7 down makes p[7] the most significant byte, the same byte order as LoadI32.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

double LoadDouble(const uint8_t* p) {
  uint64_t v = static_cast<uint64_t>(LoadI64(p));
  double d;
  // memcpy carries the 64-bit pattern into the double as it is, with no conversion of value.
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// Writes exactly two digits, the last two of v: 7 gives "07" and 1234 % 100 gives "34". Callers
// split a year as y / 100 and y % 100, so year 1234 is written "12" then "34".
void Append2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  // 24 bytes hold any int64, whose longest text is 20 characters with the sign.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

bool AllDigits(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// Stored date digits that make a date. Writers that have no date store 8
// blanks, and some store 00000000 instead: both are the empty date.
bool IsStoredDate(const uint8_t* p) {
  return AllDigits(p, 8) && std::memcmp(p, "00000000", 8) != 0;
}

// Stored length of a V/Q value: the whole width, or the last byte when the
// field's length bit says the value is shorter.
size_t VarLength(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout) {
  size_t n = fd.width;
  if (fd.lengthBit >= 0 && layout.nullFlagsOffset >= 0) {
    const uint8_t* flags = record + layout.nullFlagsOffset;
    // Flag bits count from bit 0 of the first _NullFlags byte, so lengthBit 10 tests bit 2 of byte
    // 1.
    if (flags[fd.lengthBit / 8] & (1u << (fd.lengthBit % 8))) {
      size_t stored = record[fd.offset + fd.width - 1];
      // When the bit is set, the last byte holds the length, and that byte can never count itself.
      // With width 10, a stored 3 gives 3 and a stored 12 gives 9.
      n = stored < fd.width ? stored : fd.width - 1u;
    }
  }
  return n;
}

}  // namespace

bool FieldIsNull(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout) {
  // A field without a null bit, or any field of a table without _NullFlags, is never NULL.
  if (fd.nullBit < 0 || layout.nullFlagsOffset < 0) return false;
  return (record[layout.nullFlagsOffset + fd.nullBit / 8] & (1u << (fd.nullBit % 8))) != 0;
}

std::string_view TrimmedField(const uint8_t* record, const FieldDescriptor& fd) {
  const char* p = reinterpret_cast<const char*>(record + fd.offset);
  size_t b = 0, e = fd.width;
  while (b < e && p[b] == ' ') ++b;
  e = b + ravolin::LengthWithoutTrailingBlanks(p + b, e - b);
  return {p + b, e - b};
}

void AppendFixed(std::string& out, double value, int decimals) {
  char buf[64];
  // to_chars fails here only for lack of room, for example 1e300 with any decimals needs more than
  // 64 characters. The fallback then writes 17 significant digits in %g form.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) {
    out.append(buf, r.ptr);
  } else {
    int n = std::snprintf(buf, sizeof buf, "%.*g", 17, value);
    out.append(buf, static_cast<size_t>(n));
  }
}

void AppendFieldTextSlow(std::string& out, const uint8_t* record, const FieldDescriptor& fd,
                         const RecordLayout& layout) {
  // Testing nullBit first skips the flag lookup for most fields; a NULL value appends nothing.
  if (fd.nullBit >= 0 && FieldIsNull(record, fd, layout)) return;
  const uint8_t* p = record + fd.offset;
  switch (fd.storage) {
    case Storage::Text:
    case Storage::MemoPointer:  // callers decode memos; raw bytes otherwise
      out.append(reinterpret_cast<const char*>(p), fd.width);
      return;
    case Storage::VarText:
      out.append(reinterpret_cast<const char*>(p), VarLength(record, fd, layout));
      return;
    case Storage::Numeric:
      out.append(TrimmedField(record, fd));
      return;
    case Storage::Date:
      // Eight blanks fail AllDigits and reach TrimmedField, which is empty for them, so both empty
      // forms append nothing. Stored yyyymmdd digits become yyyy.mm.dd.
      if (std::memcmp(p, "00000000", 8) == 0) return;  // the empty date
      if (AllDigits(p, 8)) {
        const char shown[10] = {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2]),
                                static_cast<char>(p[3]), '.', static_cast<char>(p[4]), static_cast<char>(p[5]),
                                '.', static_cast<char>(p[6]), static_cast<char>(p[7])};
        out.append(shown, 10);
      } else {
        std::string_view t = TrimmedField(record, fd);
        if (!t.empty()) out.append(t);  // damaged: show what is there
      }
      return;
    case Storage::Logical: {
      int v = FieldLogical(record, fd);
      if (v >= 0) out.push_back(v ? 'T' : 'F');
      return;
    }
    case Storage::Integer:
      AppendInt(out, LoadI32(p));
      return;
    case Storage::Currency: {
      int64_t v = LoadI64(p);
      // The magnitude is negated in unsigned arithmetic, so the smallest int64 does not overflow.
      // A stored -12345 gives mag 12345, then "1", ".", and frac 2345 as "23" "45": "-1.2345".
      uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      if (v < 0) out.push_back('-');
      AppendInt(out, static_cast<int64_t>(mag / 10000));
      out.push_back('.');
      int frac = static_cast<int>(mag % 10000);
      Append2(out, frac / 100);
      Append2(out, frac % 100);
      return;
    }
    case Storage::Double: {
      double v = LoadDouble(p);
      // With no decimals, or for infinity and NaN, to_chars without a format writes the shortest
      // text that reads back as the same double.
      if (fd.decimals > 0 && std::isfinite(v)) {
        AppendFixed(out, v, fd.decimals);
      } else {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
      }
      return;
    }
    case Storage::DateTime: {
      int32_t jd = LoadI32(p);
      int32_t ms = LoadI32(p + 4);
      // A Julian day of 0 or below is the blank date-time. A year outside 0..9999 would not fit
      // four digits, so it appends nothing either.
      if (jd <= 0) return;  // blank date-time
      int y, m, d;
      JulianToDate(jd, &y, &m, &d);
      if (y < 0 || y > 9999) return;
      Append2(out, y / 100);
      Append2(out, y % 100);
      out.push_back('.');
      Append2(out, m);
      out.push_back('.');
      Append2(out, d);
      // Milliseconds outside one day count as midnight, and the rest round to the nearest second:
      // 45296700 gives 45297 s, which is 12:34:57. 86399500 would round to 86400 and is held at
      // 86399 (23:59:59), so the day does not roll over.
      if (ms < 0 || ms >= 86400000) ms = 0;
      int secs = (ms + 500) / 1000;
      if (secs >= 86400) secs = 86399;
      out.push_back(' ');
      Append2(out, secs / 3600);
      out.push_back(':');
      Append2(out, secs / 60 % 60);
      out.push_back(':');
      Append2(out, secs % 60);
      return;
    }
  }
}

double FieldNumber(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout,
                   bool* isNull) {
  // isNull may be null; setNull writes only when the caller passed a flag.
  auto setNull = [&](bool v) {
    if (isNull) *isNull = v;
  };
  if (FieldIsNull(record, fd, layout)) {
    setNull(true);
    return 0;
  }
  const uint8_t* p = record + fd.offset;
  switch (fd.storage) {
    // The binary storages have no blank form: any stored bytes give a number.
    case Storage::Integer:
      setNull(false);
      return LoadI32(p);
    case Storage::Currency:
      setNull(false);
      return static_cast<double>(LoadI64(p)) / 10000.0;
    case Storage::Double:
      setNull(false);
      return LoadDouble(p);
    default: {
      std::string_view t = TrimmedField(record, fd);
      // from_chars takes no leading '+', so it is dropped first. Only the error code is tested, so
      // digits followed by other characters ("12abc") read as 12, while blank text or text that is
      // not a number reads as NULL with 0.
      if (!t.empty() && t.front() == '+') t.remove_prefix(1);
      double v = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (t.empty() || r.ec != std::errc()) {
        setNull(true);
        return 0;
      }
      setNull(false);
      return v;
    }
  }
}

// A D field gives its 8 stored digits as they are, but only when IsStoredDate accepts them. A T
// field gives the day of its Julian day number as yyyymmdd, with the time dropped. Any other
// storage gives "".
std::string FieldDate(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout) {
  if (FieldIsNull(record, fd, layout)) return {};
  const uint8_t* p = record + fd.offset;
  if (fd.storage == Storage::Date) {
    if (!IsStoredDate(p)) return {};
    return std::string(reinterpret_cast<const char*>(p), 8);
  }
  if (fd.storage == Storage::DateTime) {
    int32_t jd = LoadI32(p);
    if (jd <= 0) return {};
    int y, m, d;
    JulianToDate(jd, &y, &m, &d);
    if (y < 0 || y > 9999) return {};
    std::string out;
    Append2(out, y / 100);
    Append2(out, y % 100);
    Append2(out, m);
    Append2(out, d);
    return out;
  }
  return {};
}

// Only the first stored byte is read; neither the null bit nor the field's storage is consulted,
// so the caller chooses which fields to ask.
int FieldLogical(const uint8_t* record, const FieldDescriptor& fd) {
  switch (record[fd.offset]) {
    case 'T': case 't': case 'Y': case 'y': return 1;
    case 'F': case 'f': case 'N': case 'n': return 0;
    default: return -1;
  }
}

}  // namespace xbase
