// xbase::Expression — the xBase expression language over one record.
//
// An expression is compiled once from its text (bytes in the table's code
// page, so names and string literals may hold double-byte characters) against
// a RecordLayout, then evaluated per record straight from the record's bytes.
// Evaluation does not allocate in the common paths: field values are views
// into the record, and functions that build new text write into buffers owned
// by the compiled tree and reused from one record to the next. An Expression
// is therefore evaluated by one thread at a time.
//
// Values: character (memo fields read as character through the memo reader),
// numeric (double; a blank N field is 0), date (a day number, 0 for the empty
// date, which is before every other date), logical.
//
// Character comparison follows the "inexact" rules of xBase:
//   a = b    a begins with b (an empty b matches everything);
//   a == b   the two byte strings are equal, padding included;
//   a < b    bytes compared up to the shorter length; when they are equal a
//            shorter left side is less and a longer one is equal (so
//            `NAME > "김"` is false for every name beginning with 김);
//   a $ b    a occurs in b at a character boundary ("" $ b is false);
//   a LIKE p % matches any run of characters, _ one character (a double-byte
//            character counts as one); a's trailing blanks are ignored.
// Case is significant everywhere unless UPPER()/LOWER() are used; those change
// ASCII letters only and never the second byte of a double-byte character.
//
// CTOD reads and DTOC writes dates in the date format the expression was
// compiled with (engine/base/date_format.h): the table environment's, ANSI
// yyyy.mm.dd unless a caller says otherwise. DTOS is always yyyymmdd.
//
// Compile errors are xbase::Error (InvalidArgument) whose message gives the
// 1-based byte position in the text and the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/char_boundary.h"
#include "engine/base/calendar.h"
#include "engine/base/date_format.h"
#include "engine/base/error.h"
#include "engine/table/field.h"

namespace xbase {

enum class ValueType : uint8_t { Character, Numeric, Date, Logical };

// Name of a value type for messages ("character", "numeric", ...).
const char* ValueTypeName(ValueType type);

// Dates are day numbers (engine/base/calendar.h): Julian day numbers, 0 for the
// empty date.

// Longest expression text compile() takes; longer text is refused. Within
// it, chains of one operator (a + b + ..., a .AND. b .AND. ...) may be as long
// as the text allows; nesting (parentheses, calls, .NOT., relations) is
// limited to a depth no real expression reaches.
inline constexpr size_t kMaxExpressionLength = size_t(16) << 20;

// Longest text a function builds (SPACE, REPLICATE, STR, +); longer results
// are cut at this length.
inline constexpr size_t kMaxExpressionText = 65535;

// One record as an expression sees it.
struct RecordRef {
  std::span<const uint8_t> bytes;  // deletion flag first, then the fields
  uint32_t recno = 0;              // RECNO(); 0 when unknown
};

namespace expr_detail {
struct Node;
struct EvalContext;
}  // namespace expr_detail

class Expression {
 public:
  // Reads the whole content of memo field `field` (0-based) of record
  // `recno` into `out` (cleared first; empty when the record has no memo).
  using MemoReader = std::function<void(uint32_t recno, int field, std::string& out)>;

  // Compiles `text`. Throws Error(InvalidArgument) with position and reason
  // (also for text over kMaxExpressionLength and nesting too deep). Callers
  // compiling for a table pass the table's dateFormat.
  static Expression compile(std::string_view text, const RecordLayout& layout,
                            int codePage = 949, DateFormat dateFormat = DateFormat::Ansi);

  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  ~Expression();

  ValueType type() const { return type_; }
  const std::string& text() const { return text_; }
  DateFormat dateFormat() const { return dateFormat_; }

  // True when the whole expression is one memo field (a key that cannot be
  // sorted on).
  bool isMemoField() const { return memoField_; }
  // True when evaluating reads a memo field (through the memo reader, which
  // need not be safe to call from two threads at once).
  bool readsMemo() const { return readsMemo_; }

  // Without a reader, memo fields read as empty text.
  void setMemoReader(MemoReader reader) { memoReader_ = std::move(reader); }
  // The date DATE() gives; set at compile time from the clock.
  void setToday(int32_t days) { today_ = days; }

  // Evaluation. Each call requires type() to be the matching type (checked:
  // a wrong call throws Error(InvalidArgument)). A character result is valid
  // until the next evaluation of this expression.
  bool logical(const RecordRef& record) const;
  double number(const RecordRef& record) const;
  int32_t date(const RecordRef& record) const;
  std::string_view text(const RecordRef& record) const;

  // The value written as text, whatever the type: character as is, numeric
  // as the shortest decimal form, date as yyyymmdd (8 blanks when empty),
  // logical as T or F. For tests and the command line.
  std::string toString(const RecordRef& record) const;

 private:
  Expression();
  friend struct expr_detail::EvalContext;
  void prepare(expr_detail::EvalContext& ctx, const RecordRef& record) const;

  std::string text_;
  int codePage_ = 949;
  DateFormat dateFormat_ = DateFormat::Ansi;
  ValueType type_ = ValueType::Logical;
  bool memoField_ = false;
  bool readsMemo_ = false;
  int32_t today_ = 0;
  MemoReader memoReader_;
  ravolin::CharSteps leadByte_{949};
  std::unique_ptr<expr_detail::Node> root_;
};

// Text helpers shared with the sort index and the find command.

// Position of the first occurrence of `needle` in `hay` that starts at a
// character boundary (characters of more than one byte are never split),
// or npos. An empty needle is found at 0.
size_t FindAligned(std::string_view hay, std::string_view needle, const ravolin::CharSteps* leadByte);

// The LIKE match of `value` (trailing blanks already removed by the caller or
// not) against `pattern`: % any run of characters, _ one character.
bool LikeMatch(std::string_view value, std::string_view pattern, const ravolin::CharSteps* leadByte);

}  // namespace xbase
