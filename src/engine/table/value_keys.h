// A field's value as a key: bytes that are equal exactly when the values are
// equal, for the walks that count a column's values (statistics, the value
// list). Per kind of field:
//
//   text (C, V/Q, unknown letters)  the stored bytes, trailing blanks and
//                                   NULs removed (as TRIM compares)
//   number (N, F, I, Y, B double)   8 bytes, big-endian, that sort as the
//                                   numbers do (the double's bits, the sign
//                                   bit flipped, negatives inverted)
//   date (D)                        the 8 digits yyyymmdd
//   date-time (T)                   the day number then the milliseconds,
//                                   4 bytes each, big-endian
//   logical (L)                     "F" or "T"
//
// Keys of every kind but text sort as their values do with memcmp; text
// sorts by the table's collation (engine/sort). Memo and blob fields have no
// keys: only whether they are empty is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/table/field.h"

namespace xbase {

enum class ValueKind { Text, Number, Date, DateTime, Logical, Memo };

ValueKind ValueKindOf(const FieldDescriptor& fd);

enum class ReadOutcome {
  Value,    // `key` holds the value's key
  Blank,    // an empty value: blanks, the empty date, NULL, an unknown logical
  Invalid,  // bytes that are no value of the field's type (a damaged record)
};

// Reads field `fd` of `record` into `key` (replaced). For numbers `number`
// gets the value too. Not for memo fields (Table::memoIsEmpty tells those).
// A number field holds a number only when its trimmed text is an optional
// sign, digits and at most one point (no exponent, no "*" of an overflow).
ReadOutcome ReadValueKey(const uint8_t* record, const FieldDescriptor& fd,
                         const RecordLayout& layout, std::string& key, double& number);

// The number a Number key holds.
double KeyNumber(std::string_view key);

// The value of a key as the grid shows it, bytes in the table's code page:
// text as it is, numbers with the field's decimals (more when the value
// needs them to be told apart), dates yyyy.mm.dd, date-times
// yyyy.mm.dd hh:mm:ss, logicals T or F.
std::string ShownValue(const FieldDescriptor& fd, std::string_view key);

// The same value as an xBase literal's text where one exists: numbers as
// shown (the point, never an exponent), dates as their digits yyyymmdd,
// text as it is, logicals T or F. Date-times give "".
std::string KeyLiteralText(const FieldDescriptor& fd, std::string_view key);

}  // namespace xbase
