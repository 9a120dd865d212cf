// Decoding of field bytes: the text shown for a field (AsString) and typed
// reads. Everything here works on one record's bytes and allocates nothing
// beyond the output string it appends to, so a walk over a million records
// stays cheap. Memo fields are not decoded here (their text lives in the
// memo file); see Table::memo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/calendar.h"
#include "engine/table/field.h"

namespace xbase {

// True when the VFP _NullFlags bit of the field is set.
bool FieldIsNull(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout);

// Appends the shown text of a non-memo field: C (and unknown letters) as
// stored, N/F trimmed, D yyyy.mm.dd or "" (8 blanks and 00000000 are the
// empty date), L T/F or "", I/Y/B-double/T
// formatted, V/Q up to their stored length. NULL values append nothing.
void AppendFieldTextSlow(std::string& out, const uint8_t* record, const FieldDescriptor& fd,
                         const RecordLayout& layout);
inline void AppendFieldText(std::string& out, const uint8_t* record, const FieldDescriptor& fd,
                            const RecordLayout& layout) {
  // Text and numbers without a NULL bit are most fields of most tables.
  if (fd.nullBit < 0) {
    const char* p = reinterpret_cast<const char*>(record + fd.offset);
    if (fd.storage == Storage::Text) {
      out.append(p, fd.width);
      return;
    }
    if (fd.storage == Storage::Numeric) {
      size_t b = 0, e = fd.width;
      while (b < e && p[b] == ' ') ++b;
      while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\0')) --e;
      out.append(p + b, e - b);
      return;
    }
  }
  AppendFieldTextSlow(out, record, fd, layout);
}

// The bytes a C or V field shows (trailing blanks not yet dropped): the
// record's own bytes for a character field that is not NULL, without a
// copy; else its text as AppendFieldText gives it, built in `scratch`.
inline std::string_view FieldTextBytes(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout,
                                       std::string& scratch) {
  if (fd.storage == Storage::Text && !FieldIsNull(record, fd, layout))
    return {reinterpret_cast<const char*>(record + fd.offset), fd.width};
  scratch.clear();
  AppendFieldText(scratch, record, fd, layout);
  return scratch;
}

// The stored bytes of a field, blanks trimmed on both sides.
std::string_view TrimmedField(const uint8_t* record, const FieldDescriptor& fd);

// Number of a N/F/I/Y/B-double field (and of digits in any text field);
// *isNull is set when the field is blank, NULL or not a number.
double FieldNumber(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout,
                   bool* isNull);

// Date digits yyyymmdd of a D field ("" when blank), of a T field its day.
std::string FieldDate(const uint8_t* record, const FieldDescriptor& fd, const RecordLayout& layout);

// 1 true, 0 false, -1 unknown.
int FieldLogical(const uint8_t* record, const FieldDescriptor& fd);

// Appends `value` with `decimals` digits after the point ("%.*f").
void AppendFixed(std::string& out, double value, int decimals);

}  // namespace xbase
