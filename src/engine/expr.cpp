// The expression compiler (a lexer and a recursive-descent parser building a
// typed tree) and the evaluator (virtual calls on that tree). Types are
// checked while compiling, so evaluation never meets a type it cannot handle.
#include "engine/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/codepage.h"

namespace xbase {

// Gives the type's name for error messages; a value outside the four enumerators yields "?".
const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::Character: return "character";
    case ValueType::Numeric: return "numeric";
    case ValueType::Date: return "date";
    case ValueType::Logical: return "logical";
  }
  return "?";
}

// Turns a calendar date into a consecutive day count (the Julian day number), so date differences
// are plain subtraction; 0 stands for an impossible date and also serves as the empty date
// everywhere below. Example 2000-01-01: a = 1, y = 6799, m = 10, so 1 + 306 + 2481635 + 1699 - 67
// + 16 - 32045 = 2451545.
int32_t DayNumber(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years outside 1..9999, months outside 1..12 and day 0 give 0 before the month table is
  // indexed, so kDays is never read out of range.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  // Gregorian leap rule: 2000 is a leap year and 1900 is not, so 1900-02-29 gives 0.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > last) return 0;
  // January and February count as months 13 and 14 of the previous year (a = 1), so the leap day
  // falls at the end of the shifted year and (153 * m + 2) / 5 counts the days before each month.
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

// Inverse of DayNumber. Example 2451545: b = 67, c = 36465, d = 99, e = 306, m = 10, giving day 1,
// month 1, year 2000.
void DateOfDayNumber(int32_t days, int* year, int* month, int* day) {
  // The empty date, or any negative count, gives 0/0/0, which YEAR, MONTH and DAY return as they
  // are.
  if (days <= 0) {
    *year = *month = *day = 0;
    return;
  }
  // 64-bit intermediates keep 4 * a and 146097 * b from overflowing an int.
  int64_t a = int64_t(days) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  *day = int(e - (153 * m + 2) / 5 + 1);
  *month = int(m + 3 - 12 * (m / 10));
  *year = int(100 * b + d - 4800 + m / 10);
}

// The local calendar day as a day number; compile calls it once, so DATE() gives the same day for
// the whole life of an expression.
int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's tm rather than a shared static one.
  localtime_r(&now, &local);
  return DayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

namespace {

// Bytes taken by the character at i: 2 for a lead byte of the code page that has a byte after it,
// else 1. A lead byte in the last position counts alone, so walks never step past the end.
inline size_t CharLen(std::string_view s, size_t i, const bool* lead) {
  return (lead[uint8_t(s[i])] && i + 1 < s.size()) ? 2 : 1;
}

// Only blanks are trimmed, not tabs or line ends; the result is a view into s.
std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The inexact comparison of xBase character values: bytes up to the shorter
// length; then a shorter left side is less, a longer (or equal) one equal.
int CompareText(std::string_view a, std::string_view b) {
  // Example: "ABC" against "AB" finds "AB" equal and, the left side being longer, returns 0, so
  // "ABC" = "AB" holds; "AB" against "ABC" returns -1. An empty right side equals everything.
  size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : 0;
}

// Every power up to 10^22 is exact in a double, which the fast path of ParseLeadingNumber relies
// on.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The number at the start of `s` as VAL reads it: leading blanks, a sign,
// digits, a decimal point, digits; whatever follows is ignored; no number
// gives 0. Correctly rounded, so a field and a literal with the same digits
// give the same double.
double ParseLeadingNumber(std::string_view s) {
  // Leading zeros do not count toward the 18 digits collected, since digits grows only once
  // mantissa is nonzero.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // start includes the sign, so the slow path hands strtod the signed text.
  size_t start = i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool slow = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // 18 decimal digits always fit a uint64_t; a 19th or later digit, or an exponent, sends the
    // text to strtod instead.
    if (digits < 18) {
      mantissa = mantissa * 10 + uint64_t(s[i] - '0');
      if (mantissa != 0) ++digits;
    } else {
      slow = true;
    }
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (digits < 18) {
        mantissa = mantissa * 10 + uint64_t(s[i] - '0');
        if (mantissa != 0) ++digits;
        ++fraction;
      } else {
        slow = true;
      }
      ++i;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) slow = true;
  // The mantissa (under 2^53) and 10^fraction are both exact doubles, so the single division is
  // correctly rounded: "12.34" gives 1234 / 100.
  if (!slow && fraction <= 22 && mantissa < (uint64_t(1) << 53)) {
    double v = double(mantissa) / kPow10[fraction];
    return negative ? -v : v;
  }
  // Slow path: at most 79 bytes from the sign on, NUL-terminated for strtod, which stops at the
  // first byte that does not continue the number, so text after it does not matter. An overflow to
  // infinity gives 0.
  char buf[80];
  size_t n = std::min(s.size() - start, sizeof(buf) - 1);
  std::memcpy(buf, s.data() + start, n);
  buf[n] = 0;
  double v = std::strtod(buf, nullptr);
  return std::isfinite(v) ? v : 0.0;
}

// Half away from zero, forgiving the binary error of a scaled decimal
// (1.005 * 100 is 100.49999999999999).
double RoundAway(double x) {
  // Multiplying by 1 + 8 machine epsilons grows the magnitude for either sign before std::round,
  // which already rounds half away from zero; 100.49999999999999 becomes about 100.5000000000002
  // and rounds to 101.
  return std::round(x * (1.0 + 8 * 2.220446049250313e-16));
}

double Pow10(int n) {
  // Exact table values for 0..22; other exponents, including the negative ones ROUND uses, come
  // from std::pow.
  if (n >= 0 && n <= 22) return kPow10[n];
  return std::pow(10.0, n);
}

// Reads the first eight bytes as yyyymmdd; a blank field, any non-digit among them or an
// impossible date gives 0, and bytes after the eighth are ignored.
int32_t DateFromDigits(std::string_view s) {
  if (s.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v[i] = s[i] - '0';
  }
  return DayNumber(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5],
                   v[6] * 10 + v[7]);
}

// CTOD with the American form mm/dd/yyyy (any non-digit separates); a two-
// digit year is of the 1900s. Blank or wrong text gives the empty date.
int32_t ParseAmericanDate(std::string_view s) {
  // Each part keeps at most five digits of value but counts all its digits, so lengths[2] decides
  // the century: "12/31/99" is 1999-12-31, "1/2/2024" is 2024-01-02.
  int parts[3] = {0, 0, 0};
  int lengths[3] = {0, 0, 0};
  int k = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && k < 3; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (lengths[k] < 5) parts[k] = parts[k] * 10 + (c - '0');
      ++lengths[k];
    } else if (c == ' ' && k == 2 && lengths[2] > 0) {
      // A blank after the year's digits ends the text; a blank anywhere else separates parts like
      // any other non-digit.
      break;
    } else {
      // Two separators in a row, or a separator first, leave a part empty and give the empty date.
      if (lengths[k] == 0) return 0;
      ++k;
    }
  }
  if (lengths[0] == 0 || lengths[1] == 0 || lengths[2] == 0) return 0;
  int year = parts[2];
  if (lengths[2] <= 2) year += 1900;
  return DayNumber(year, parts[0], parts[1]);
}

// {^yyyy-mm-dd}: the digits between the caret and the brace.
int32_t ParseStrictDate(std::string_view s, bool* ok) {
  // Parts are year, month, day; each holds at most four digits, and blanks anywhere are skipped.
  int parts[3] = {0, 0, 0};
  int k = 0, len = 0;
  *ok = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (++len > 4) return 0;
      parts[k] = parts[k] * 10 + (c - '0');
    } else if ((c == '-' || c == '/' || c == '.') && len > 0 && k < 2) {
      // Only two separators are taken; a third falls to the last branch and fails.
      ++k;
      len = 0;
    } else if (c == ' ') {
      continue;
    } else {
      return 0;
    }
  }
  // All-blank contents are the only way to succeed with the empty date; an impossible date such as
  // 2024-02-30 leaves *ok false.
  if (s.find_first_not_of(' ') == std::string_view::npos) {
    *ok = true;
    return 0;  // {^} / {} : the empty date
  }
  if (k != 2 || len == 0) return 0;
  int32_t d = DayNumber(parts[0], parts[1], parts[2]);
  *ok = d != 0;
  return d;
}

// Appends as much of s as keeps out within kMaxExpressionText bytes; once out is full, nothing
// more is added.
void AppendClamped(std::string& out, std::string_view s) {
  if (out.size() >= kMaxExpressionText) return;
  out.append(s.substr(0, kMaxExpressionText - out.size()));
}

}  // namespace

// Finds needle at a character boundary: memmem finds byte matches, and boundary walks character
// starts forward (never back, since hits only grow) to test each. With characters at bytes 0, 2, 4
// and a hit at 3, boundary reaches 4, so the hit is a second byte and the search resumes at 4.
size_t FindAligned(std::string_view hay, std::string_view needle, const bool* lead) {
  // An empty needle matches at 0 here; ContainsNode and AT test for it before calling.
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return std::string_view::npos;
  size_t from = 0, boundary = 0;
  while (from + needle.size() <= hay.size()) {
    const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    if (!hit) return std::string_view::npos;
    size_t p = size_t(static_cast<const char*>(hit) - hay.data());
    while (boundary < p) boundary += CharLen(hay, boundary, lead);
    if (boundary == p) return p;
    from = p + 1;
  }
  return std::string_view::npos;
}

// LIKE matching: % takes any run of characters, _ one character (one or two bytes), others match
// byte for byte. On a mismatch the last % takes one more character and matching restarts after it.
// Example "ABC" LIKE "A%C": % first takes nothing, C fails against B, % takes "B", then C matches.
bool LikeMatch(std::string_view value, std::string_view pattern, const bool* lead) {
  size_t v = 0, p = 0;
  size_t starP = std::string_view::npos, starV = 0;
  while (v < value.size()) {
    if (p < pattern.size()) {
      char c = pattern[p];
      if (c == '%') {
        starP = ++p;
        starV = v;
        continue;
      }
      size_t vlen = CharLen(value, v, lead);
      if (c == '_') {
        ++p;
        v += vlen;
        continue;
      }
      size_t plen = CharLen(pattern, p, lead);
      // A character matches only when both sides have the same byte length and bytes, so a single
      // byte never matches half of a double-byte character.
      if (plen == vlen && std::memcmp(pattern.data() + p, value.data() + v, plen) == 0) {
        p += plen;
        v += vlen;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    starV += CharLen(value, starV, lead);
    v = starV;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // Once the value is used up, only trailing % may remain in the pattern.
  return p == pattern.size();
}

namespace expr_detail {

// The view of one record during an evaluation: data starts with the deletion byte (DELETED tests
// data[0]); memo and lead are borrowed from the Expression, and today is the day number taken at
// compile time. Fold uses one with only lead set.
struct EvalContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t recno = 0;
  const Expression::MemoReader* memo = nullptr;
  int32_t today = 0;
  const bool* lead = nullptr;
};

// Each node answers through the method that matches its type; the parser checks every operand
// type, so callers ask a node only for its own type. pos is the byte offset of the node's token.
struct Node {
  ValueType type = ValueType::Logical;
  size_t pos = 0;
  bool constant = false;  // no field, record or clock in the subtree
  virtual ~Node() = default;
  virtual bool logical(EvalContext&) { return false; }
  virtual double number(EvalContext&) { return 0; }
  virtual int32_t date(EvalContext&) { return 0; }
  virtual std::string_view text(EvalContext&) { return {}; }
};
using NodePtr = std::unique_ptr<Node>;

// ---- Literals -----------------------------------------------------------------

struct TextLiteral : Node {
  // Literal nodes own their value, so the views they return last as long as the tree.
  std::string value;
  explicit TextLiteral(std::string v) : value(std::move(v)) {
    type = ValueType::Character;
    constant = true;
  }
  std::string_view text(EvalContext&) override { return value; }
};

struct NumberLiteral : Node {
  double value;
  explicit NumberLiteral(double v) : value(v) {
    type = ValueType::Numeric;
    constant = true;
  }
  double number(EvalContext&) override { return value; }
};

struct DateLiteral : Node {
  int32_t value;
  explicit DateLiteral(int32_t v) : value(v) {
    type = ValueType::Date;
    constant = true;
  }
  int32_t date(EvalContext&) override { return value; }
};

struct LogicalLiteral : Node {
  bool value;
  explicit LogicalLiteral(bool v) : value(v) {
    type = ValueType::Logical;
    constant = true;
  }
  bool logical(EvalContext&) override { return value; }
};

// ---- Fields ---------------------------------------------------------------------
// A field whose bytes lie outside the record given (a short image) reads as
// blank: evaluation never reads past the record.

struct FieldNode : Node {
  // offset and width are copied from the descriptor at compile time; the record image is
  // bounds-checked on every evaluation.
  uint32_t offset;
  uint32_t width;
  FieldNode(const FieldDescriptor& f) : offset(f.offset), width(f.width) {}
  const uint8_t* bytes(EvalContext& c) const {
    // The sum is taken in size_t so a 32-bit offset plus width cannot wrap; an image shorter than
    // offset + width gives nullptr and the field reads blank.
    return (size_t(offset) + width <= c.size) ? c.data + offset : nullptr;
  }
};

struct TextField : FieldNode {
  using FieldNode::FieldNode;
  std::string_view text(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    // The view points into the caller's record bytes, trailing blanks included.
    return b ? std::string_view(reinterpret_cast<const char*>(b), width) : std::string_view();
  }
};

struct NumericField : FieldNode {
  // decimals also serves as the default of STR and STRZERO applied to this field (see parseCall).
  int decimals;
  NumericField(const FieldDescriptor& f) : FieldNode(f), decimals(f.decimals) {}
  double number(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    // The text is read the way VAL reads it, so a blank or garbled field gives 0.
    return b ? ParseLeadingNumber(std::string_view(reinterpret_cast<const char*>(b), width)) : 0.0;
  }
};

struct BinaryNumberField : FieldNode {
  Storage storage;
  BinaryNumberField(const FieldDescriptor& f) : FieldNode(f), storage(f.storage) {}
  double number(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    if (!b) return 0;
    // Integer takes 4 bytes; Currency takes 8 bytes scaled by 10000 (123450000 reads as 12345.0);
    // Double takes 8 bytes with infinities and NaN read as 0. Bytes are copied in host order, and
    // a field too narrow for its storage gives 0.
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
};

struct DateField : FieldNode {
  using FieldNode::FieldNode;
  int32_t date(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    return b ? DateFromDigits(std::string_view(reinterpret_cast<const char*>(b), width)) : 0;
  }
};

struct DateTimeField : FieldNode {
  using FieldNode::FieldNode;
  int32_t date(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    // The first four bytes are taken as the day number itself; bytes after them are not read, and
    // zero or a negative value gives the empty date.
    if (!b || width < 4) return 0;
    int32_t v;
    std::memcpy(&v, b, 4);
    return v > 0 ? v : 0;
  }
};

struct LogicalField : FieldNode {
  using FieldNode::FieldNode;
  bool logical(EvalContext& c) override {
    const uint8_t* b = bytes(c);
    if (!b || width < 1) return false;
    uint8_t v = b[0];
    // T, t, Y and y are true; a blank, '?' and every other byte are false.
    return v == 'T' || v == 't' || v == 'Y' || v == 'y';
  }
};

struct MemoField : Node {
  // index is the field's position in the layout, passed to the memo reader with the record number.
  // buf is refilled on each evaluation, so the returned view lasts until this node runs again;
  // with no reader the memo reads as empty text. The node is never constant, so Fold leaves it
  // alone.
  int index;
  std::string buf;
  explicit MemoField(int i) : index(i) { type = ValueType::Character; }
  std::string_view text(EvalContext& c) override {
    buf.clear();
    if (c.memo && *c.memo) (*c.memo)(c.recno, index, buf);
    return buf;
  }
};

// ---- Logical operators ------------------------------------------------------------

struct NotNode : Node {
  NodePtr a;
  // constant propagates upward: a parent can be folded only if all its children can.
  explicit NotNode(NodePtr x) : a(std::move(x)) { constant = a->constant; }
  bool logical(EvalContext& c) override { return !a->logical(c); }
};

struct AndNode : Node {
  NodePtr a, b;
  AndNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) {
    constant = a->constant && b->constant;
  }
  // && short-circuits, so b is not evaluated (no memo read) when a is false; OrNode does the same
  // when a is true.
  bool logical(EvalContext& c) override { return a->logical(c) && b->logical(c); }
};

struct OrNode : Node {
  NodePtr a, b;
  OrNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) {
    constant = a->constant && b->constant;
  }
  bool logical(EvalContext& c) override { return a->logical(c) || b->logical(c); }
};

// ---- Relations -----------------------------------------------------------------------

enum class Rel { Eq, ExactEq, Ne, Lt, Le, Gt, Ge };

inline bool Holds(Rel r, int cmp) {
  switch (r) {
    // ExactEq reaches here only for non-text operands, where it means the same as Eq.
    case Rel::Eq: case Rel::ExactEq: return cmp == 0;
    case Rel::Ne: return cmp != 0;
    case Rel::Lt: return cmp < 0;
    case Rel::Le: return cmp <= 0;
    case Rel::Gt: return cmp > 0;
    case Rel::Ge: return cmp >= 0;
  }
  return false;
}

template <typename T>
inline int Cmp3(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

struct CompareNode : Node {
  NodePtr a, b;
  Rel rel;
  CompareNode(NodePtr x, NodePtr y, Rel r) : a(std::move(x)), b(std::move(y)), rel(r) {
    constant = a->constant && b->constant;
  }
  // The parser made both operands one type, so a's type picks the comparison. Eq on text uses
  // CompareText: "ABC" = "AB" is true while "ABC" == "AB" is false, since == needs identical
  // bytes, trailing blanks included.
  bool logical(EvalContext& c) override {
    switch (a->type) {
      case ValueType::Character: {
        std::string_view x = a->text(c);
        std::string_view y = b->text(c);
        if (rel == Rel::ExactEq) return x == y;
        return Holds(rel, CompareText(x, y));
      }
      case ValueType::Numeric: return Holds(rel, Cmp3(a->number(c), b->number(c)));
      case ValueType::Date: return Holds(rel, Cmp3(a->date(c), b->date(c)));
      // Logicals order false before true.
      case ValueType::Logical: return Holds(rel, Cmp3(int(a->logical(c)), int(b->logical(c))));
    }
    return false;
  }
};

// a $ b: a occurs in b (at a character boundary); "" $ b is false.
struct ContainsNode : Node {
  NodePtr a, b;
  ContainsNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) {
    constant = a->constant && b->constant;
  }
  bool logical(EvalContext& c) override {
    // The left side is not trimmed: a field holding "AB  " is found only where "AB" followed by
    // its two blanks occurs in b.
    std::string_view x = a->text(c);
    if (x.empty()) return false;
    return FindAligned(b->text(c), x, c.lead) != std::string_view::npos;
  }
};

struct LikeNode : Node {
  // General runs LikeMatch on each evaluation; only classify sets the other shapes, and only for a
  // literal pattern.
  enum class Shape { General, Contains, Prefix, Suffix, Exact, Any };
  NodePtr a, b;
  Shape shape = Shape::General;
  std::string literal;  // the pattern without its % ends, for the fixed shapes
  LikeNode(NodePtr x, NodePtr y) : a(std::move(x)), b(std::move(y)) {
    constant = a->constant && b->constant;
  }
  // A constant pattern is looked at once: "%x%", "x%", "%x" and "x" without
  // other wildcards become plain byte searches.
  void classify(std::string_view p) {
    // Any _ keeps General. Traces: "ab" is Exact; "ab%" Prefix with literal "ab"; "%ab" Suffix;
    // "%ab%" Contains; "%", "%%" and "%%%" Any; "a%b" and "%a%b%" stay General.
    if (p.find('_') != std::string_view::npos) return;
    size_t first = p.find('%');
    if (first == std::string_view::npos) {
      shape = Shape::Exact;
      literal = p;
      return;
    }
    // For "%" the one byte is both the leading and the trailing %, so after it is removed inner is
    // already empty and no suffix is taken off.
    bool lead = p.front() == '%', trail = p.back() == '%';
    std::string_view inner = p.substr(lead ? 1 : 0);
    if (trail && !inner.empty()) inner.remove_suffix(1);
    if (inner.find('%') != std::string_view::npos) {
      if (inner.find_first_not_of('%') == std::string_view::npos) shape = Shape::Any;
      return;
    }
    literal = inner;
    if (lead && trail) shape = literal.empty() ? Shape::Any : Shape::Contains;
    else if (trail) shape = Shape::Prefix;
    else shape = Shape::Suffix;
  }
  bool logical(EvalContext& c) override {
    // The value is trimmed on the right so a padded field "ABC  " matches "%C" and "ABC"; the
    // pattern is not trimmed.
    std::string_view v = TrimRight(a->text(c));
    switch (shape) {
      case Shape::Any: return true;
      case Shape::Contains: return FindAligned(v, literal, c.lead) != std::string_view::npos;
      // A prefix starts at byte 0, always a character boundary, so it needs no alignment test;
      // Suffix walks characters to its start to make sure it does not begin inside one.
      case Shape::Prefix: return v.starts_with(literal);
      case Shape::Exact: return v == literal;
      case Shape::Suffix: {
        if (!v.ends_with(literal)) return false;
        size_t start = v.size() - literal.size(), i = 0;
        while (i < start) i += CharLen(v, i, c.lead);
        return i == start;
      }
      case Shape::General: return LikeMatch(v, b->text(c), c.lead);
    }
    return false;
  }
};

// ---- Arithmetic and concatenation -------------------------------------------------

struct ArithNode : Node {
  // op is one of + - * / %; buf holds the text result of + and - on text.
  NodePtr a, b;
  char op;
  std::string buf;
  ArithNode(NodePtr x, NodePtr y, char o, ValueType t) : a(std::move(x)), b(std::move(y)), op(o) {
    type = t;
    constant = a->constant && b->constant;
  }
  double number(EvalContext& c) override {
    // The parser lets number() see a date on the left only for date - date: {^2024-03-01} -
    // {^2024-02-01} is 29. An empty date on either side gives 0.
    if (a->type == ValueType::Date) {
      // Days between two dates; with an empty date there are none.
      int32_t x = a->date(c), y = b->date(c);
      return (x == 0 || y == 0) ? 0.0 : double(x) - double(y);
    }
    double x = a->number(c), y = b->number(c);
    switch (op) {
      case '+': return x + y;
      case '-': return x - y;
      case '*': return x * y;
      // Division by zero gives 0 rather than stopping a scan of the table.
      case '/': return y == 0 ? 0.0 : x / y;
      // % is fmod, keeping the sign of x: -7 % 3 is -1.
      case '%': return y == 0 ? 0.0 : std::fmod(x, y);
    }
    return 0;
  }
  // Date plus or minus a truncated count of days, or a number plus a date; 2.9 adds 2 days. The
  // sum is kept in 64 bits and tested against the years 1..9999, so {^9999-12-31} + 1 gives the
  // empty date.
  int32_t date(EvalContext& c) override {
    int64_t r;
    if (a->type == ValueType::Date) {
      int32_t d = a->date(c);
      if (d == 0) return 0;
      double n = std::trunc(b->number(c));
      r = int64_t(d) + (op == '+' ? int64_t(n) : -int64_t(n));
    } else {
      int32_t d = b->date(c);
      if (d == 0) return 0;
      r = int64_t(d) + int64_t(std::trunc(a->number(c)));
    }
    // Keep to the years 1-9999.
    return (r < DayNumber(1, 1, 1) || r > DayNumber(9999, 12, 31)) ? 0 : int32_t(r);
  }
  // Both operands are read before buf is cleared. "AB  " + "CD" is "AB  CD".
  std::string_view text(EvalContext& c) override {
    std::string_view x = a->text(c);
    std::string_view y = b->text(c);
    buf.clear();
    if (op == '+') {
      AppendClamped(buf, x);
      AppendClamped(buf, y);
    } else {
      // a - b: a's trailing blanks move behind b.
      std::string_view t = TrimRight(x);
      AppendClamped(buf, t);
      AppendClamped(buf, y);
      // Example: "AB  " - "CD" gives "ABCD" plus the two blanks, "ABCD  "; the blanks moved are
      // cut so the whole stays within kMaxExpressionText.
      size_t blanks = x.size() - t.size();
      if (buf.size() + blanks > kMaxExpressionText) blanks = kMaxExpressionText - buf.size();
      buf.append(blanks, ' ');
    }
    return buf;
  }
};

// Unary minus; unary plus builds no node.
struct NegateNode : Node {
  NodePtr a;
  explicit NegateNode(NodePtr x) : a(std::move(x)) {
    type = ValueType::Numeric;
    constant = a->constant;
  }
  double number(EvalContext& c) override { return -a->number(c); }
};

// ---- Functions ----------------------------------------------------------------------

enum class Fn {
  // Each value appears in kFunctions with its argument counts; TRIM and RTRIM share Trim.
  Trim, LTrim, AllTrim, Upper, Lower, Substr, Left, Right, Len, At, Rat, Space,
  Replicate, Str, Val, StrZero, Dtos, Dtoc, Ctod, Date, Year, Month, Day, Iif, Empty,
  Deleted, Recno, Abs, Int, Round, Min, Max,
};

struct FunctionNode : Node {
  Fn fn;
  std::vector<NodePtr> args;
  std::string buf;
  int defaultWidth = 10;    // STR/STRZERO without a width: 10, or the field's
  int defaultDecimals = 0;  // ... and without decimals: 0, or the field's

  // Argument i as an int, truncated toward zero and clamped to plus or minus 1e9 so the int
  // conversion cannot overflow; NaN fails both tests and gives -1e9. A missing argument gives
  // fallback.
  int IntArg(EvalContext& c, size_t i, int fallback) {
    if (i >= args.size()) return fallback;
    double v = std::trunc(args[i]->number(c));
    if (!(v > -1e9)) return -1000000000;
    if (!(v < 1e9)) return 1000000000;
    return int(v);
  }

  // Width defaults to the field's or 10; decimals default to the field's only when no width is
  // given, else 0. Example STR(3.14159, 6, 2): 314.159 rounds to 314, r is 3.14, and "3.14" is
  // padded to "  3.14". STR(12345, 3) gives "***", as does a value that is not finite.
  std::string_view FormatStr(EvalContext& c, bool zeros) {
    double n = args[0]->number(c);
    int width = std::clamp(IntArg(c, 1, defaultWidth), 0, int(kMaxExpressionText));
    int decimals = std::clamp(IntArg(c, 2, args.size() > 1 ? 0 : defaultDecimals), 0, 30);
    double scale = Pow10(decimals);
    double r = RoundAway(n * scale) / scale;
    if (r == 0) r = 0;  // no "-0"
    // With decimals at most 30 and |r| under 1e300, the text is at most about 333 bytes, within
    // the 400 of tmp.
    char tmp[400];
    int len = std::isfinite(r) && std::fabs(r) < 1e300
                  ? std::snprintf(tmp, sizeof tmp, "%.*f", decimals, r)
                  : -1;
    buf.clear();
    if (len < 0 || len > width) {
      buf.assign(size_t(width), '*');
      return buf;
    }
    // STRZERO puts the zeros after the sign: STRZERO(-5, 4) gives "-" + "00" + "5" = "-005".
    if (zeros) {
      bool negative = tmp[0] == '-';
      if (negative) buf.push_back('-');
      buf.append(size_t(width - len), '0');
      buf.append(tmp + (negative ? 1 : 0), size_t(len - (negative ? 1 : 0)));
    } else {
      buf.assign(size_t(width - len), ' ');
      buf.append(tmp, size_t(len));
    }
    return buf;
  }

  // Only ASCII letters change; bytes of 128 and above stay as they are.
  std::string_view CaseMapped(EvalContext& c, bool upper) {
    std::string_view s = args[0]->text(c);
    buf.assign(s);
    for (size_t i = 0; i < buf.size(); ++i) {
      unsigned char ch = uint8_t(buf[i]);
      if (c.lead[ch] && i + 1 < buf.size()) {
        ++i;  // a double-byte character: its second byte is never changed
        continue;
      }
      if (upper && ch >= 'a' && ch <= 'z') buf[i] = char(ch - 32);
      if (!upper && ch >= 'A' && ch <= 'Z') buf[i] = char(ch + 32);
    }
    return buf;
  }

  // Results are views into the argument's text (TRIM, SUBSTR, LEFT, RIGHT), into buf, or into a
  // literal, so a caller must copy one before this node runs again.
  std::string_view text(EvalContext& c) override {
    switch (fn) {
      case Fn::Trim: return TrimRight(args[0]->text(c));
      case Fn::LTrim: return TrimLeft(args[0]->text(c));
      case Fn::AllTrim: return TrimLeft(TrimRight(args[0]->text(c)));
      case Fn::Upper: return CaseMapped(c, true);
      case Fn::Lower: return CaseMapped(c, false);
      case Fn::Substr: {
        std::string_view s = args[0]->text(c);
        int64_t start = IntArg(c, 1, 1);
        int64_t size = int64_t(s.size());
        // SUBSTR counts from 1 and a negative start counts from the end: SUBSTR("ABCDE", -2)
        // starts at 5 - 2 + 1 = 4 and gives "DE". A start of 0 becomes 1, a start past the end
        // gives "", and SUBSTR("ABCDE", 2, 3) is "BCD".
        if (start < 0) start = std::max<int64_t>(size + start + 1, 1);
        if (start == 0) start = 1;
        if (start > size) return {};
        int64_t count = args.size() > 2 ? IntArg(c, 2, 0) : size;
        if (count <= 0) return {};
        return s.substr(size_t(start - 1), size_t(std::min(count, size - start + 1)));
      }
      case Fn::Left: {
        std::string_view s = args[0]->text(c);
        int n = IntArg(c, 1, 0);
        // LEFT and RIGHT count bytes and take at most the whole text; a count of 0 or less gives
        // "".
        return n <= 0 ? std::string_view() : s.substr(0, std::min<size_t>(size_t(n), s.size()));
      }
      case Fn::Right: {
        std::string_view s = args[0]->text(c);
        int n = IntArg(c, 1, 0);
        if (n <= 0) return {};
        size_t k = std::min<size_t>(size_t(n), s.size());
        return s.substr(s.size() - k);
      }
      case Fn::Space: {
        int n = std::clamp(IntArg(c, 0, 0), 0, int(kMaxExpressionText));
        buf.assign(size_t(n), ' ');
        return buf;
      }
      case Fn::Replicate: {
        std::string_view s = args[0]->text(c);
        int n = IntArg(c, 1, 0);
        buf.clear();
        // The loop stops once buf reaches the cap, so REPLICATE("x", 1000000000) does at most
        // kMaxExpressionText appends.
        for (int i = 0; i < n && !s.empty() && buf.size() < kMaxExpressionText; ++i)
          AppendClamped(buf, s);
        return buf;
      }
      case Fn::Str: return FormatStr(c, false);
      case Fn::StrZero: return FormatStr(c, true);
      case Fn::Dtos: {
        int32_t d = args[0]->date(c);
        // The empty date gives eight blanks, so the result is eight bytes wide either way.
        if (d == 0) return "        ";
        int y, m, dd;
        DateOfDayNumber(d, &y, &m, &dd);
        char tmp[16];
        std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, dd);
        buf.assign(tmp, 8);
        return buf;
      }
      case Fn::Dtoc: {
        int32_t d = args[0]->date(c);
        if (d == 0) return "  /  /    ";
        int y, m, dd;
        DateOfDayNumber(d, &y, &m, &dd);
        char tmp[16];
        std::snprintf(tmp, sizeof tmp, "%02d/%02d/%04d", m, dd, y);
        buf.assign(tmp, 10);
        return buf;
      }
      case Fn::Iif: return args[0]->logical(c) ? args[1]->text(c) : args[2]->text(c);
      case Fn::Min:
      case Fn::Max: {
        std::string_view x = args[0]->text(c);
        std::string_view y = args[1]->text(c);
        int cmp = CompareText(x, y);
        // Ties return x for MIN and y for MAX. Under CompareText "AB" against "ABC" is -1 while
        // "ABC" against "AB" is a tie.
        return (fn == Fn::Min) == (cmp <= 0) ? x : y;
      }
      default: return {};
    }
  }

  double number(EvalContext& c) override {
    switch (fn) {
      // LEN counts bytes, so a double-byte character counts 2 and trailing blanks count.
      case Fn::Len: return double(args[0]->text(c).size());
      case Fn::At: {
        std::string_view needle = args[0]->text(c);
        if (needle.empty()) return 0;
        size_t p = FindAligned(args[1]->text(c), needle, c.lead);
        // AT is 1-based; 0 means not found, as does an empty needle.
        return p == std::string_view::npos ? 0.0 : double(p + 1);
      }
      case Fn::Rat: {
        std::string_view needle = args[0]->text(c);
        std::string_view hay = args[1]->text(c);
        if (needle.empty() || needle.size() > hay.size()) return 0;
        size_t last = 0;
        // RAT steps through character starts only and keeps the last match: RAT("a", "banana") is
        // 6.
        for (size_t i = 0; i + needle.size() <= hay.size(); i += CharLen(hay, i, c.lead))
          if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) last = i + 1;
        return double(last);
      }
      case Fn::Val: return ParseLeadingNumber(args[0]->text(c));
      case Fn::Year:
      case Fn::Month:
      case Fn::Day: {
        int y, m, d;
        // The empty date gives 0 for each part.
        DateOfDayNumber(args[0]->date(c), &y, &m, &d);
        return fn == Fn::Year ? y : (fn == Fn::Month ? m : d);
      }
      case Fn::Iif: return args[0]->logical(c) ? args[1]->number(c) : args[2]->number(c);
      case Fn::Recno: return c.recno;
      case Fn::Abs: return std::fabs(args[0]->number(c));
      case Fn::Int: return std::trunc(args[0]->number(c));
      case Fn::Round: {
        double n = args[0]->number(c);
        // Negative decimals round to tens and above: ROUND(1234, -2) scales by 0.01, rounds 12.34
        // to 12 and gives 1200. If the scaling overflows, n comes back unrounded.
        int decimals = std::clamp(IntArg(c, 1, 0), -20, 20);
        double scale = Pow10(decimals);
        double r = RoundAway(n * scale) / scale;
        return std::isfinite(r) ? r : n;
      }
      case Fn::Min: return std::min(args[0]->number(c), args[1]->number(c));
      case Fn::Max: return std::max(args[0]->number(c), args[1]->number(c));
      default: return 0;
    }
  }

  int32_t date(EvalContext& c) override {
    switch (fn) {
      case Fn::Ctod: return ParseAmericanDate(args[0]->text(c));
      // The day number taken at compile time, not the clock at evaluation.
      case Fn::Date: return c.today;
      case Fn::Iif: return args[0]->logical(c) ? args[1]->date(c) : args[2]->date(c);
      // The empty date is 0, so MIN of an empty and a real date is the empty one.
      case Fn::Min: return std::min(args[0]->date(c), args[1]->date(c));
      case Fn::Max: return std::max(args[0]->date(c), args[1]->date(c));
      default: return 0;
    }
  }

  bool logical(EvalContext& c) override {
    switch (fn) {
      case Fn::Iif: return args[0]->logical(c) ? args[1]->logical(c) : args[2]->logical(c);
      // The deletion byte '*' marks a deleted record; an empty image counts as not deleted.
      case Fn::Deleted: return c.size > 0 && c.data[0] == '*';
      // EMPTY takes any type; blank text means only blanks, tabs, carriage returns and line feeds,
      // so "" is empty too.
      case Fn::Empty: {
        Node& a = *args[0];
        switch (a.type) {
          case ValueType::Character: {
            for (char ch : a.text(c))
              if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') return false;
            return true;
          }
          case ValueType::Numeric: return a.number(c) == 0;
          case ValueType::Date: return a.date(c) == 0;
          case ValueType::Logical: return !a.logical(c);
        }
        return false;
      }
      default: return false;
    }
  }
};

// ---- The parser ---------------------------------------------------------------------

enum class Tok {
  End, Ident, Number, String, DateLit, True, False, And, Or, Not, LParen, RParen, Comma,
  Plus, Minus, Star, Slash, Percent, Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar,
};

// text points into the compiled source text, which must outlive the tokens.
struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;         // 0-based byte offset in the text
  std::string_view text;  // identifier, or the string literal's contents
  double number = 0;
  int32_t date = 0;
};

// Positions are reported from 1: an error at byte 0 reads "position 1". Every compile error is an
// Error of kind InvalidArgument.
[[noreturn]] void Fail(size_t pos, const std::string& reason) {
  throw Error(ErrorKind::InvalidArgument,
              "Expression error at position " + std::to_string(pos + 1) + ": " + reason);
}

// ASCII-only case folding, for keywords and function names.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Splits the text into tokens and always ends with an End token at the text's length; blank, tab,
// CR and LF separate tokens. Throws through Fail for an unknown character, an unclosed string or
// date, or an unknown dot-word.
std::vector<Token> Lex(std::string_view s, const bool* lead) {
  std::vector<Token> out;
  size_t i = 0;
  auto isAlpha = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    Token t;
    t.pos = i;
    if (i >= s.size()) {
      out.push_back(t);
      return out;
    }
    unsigned char c = uint8_t(s[i]);
    // Identifiers start with a letter, _ or a lead byte and take double-byte characters whole, so
    // a second byte that looks like a letter or digit stays inside its character.
    if (isAlpha(c) || lead[c]) {
      size_t start = i;
      while (i < s.size()) {
        unsigned char d = uint8_t(s[i]);
        if (lead[d] && i + 1 < s.size()) i += 2;
        else if (isAlpha(d) || isDigit(d)) ++i;
        else break;
      }
      if (i == start) Fail(i, "unexpected character");  // a lead byte with no second byte
      t.kind = Tok::Ident;
      t.text = s.substr(start, i - start);
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(uint8_t(s[i + 1])))) {
      // ".5" is a number, while a dot followed by a letter starts a dot-word.
      size_t start = i;
      while (i < s.size() && isDigit(uint8_t(s[i]))) ++i;
      // "1.5" and "1." are numbers; in "1.AND." the point starts the operator.
      if (i < s.size() && s[i] == '.' &&
          !(i + 1 < s.size() && isAlpha(uint8_t(s[i + 1])))) {
        ++i;
        while (i < s.size() && isDigit(uint8_t(s[i]))) ++i;
      }
      t.kind = Tok::Number;
      // Numbers go through the same parser as VAL, so a literal 1.1 equals a field holding "1.1".
      t.number = ParseLeadingNumber(s.substr(start, i - start));
    } else if (c == '"' || c == '\'' || c == '[') {
      // Strings have no escapes: the first matching close byte ends them, so "it's" needs double
      // quotes, and [...] can hold both kinds of quote.
      char close = c == '[' ? ']' : char(c);
      size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos) Fail(i, "the string is not closed");
      t.kind = Tok::String;
      t.text = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '{') {
      size_t end = s.find('}', i + 1);
      if (end == std::string_view::npos) Fail(i, "the date is not closed");
      std::string_view inner = s.substr(i + 1, end - i - 1);
      // The caret is optional: {2024-01-31} and {^2024-01-31} read alike, and {} is the empty
      // date.
      if (!inner.empty() && inner[0] == '^') inner.remove_prefix(1);
      bool ok;
      t.date = ParseStrictDate(inner, &ok);
      if (!ok) Fail(i, "not a date (write {^yyyy-mm-dd})");
      t.kind = Tok::DateLit;
      i = end + 1;
    } else if (c == '.') {
      // A dot-word runs to the next dot; with no closing dot the word is empty and fails. .Y. and
      // .N. are taken as .T. and .F.
      size_t end = s.find('.', i + 1);
      std::string_view word =
          end == std::string_view::npos ? std::string_view() : s.substr(i + 1, end - i - 1);
      if (EqualsNoCase(word, "AND")) t.kind = Tok::And;
      else if (EqualsNoCase(word, "OR")) t.kind = Tok::Or;
      else if (EqualsNoCase(word, "NOT")) t.kind = Tok::Not;
      else if (EqualsNoCase(word, "T") || EqualsNoCase(word, "Y")) t.kind = Tok::True;
      else if (EqualsNoCase(word, "F") || EqualsNoCase(word, "N")) t.kind = Tok::False;
      else Fail(i, "unknown operator (.AND., .OR., .NOT., .T. or .F. expected)");
      i = end + 1;
    } else {
      // next peeks one byte ahead for two-byte operators; #, <> and != all mean not equal, and !
      // alone is .NOT.
      auto next = [&](char n) { return i + 1 < s.size() && s[i + 1] == n; };
      size_t len = 1;
      switch (c) {
        case '(': t.kind = Tok::LParen; break;
        case ')': t.kind = Tok::RParen; break;
        case ',': t.kind = Tok::Comma; break;
        case '+': t.kind = Tok::Plus; break;
        case '-': t.kind = Tok::Minus; break;
        case '*': t.kind = Tok::Star; break;
        case '/': t.kind = Tok::Slash; break;
        case '%': t.kind = Tok::Percent; break;
        case '$': t.kind = Tok::Dollar; break;
        case '#': t.kind = Tok::Ne; break;
        case '=':
          t.kind = next('=') ? Tok::EqEq : Tok::Eq;
          len = next('=') ? 2 : 1;
          break;
        case '!':
          t.kind = next('=') ? Tok::Ne : Tok::Not;
          len = next('=') ? 2 : 1;
          break;
        case '<':
          if (next('=')) { t.kind = Tok::Le; len = 2; }
          else if (next('>')) { t.kind = Tok::Ne; len = 2; }
          else t.kind = Tok::Lt;
          break;
        case '>':
          t.kind = next('=') ? Tok::Ge : Tok::Gt;
          len = next('=') ? 2 : 1;
          break;
        default: Fail(i, "unexpected character");
      }
      i += len;
    }
    out.push_back(t);
  }
}

struct FunctionInfo {
  const char* name;
  Fn fn;
  int minArgs, maxArgs;
};

// Searched linearly by case-insensitive name for each call in the text.
const FunctionInfo kFunctions[] = {
    {"TRIM", Fn::Trim, 1, 1},       {"RTRIM", Fn::Trim, 1, 1},
    {"LTRIM", Fn::LTrim, 1, 1},     {"ALLTRIM", Fn::AllTrim, 1, 1},
    {"UPPER", Fn::Upper, 1, 1},     {"LOWER", Fn::Lower, 1, 1},
    {"SUBSTR", Fn::Substr, 2, 3},   {"LEFT", Fn::Left, 2, 2},
    {"RIGHT", Fn::Right, 2, 2},     {"LEN", Fn::Len, 1, 1},
    {"AT", Fn::At, 2, 2},           {"RAT", Fn::Rat, 2, 2},
    {"SPACE", Fn::Space, 1, 1},     {"REPLICATE", Fn::Replicate, 2, 2},
    {"STR", Fn::Str, 1, 3},         {"VAL", Fn::Val, 1, 1},
    {"STRZERO", Fn::StrZero, 1, 3}, {"DTOS", Fn::Dtos, 1, 1},
    {"DTOC", Fn::Dtoc, 1, 1},       {"CTOD", Fn::Ctod, 1, 1},
    {"DATE", Fn::Date, 0, 0},       {"YEAR", Fn::Year, 1, 1},
    {"MONTH", Fn::Month, 1, 1},     {"DAY", Fn::Day, 1, 1},
    {"IIF", Fn::Iif, 3, 3},         {"EMPTY", Fn::Empty, 1, 1},
    {"DELETED", Fn::Deleted, 0, 0}, {"RECNO", Fn::Recno, 0, 0},
    {"ABS", Fn::Abs, 1, 1},         {"INT", Fn::Int, 1, 1},
    {"ROUND", Fn::Round, 2, 2},     {"MIN", Fn::Min, 2, 2},
    {"MAX", Fn::Max, 2, 2},
};

// Bounds the parser's recursion: each parseOr entry, (, .NOT. and unary sign counts one level, so
// deeply nested input fails with an Error.
constexpr int kMaxDepth = 200;

class Parser {
 public:
  Parser(std::string_view text, const RecordLayout& layout, const bool* lead, bool* memoField)
      : tokens_(Lex(text, lead)), layout_(layout), lead_(lead), memoField_(memoField) {}

  // Parses one whole expression; a leftover token is an error, reported as a stray ) when it is
  // one.
  NodePtr parseAll() {
    NodePtr n = parseOr();
    if (peek().kind != Tok::End) {
      if (peek().kind == Tok::RParen) Fail(peek().pos, "a ) without its (");
      Fail(peek().pos, "text left over after the expression");
    }
    return n;
  }

 private:
  const Token& peek() const { return tokens_[k_]; }
  // take never moves past the final End token, so peek after the last token keeps returning End.
  const Token& take() { return tokens_[k_ < tokens_.size() - 1 ? k_++ : k_]; }

  // Reports a type error at the operator's position, naming both types.
  static void Expect(const Node& n, ValueType t, size_t pos, const char* what) {
    if (n.type != t)
      Fail(pos, std::string(what) + " needs a " + ValueTypeName(t) + " value, not " +
                    ValueTypeName(n.type));
  }

  // Replaces a subtree that reads no record by its value.
  NodePtr Fold(NodePtr n) const {
    // Evaluates a constant subtree once with an empty context (no record, memo reader or date),
    // which constant nodes never read, and puts a literal in its place: "AB" + "C" becomes "ABC"
    // and UPPER("x") becomes "X". Literals are already values and come back as they are.
    if (!n->constant || dynamic_cast<TextLiteral*>(n.get()) ||
        dynamic_cast<NumberLiteral*>(n.get()) || dynamic_cast<DateLiteral*>(n.get()) ||
        dynamic_cast<LogicalLiteral*>(n.get()))
      return n;
    EvalContext c;
    c.lead = lead_;
    NodePtr out;
    switch (n->type) {
      case ValueType::Character: out = std::make_unique<TextLiteral>(std::string(n->text(c))); break;
      case ValueType::Numeric: out = std::make_unique<NumberLiteral>(n->number(c)); break;
      case ValueType::Date: out = std::make_unique<DateLiteral>(n->date(c)); break;
      case ValueType::Logical: out = std::make_unique<LogicalLiteral>(n->logical(c)); break;
    }
    out->pos = n->pos;
    return out;
  }

  // Counts one level for its lifetime; the destructor undoes it on return or when Fail throws.
  struct DepthGuard {
    int& d;
    DepthGuard(int& depth, size_t pos) : d(depth) {
      if (++d > kMaxDepth) Fail(pos, "the expression is nested too deeply");
    }
    ~DepthGuard() { --d; }
  };

  // Precedence from loose to tight: .OR., .AND., .NOT., relations, + and -, * / %, unary signs,
  // primaries; binary operators group left to right. Each new node is folded at once, so constant
  // parts collapse bottom-up.
  NodePtr parseOr() {
    DepthGuard g(depth_, peek().pos);
    NodePtr left = parseAnd();
    while (peek().kind == Tok::Or) {
      size_t pos = take().pos;
      NodePtr right = parseAnd();
      // Types are checked after both sides are parsed, so the error points at the operator.
      Expect(*left, ValueType::Logical, pos, ".OR.");
      Expect(*right, ValueType::Logical, pos, ".OR.");
      left = Fold(std::make_unique<OrNode>(std::move(left), std::move(right)));
      left->pos = pos;
    }
    return left;
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (peek().kind == Tok::And) {
      size_t pos = take().pos;
      NodePtr right = parseNot();
      Expect(*left, ValueType::Logical, pos, ".AND.");
      Expect(*right, ValueType::Logical, pos, ".AND.");
      left = Fold(std::make_unique<AndNode>(std::move(left), std::move(right)));
      left->pos = pos;
    }
    return left;
  }

  // .NOT. nests by recursion: .NOT. .NOT. x is two NotNodes, or one literal when x is constant.
  NodePtr parseNot() {
    if (peek().kind == Tok::Not) {
      DepthGuard g(depth_, peek().pos);
      size_t pos = take().pos;
      NodePtr a = parseNot();
      Expect(*a, ValueType::Logical, pos, ".NOT.");
      NodePtr n = Fold(std::make_unique<NotNode>(std::move(a)));
      n->pos = pos;
      return n;
    }
    return parseRelation();
  }

  // LIKE is not reserved: an identifier spelled LIKE in operator position is the operator, while
  // one where a value is expected is parsed as a name.
  bool relationAhead(Rel* rel, bool* like, bool* contains) {
    *like = *contains = false;
    switch (peek().kind) {
      case Tok::Eq: *rel = Rel::Eq; return true;
      case Tok::EqEq: *rel = Rel::ExactEq; return true;
      case Tok::Ne: *rel = Rel::Ne; return true;
      case Tok::Lt: *rel = Rel::Lt; return true;
      case Tok::Le: *rel = Rel::Le; return true;
      case Tok::Gt: *rel = Rel::Gt; return true;
      case Tok::Ge: *rel = Rel::Ge; return true;
      case Tok::Dollar: *contains = true; return true;
      case Tok::Ident:
        if (EqualsNoCase(peek().text, "LIKE")) {
          *like = true;
          return true;
        }
        return false;
      default: return false;
    }
  }

  // Relations chain left to right: a = b = c compares the logical result of a = b with c, which
  // must then be logical too.
  NodePtr parseRelation() {
    NodePtr left = parseAdditive();
    Rel rel = Rel::Eq;
    bool like, contains;
    while (relationAhead(&rel, &like, &contains)) {
      size_t pos = take().pos;
      NodePtr right = parseAdditive();
      NodePtr n;
      if (like || contains) {
        const char* what = like ? "LIKE" : "$";
        Expect(*left, ValueType::Character, pos, what);
        Expect(*right, ValueType::Character, pos, what);
        if (like) {
          auto l = std::make_unique<LikeNode>(std::move(left), std::move(right));
          // Only a pattern that is a literal after folding is classified; a pattern read from a
          // field stays General and is matched per record.
          if (auto* lit = dynamic_cast<TextLiteral*>(l->b.get())) l->classify(lit->value);
          n = std::move(l);
        } else {
          n = std::make_unique<ContainsNode>(std::move(left), std::move(right));
        }
      } else {
        // Both sides of =, ==, #, <, <=, > and >= must have one type; nothing is converted, so
        // comparing a number with text fails at compile time.
        if (left->type != right->type)
          Fail(pos, std::string("type mismatch: ") + ValueTypeName(left->type) +
                        " compared with " + ValueTypeName(right->type));
        n = std::make_unique<CompareNode>(std::move(left), std::move(right), rel);
      }
      // Every relation gives a logical, whatever its operand type.
      n->type = ValueType::Logical;
      n->pos = pos;
      left = Fold(std::move(n));
    }
    return left;
  }

  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    while (peek().kind == Tok::Plus || peek().kind == Tok::Minus) {
      char op = peek().kind == Tok::Plus ? '+' : '-';
      size_t pos = take().pos;
      NodePtr right = parseMultiplicative();
      ValueType a = left->type, b = right->type, result;
      // Allowed pairs: text + or - text gives text, number with number gives a number, date plus
      // or minus a number and number + date give a date, date - date gives days. Anything else
      // fails here.
      if (a == ValueType::Character && b == ValueType::Character) result = ValueType::Character;
      else if (a == ValueType::Numeric && b == ValueType::Numeric) result = ValueType::Numeric;
      else if (a == ValueType::Date && b == ValueType::Numeric) result = ValueType::Date;
      else if (a == ValueType::Numeric && b == ValueType::Date && op == '+') result = ValueType::Date;
      else if (a == ValueType::Date && b == ValueType::Date && op == '-') result = ValueType::Numeric;
      else
        Fail(pos, std::string("type mismatch: ") + ValueTypeName(a) + " " + op + " " +
                      ValueTypeName(b));
      left = Fold(std::make_unique<ArithNode>(std::move(left), std::move(right), op, result));
      left->pos = pos;
    }
    return left;
  }

  NodePtr parseMultiplicative() {
    NodePtr left = parseUnary();
    while (peek().kind == Tok::Star || peek().kind == Tok::Slash || peek().kind == Tok::Percent) {
      char op = peek().kind == Tok::Star ? '*' : (peek().kind == Tok::Slash ? '/' : '%');
      size_t pos = take().pos;
      NodePtr right = parseUnary();
      const char* what = op == '*' ? "*" : (op == '/' ? "/" : "%");
      Expect(*left, ValueType::Numeric, pos, what);
      Expect(*right, ValueType::Numeric, pos, what);
      left = Fold(std::make_unique<ArithNode>(std::move(left), std::move(right), op,
                                              ValueType::Numeric));
      left->pos = pos;
    }
    return left;
  }

  // Unary + checks that the operand is numeric and returns it unchanged; - wraps it in NegateNode.
  // Both recurse, so - - 5 folds to 5.
  NodePtr parseUnary() {
    if (peek().kind == Tok::Minus || peek().kind == Tok::Plus) {
      DepthGuard g(depth_, peek().pos);
      bool negate = peek().kind == Tok::Minus;
      size_t pos = take().pos;
      NodePtr a = parseUnary();
      Expect(*a, ValueType::Numeric, pos, negate ? "unary -" : "unary +");
      if (!negate) return a;
      NodePtr n = Fold(std::make_unique<NegateNode>(std::move(a)));
      n->pos = pos;
      return n;
    }
    return parsePrimary();
  }

  NodePtr parsePrimary() {
    const Token& t = take();
    NodePtr n;
    switch (t.kind) {
      case Tok::Number: n = std::make_unique<NumberLiteral>(t.number); break;
      case Tok::String: n = std::make_unique<TextLiteral>(std::string(t.text)); break;
      case Tok::DateLit: n = std::make_unique<DateLiteral>(t.date); break;
      case Tok::True: n = std::make_unique<LogicalLiteral>(true); break;
      case Tok::False: n = std::make_unique<LogicalLiteral>(false); break;
      // A .NOT. reached in operand position, as in x = .NOT. y, is handed to parseNot; take moved
      // past it, and it is never the last (End) token, so stepping back one restores it exactly.
      case Tok::Not: {
        --k_;
        return parseNot();
      }
      case Tok::LParen: {
        DepthGuard g(depth_, t.pos);
        n = parseOr();
        if (peek().kind != Tok::RParen) Fail(peek().pos, "a ) is missing");
        take();
        return n;
      }
      case Tok::Ident:
        // A name followed by ( is a function call, otherwise a field.
        if (peek().kind == Tok::LParen) return parseCall(t);
        return parseField(t);
      // Fail never returns, so n is set on every path that reaches the end.
      case Tok::End: Fail(t.pos, "the expression ends too early");
      default: Fail(t.pos, "a value is expected here");
    }
    n->pos = t.pos;
    return n;
  }

  NodePtr parseField(const Token& t) {
    // layout_.find gives a negative index for a name that is not a field of the table.
    int index = layout_.find(t.text);
    if (index < 0) Fail(t.pos, "unknown name \"" + std::string(t.text) + "\"");
    const FieldDescriptor& f = layout_.fields[size_t(index)];
    NodePtr n;
    switch (f.storage) {
      case Storage::Numeric: n = std::make_unique<NumericField>(f); n->type = ValueType::Numeric; break;
      case Storage::Integer:
      case Storage::Currency:
      case Storage::Double:
        n = std::make_unique<BinaryNumberField>(f);
        n->type = ValueType::Numeric;
        break;
      case Storage::Date: n = std::make_unique<DateField>(f); n->type = ValueType::Date; break;
      case Storage::DateTime: n = std::make_unique<DateTimeField>(f); n->type = ValueType::Date; break;
      case Storage::Logical: n = std::make_unique<LogicalField>(f); n->type = ValueType::Logical; break;
      // A memo field reads as character text through the memo reader.
      case Storage::MemoPointer: n = std::make_unique<MemoField>(index); break;
      case Storage::Text:
      case Storage::VarText: n = std::make_unique<TextField>(f); n->type = ValueType::Character; break;
    }
    n->pos = t.pos;
    // Two tokens means the expression is the memo field alone (its name and End); only then is
    // memoField_ set for the caller.
    if (f.storage == Storage::MemoPointer && tokens_.size() == 2) *memoField_ = true;
    return n;
  }

  NodePtr parseCall(const Token& name) {
    const FunctionInfo* info = nullptr;
    // Function names are case-insensitive; RTRIM and TRIM both compile to Fn::Trim.
    for (const FunctionInfo& f : kFunctions)
      if (EqualsNoCase(name.text, f.name)) info = &f;
    if (!info) Fail(name.pos, "unknown function \"" + std::string(name.text) + "\"");
    take();  // (
    auto call = std::make_unique<FunctionNode>();
    call->fn = info->fn;
    call->pos = name.pos;
    // argPos keeps each argument's first token position so a type error points at that argument.
    std::vector<size_t> argPos;
    if (peek().kind != Tok::RParen) {
      while (true) {
        argPos.push_back(peek().pos);
        call->args.push_back(parseOr());
        if (peek().kind == Tok::Comma) {
          take();
          continue;
        }
        break;
      }
    }
    if (peek().kind != Tok::RParen) Fail(peek().pos, "a ) is missing");
    take();
    int count = int(call->args.size());
    // Example: LEFT("ab") fails with "LEFT takes 2 arguments, not 1".
    if (count < info->minArgs || count > info->maxArgs) {
      std::string want = info->minArgs == info->maxArgs
                             ? std::to_string(info->minArgs)
                             : std::to_string(info->minArgs) + " to " + std::to_string(info->maxArgs);
      Fail(name.pos, std::string(info->name) + " takes " + want + " argument" +
                         (info->maxArgs == 1 ? "" : "s") + ", not " + std::to_string(count));
    }
    auto arg = [&](size_t i, ValueType t) {
      if (call->args[i]->type != t)
        Fail(argPos[i], std::string("argument ") + std::to_string(i + 1) + " of " + info->name +
                            " must be " + ValueTypeName(t) + ", not " +
                            ValueTypeName(call->args[i]->type));
    };
    using VT = ValueType;
    VT result = VT::Character;
    // pure is false for DATE, DELETED and RECNO, which read the clock or the record with no
    // argument doing so; a call is constant only if it is pure and all its arguments are constant.
    bool pure = true;
    switch (info->fn) {
      case Fn::Trim: case Fn::LTrim: case Fn::AllTrim: case Fn::Upper: case Fn::Lower:
        arg(0, VT::Character);
        break;
      case Fn::Substr:
        arg(0, VT::Character);
        for (size_t i = 1; i < call->args.size(); ++i) arg(i, VT::Numeric);
        break;
      case Fn::Left: case Fn::Right: case Fn::Replicate:
        arg(0, VT::Character);
        arg(1, VT::Numeric);
        break;
      case Fn::Len: arg(0, VT::Character); result = VT::Numeric; break;
      case Fn::At: case Fn::Rat:
        arg(0, VT::Character);
        arg(1, VT::Character);
        result = VT::Numeric;
        break;
      case Fn::Space: arg(0, VT::Numeric); break;
      case Fn::Str: case Fn::StrZero:
        for (size_t i = 0; i < call->args.size(); ++i) arg(i, VT::Numeric);
        // STR(field) writes the number the way the field stores it.
        if (auto* f = dynamic_cast<NumericField*>(call->args[0].get())) {
          // Example: a field of width 8 with 2 decimals makes STR(field) print 3.5 as "    3.50".
          call->defaultWidth = int(f->width);
          call->defaultDecimals = f->decimals;
        }
        break;
      case Fn::Val: arg(0, VT::Character); result = VT::Numeric; break;
      case Fn::Dtos: case Fn::Dtoc: arg(0, VT::Date); break;
      case Fn::Ctod: arg(0, VT::Character); result = VT::Date; break;
      case Fn::Date: result = VT::Date; pure = false; break;
      case Fn::Year: case Fn::Month: case Fn::Day: arg(0, VT::Date); result = VT::Numeric; break;
      case Fn::Iif:
        arg(0, VT::Logical);
        // IIF takes its type from the second argument; the third must match it.
        arg(2, call->args[1]->type);
        result = call->args[1]->type;
        break;
      // EMPTY accepts an argument of any type.
      case Fn::Empty: result = VT::Logical; break;
      case Fn::Deleted: result = VT::Logical; pure = false; break;
      case Fn::Recno: result = VT::Numeric; pure = false; break;
      case Fn::Abs: case Fn::Int: arg(0, VT::Numeric); result = VT::Numeric; break;
      case Fn::Round: arg(0, VT::Numeric); arg(1, VT::Numeric); result = VT::Numeric; break;
      case Fn::Min: case Fn::Max:
        // MIN and MAX take their type from the first argument, and the second must match.
        result = call->args[0]->type;
        if (result == VT::Logical)
          Fail(argPos[0], std::string(info->name) + " compares numbers, dates or text");
        arg(1, result);
        break;
    }
    call->type = result;
    call->constant = pure;
    for (const NodePtr& a : call->args) call->constant = call->constant && a->constant;
    // Folded, so SPACE(3) compiles to a literal of three blanks.
    return Fold(std::move(call));
  }

  std::vector<Token> tokens_;
  // k_ indexes tokens_ and never passes its last (End) entry; depth_ is the DepthGuard count.
  size_t k_ = 0;
  int depth_ = 0;
  const RecordLayout& layout_;
  const bool* lead_;
  bool* memoField_;
};

}  // namespace expr_detail

using namespace expr_detail;

Expression::Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

// Copies the text into the Expression before lexing, so token views point at storage the
// Expression owns. Builds the 256-entry lead-byte table for the code page, takes today's date,
// then parses; a syntax or type error throws and no Expression is returned.
Expression Expression::compile(std::string_view text, const RecordLayout& layout, int codePage) {
  Expression e;
  e.text_ = std::string(text);
  e.codePage_ = codePage;
  for (int b = 0; b < 256; ++b) e.leadByte_[b] = ravolin::IsLeadByte(codePage, uint8_t(b));
  e.today_ = Today();
  Parser parser(e.text_, layout, e.leadByte_, &e.memoField_);
  e.root_ = parser.parseAll();
  e.type_ = e.root_->type;
  return e;
}

// Each evaluation builds a fresh context; its lead-byte and memo pointers refer to this
// Expression's members.
void Expression::prepare(EvalContext& c, const RecordRef& r) const {
  c.data = r.bytes.data();
  c.size = r.bytes.size();
  c.recno = r.recno;
  c.memo = &memoReader_;
  c.today = today_;
  c.lead = leadByte_;
}

namespace {
void CheckType(ValueType have, ValueType want) {
  if (have != want)
    throw Error(ErrorKind::InvalidArgument,
                std::string("the expression gives a ") + ValueTypeName(have) + " value, not " +
                    ValueTypeName(want));
}
}  // namespace

// Each typed accessor throws InvalidArgument unless the expression has that type; node buffers are
// reused, so a result built in one call is overwritten by the next evaluation.
bool Expression::logical(const RecordRef& r) const {
  CheckType(type_, ValueType::Logical);
  EvalContext c;
  prepare(c, r);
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

// The view may point into r's bytes, into a node's buffer or into a literal; copy it before the
// record changes or the expression runs again.
std::string_view Expression::text(const RecordRef& r) const {
  CheckType(type_, ValueType::Character);
  EvalContext c;
  prepare(c, r);
  return root_->text(c);
}

// Numbers use the shortest round-trip form of std::to_chars (1.5 gives "1.5"), dates yyyymmdd or
// eight blanks, logicals "T" or "F".
std::string Expression::toString(const RecordRef& r) const {
  switch (type_) {
    case ValueType::Character: return std::string(text(r));
    case ValueType::Numeric: {
      char tmp[64];
      auto res = std::to_chars(tmp, tmp + sizeof tmp, number(r));
      return std::string(tmp, res.ptr);
    }
    case ValueType::Date: {
      int32_t d = date(r);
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
