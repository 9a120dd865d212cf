// Evaluation of the operator and field nodes of nodes.h.
#include "engine/expr/nodes.h"

#include <cmath>
#include <cstring>

#include "engine/base/calendar.h"
#include "engine/expr/values.h"

namespace xbase::expr_detail {

double BinaryNumberField::number(EvalContext& c) {
  const uint8_t* b = bytes(c);
  if (!b) return 0;
  // A 4-byte integer, an 8-byte currency scaled by 10^4 (a stored 12345 reads 1.2345), or an
  // 8-byte double whose infinity or NaN reads 0. A field too narrow for its storage reads 0.
  if (storage == Storage::Integer && width >= 4) {
    int32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  if (storage == Storage::Currency && width >= 8) {
    int64_t v;
    std::memcpy(&v, b, 8);
    return double(v) / 10000.0;
  }
  if (storage == Storage::Double && width >= 8) {
    double v;
    std::memcpy(&v, b, 8);
    return std::isfinite(v) ? v : 0.0;
  }
  return 0;
}

bool CompareNode::logical(EvalContext& c) {
  // Dispatches on the left operand's type. Only text separates ==: it compares bytes exactly,
  // while the other relations use CompareText. Among logical values false sorts below true.
  switch (a->type) {
    case ValueType::Character: {
      std::string_view x = a->text(c);
      std::string_view y = b->text(c);
      if (rel == Rel::ExactEq) return x == y;
      return Holds(rel, CompareText(x, y));
    }
    case ValueType::Numeric: return Holds(rel, Cmp3(a->number(c), b->number(c)));
    case ValueType::Date: return Holds(rel, Cmp3(a->date(c), b->date(c)));
    case ValueType::Logical: return Holds(rel, Cmp3(int(a->logical(c)), int(b->logical(c))));
  }
  return false;
}

void LikeNode::classify(std::string_view p) {
  // Any '_' keeps the General matcher. With no '%' the shape is Exact. "ab%" is Prefix, "%ab"
  // Suffix and "%ab%" Contains, while a '%' inside the literal, as in "a%b", stays General.
  if (p.find('_') != std::string_view::npos) return;
  size_t first = p.find('%');
  if (first == std::string_view::npos) {
    shape = Shape::Exact;
    literal = p;
    return;
  }
  bool lead = p.front() == '%', trail = p.back() == '%';
  std::string_view inner = p.substr(lead ? 1 : 0);
  // The guard covers "%" alone, where dropping the leading '%' already leaves nothing to strip.
  if (trail && !inner.empty()) inner.remove_suffix(1);
  if (inner.find('%') != std::string_view::npos) {
    // A pattern of only '%' signs, such as "%%%", matches everything.
    if (inner.find_first_not_of('%') == std::string_view::npos) shape = Shape::Any;
    return;
  }
  literal = inner;
  if (lead && trail) shape = literal.empty() ? Shape::Any : Shape::Contains;
  else if (trail) shape = Shape::Prefix;
  else shape = Shape::Suffix;
}

bool LikeNode::logical(EvalContext& c) {
  // The value is trimmed on the right first, so "abc   " matches "%c".
  std::string_view v = TrimRight(a->text(c));
  switch (shape) {
    case Shape::Any: return true;
    case Shape::Contains: return FindAligned(v, literal, c.lead) != std::string_view::npos;
    case Shape::Prefix: return v.starts_with(literal);
    case Shape::Exact: return v == literal;
    case Shape::Suffix: {
      if (!v.ends_with(literal)) return false;
      size_t start = v.size() - literal.size(), i = 0;
      while (i < start) i += CharLen(v, i, c.lead);
      return i == start;
    }
    // The pattern text is fetched on each call, since a General pattern need not be constant.
    case Shape::General: return LikeMatch(v, b->text(c), c.lead);
  }
  return false;
}

namespace {

double Apply(char op, double x, double y) {
  switch (op) {
    case '+': return x + y;
    case '-': return x - y;
    case '*': return x * y;
    // Division by zero gives 0 rather than stopping a scan of the table.
    case '/': return y == 0 ? 0.0 : x / y;
    // A remainder by zero is also 0. fmod keeps the sign of x.
    case '%': return y == 0 ? 0.0 : std::fmod(x, y);
  }
  return 0;
}

// `date` moved by the whole days of `days` (the empty date stays empty); a
// date outside the years 1-9999 is the empty date.
int32_t ShiftDate(int32_t date, double days, bool back) {
  if (date == 0) return 0;
  // Days are cut to whole days held to ±10^9, so the 64-bit sum cannot overflow before the range
  // check.
  int64_t n = TruncClamped(days, 1000000000);
  int64_t r = int64_t(date) + (back ? -n : n);
  return (r < DayNumber(1, 1, 1) || r > DayNumber(9999, 12, 31)) ? 0 : int32_t(r);
}

}  // namespace

void ArithChain::run(EvalContext& c, double* number, int32_t* date) {
  // t is the type of the running value, held in n or d. For d1 - d2 + 3, the first step yields
  // days as a number and the second adds 3 to it.
  ValueType t = first->type;
  double n = 0;
  int32_t d = 0;
  if (t == ValueType::Date) d = first->date(c);
  else n = first->number(c);
  for (Step& s : steps) {
    const Node& term = *s.term;
    if (t == ValueType::Numeric && term.type == ValueType::Numeric) {
      n = Apply(s.op, n, s.term->number(c));
    } else if (t == ValueType::Date && term.type == ValueType::Numeric) {
      d = ShiftDate(d, s.term->number(c), s.op == '-');
    } else if (t == ValueType::Numeric) {  // number + date
      // A number plus a date is that date moved forward by the number of days so far.
      d = ShiftDate(s.term->date(c), n, false);
    } else {  // date - date: the days between; with an empty date there are none
      int32_t y = s.term->date(c);
      n = (d == 0 || y == 0) ? 0.0 : double(d) - double(y);
    }
    t = s.type;
  }
  *number = n;
  *date = d;
}

double ArithChain::number(EvalContext& c) {
  double n;
  int32_t d;
  run(c, &n, &d);
  return n;
}

int32_t ArithChain::date(EvalContext& c) {
  double n;
  int32_t d;
  run(c, &n, &d);
  return d;
}

std::string_view ArithChain::text(EvalContext& c) {
  buf.clear();
  AppendClamped(buf, first->text(c));
  for (Step& s : steps) {
    std::string_view y = s.term->text(c);
    if (s.op == '+') {
      AppendClamped(buf, y);
    } else {
      // x - y: x's trailing blanks move behind y.
      size_t kept = TrimRight(buf).size();
      // For example, "ab  " - "cd" gives "abcd  ". The two blanks keep their count but move to the
      // end.
      size_t blanks = buf.size() - kept;
      buf.resize(kept);
      AppendClamped(buf, y);
      // The moved blanks are cut so the text never grows past kMaxExpressionText.
      if (buf.size() + blanks > kMaxExpressionText) blanks = kMaxExpressionText - buf.size();
      buf.append(blanks, ' ');
    }
  }
  return buf;
}

}  // namespace xbase::expr_detail
