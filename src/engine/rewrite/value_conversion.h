// Turning a field's value of one type and size into another, as a change of
// a table's structure needs it, and saying what was lost on the way.
//
// A value travels as text in a canonical form of its source type:
//   C     the stored bytes, trailing blanks removed
//   N/F   the stored digits, blanks removed
//   D     yyyymmdd digits ("" when blank)
//   L     "T" or "F" ("" when unknown)
//   M     the memo's whole content
//   other the text the table shows for it (asString)
// and is written into the target field's bytes by its type:
//   C     the text, cut at a character boundary of the code page (never in
//         the middle of a double-byte or UTF-8 character) when longer: Cut
//   N/F   a decimal number (sign, digits, one point); rounded half away from
//         zero to the field's decimals (Rounded only when a non-zero digit
//         goes); anything else, or a number too wide for the field, is left
//         blank: NotConverted
//   D     yyyymmdd or the ANSI form yyyy.mm.dd (also with - or /) of a real
//         date; anything else blank: NotConverted
//   L     T/Y/TRUE/YES or F/N/FALSE/NO (any case, dots around allowed);
//         "" and "?" give the unknown value; anything else: NotConverted
//   M     the text as the memo's content (empty: no memo)
// A field of the same type, width and decimals is copied byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/table/field.h"

namespace xbase {

enum class ValueLoss : uint8_t { None, Cut, Rounded, NotConverted };

// Whether a value of field `from` can be carried into field `to` at all (a
// picture into a number cannot): "" when it can, else why not.
std::string ConversionRefusal(const FieldDescriptor& from, const FieldDescriptor& to);

// Writes the canonical text `text` of a value into `out` (the target
// field's bytes, `to.width` long; filled with the field's blank first). For
// a memo target the content goes to `memoContent` instead and `out` is left
// for the caller's pointer. `codePage` decides where characters end.
ValueLoss WriteConverted(std::string_view text, const FieldDescriptor& to, std::span<uint8_t> out,
                         std::string* memoContent, int codePage);

// The number in `text` rounded to `decimals` digits after the point and
// written right-aligned in `width` bytes: false when `text` is not a number
// or the result does not fit. `*rounded` says a non-zero digit was dropped.
bool FormatDecimal(std::string_view text, int width, int decimals, std::string* out, bool* rounded);

// yyyymmdd of a real date written as yyyymmdd or yyyy.mm.dd (- or / also);
// "" when `text` is neither.
std::string ParseDateText(std::string_view text);

}  // namespace xbase
