// Evaluation entry points of a compiled expression (the tree is built by
// parser.cpp, its nodes evaluate themselves: nodes.h,
// functions.h).
#include "engine/expr/expression.h"

#include <charconv>
#include <cstdio>

#include "engine/expr/nodes.h"

namespace xbase {

// Any value outside the four enumerators falls through the switch and yields "?".
const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::Character: return "character";
    case ValueType::Numeric: return "numeric";
    case ValueType::Date: return "date";
    case ValueType::Logical: return "logical";
  }
  return "?";
}

using namespace expr_detail;

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

// Points the context at the record's bytes and at this expression's memo reader, today value and
// lead-byte table, so the context is only usable while both the record and this Expression stay
// alive.
void Expression::prepare(EvalContext& c, const RecordRef& r) const {
  c.data = r.bytes.data();
  c.size = r.bytes.size();
  c.recno = r.recno;
  c.memo = &memoReader_;
  c.today = today_;
  c.lead = &leadByte_;
}

namespace {
// For example, calling number() on a logical expression throws "the expression gives a logical
// value, not numeric".
void CheckType(ValueType have, ValueType want) {
  if (have != want)
    throw Error(ErrorKind::InvalidArgument,
                std::string("the expression gives a ") + ValueTypeName(have) + " value, not " +
                    ValueTypeName(want));
}
}  // namespace

bool Expression::logical(const RecordRef& r) const {
  CheckType(type_, ValueType::Logical);
  EvalContext c;
  prepare(c, r);
  // A fresh context is filled for each call, so nothing about the previous record carries over
  // except the nodes' own reused buffers.
  return root_->logical(c);
}

double Expression::number(const RecordRef& r) const {
  CheckType(type_, ValueType::Numeric);
  EvalContext c;
  prepare(c, r);
  return root_->number(c);
}

int32_t Expression::date(const RecordRef& r) const {
  CheckType(type_, ValueType::Date);
  EvalContext c;
  prepare(c, r);
  return root_->date(c);
}

std::string_view Expression::text(const RecordRef& r) const {
  CheckType(type_, ValueType::Character);
  EvalContext c;
  prepare(c, r);
  return root_->text(c);
}

std::string Expression::toString(const RecordRef& r) const {
  switch (type_) {
    case ValueType::Character: return std::string(text(r));
    case ValueType::Numeric: {
      char tmp[64];
      // Called without a precision, to_chars writes the shortest form that reads back as the same
      // double, so 2.5 becomes "2.5". Any double fits in 64 characters.
      auto res = std::to_chars(tmp, tmp + sizeof tmp, number(r));
      return std::string(tmp, res.ptr);
    }
    case ValueType::Date: {
      int32_t d = date(r);
      // Day 0 is the empty date; eight blanks keep the same width as yyyymmdd.
      if (d == 0) return "        ";
      int y, m, dd;
      DateOfDayNumber(d, &y, &m, &dd);
      char tmp[16];
      std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, dd);
      return tmp;
    }
    case ValueType::Logical: return logical(r) ? "T" : "F";
  }
  return {};
}

}  // namespace xbase
