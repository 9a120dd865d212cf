/*
 * Maps function names to their argument rules, checks each call's argument count and types while
 * compiling, and evaluates the calls. FindFunction looks a name up in a fixed table. TypeCall then
 * sets the call node's result type and constant flag and, for STR or STRZERO on a numeric field,
 * its default width and decimals. At evaluation the node answers through whichever of text,
 * number, date or logical matches its type, switching on fn. A built result lives in the node's
 * buf, so a view returned from buf changes when the node is evaluated again.
 */
#include "engine/expr/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/base/calendar.h"
#include "engine/expr/lexer.h"
#include "engine/expr/values.h"

namespace xbase::expr_detail {

namespace {

// Several names may share one Fn: TRIM and RTRIM both trim on the right. minArgs and maxArgs bound
// the count TypeCall accepts, so SUBSTR takes 2 or 3 arguments and DATE none.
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

}  // namespace

// A linear scan of the table. Each name appears in it once, so the order of entries never decides
// a match.
const FunctionInfo* FindFunction(std::string_view name) {
  for (const FunctionInfo& f : kFunctions)
    if (EqualsNoCase(name, f.name)) return &f;
  return nullptr;
}

void TypeCall(FunctionNode& call, const FunctionInfo& info, size_t namePos,
              const std::vector<size_t>& argPos) {
  int count = int(call.args.size());
  // The message reads, for example, "SUBSTR takes 2 to 3 arguments, not 1" or "TRIM takes 1
  // argument, not 2". The plural "s" is dropped only when maxArgs is 1.
  if (count < info.minArgs || count > info.maxArgs) {
    std::string want = info.minArgs == info.maxArgs
                           ? std::to_string(info.minArgs)
                           : std::to_string(info.minArgs) + " to " + std::to_string(info.maxArgs);
    Fail(namePos, std::string(info.name) + " takes " + want + " argument" +
                       (info.maxArgs == 1 ? "" : "s") + ", not " + std::to_string(count));
  }
  // Rejects argument i unless its type, already set while parsing, equals t. argPos lets the
  // message point at that argument. Fail throws, so checking stops at the first mismatch.
  auto arg = [&](size_t i, ValueType t) {
    if (call.args[i]->type != t)
      Fail(argPos[i], std::string("argument ") + std::to_string(i + 1) + " of " + info.name +
                          " must be " + ValueTypeName(t) + ", not " +
                          ValueTypeName(call.args[i]->type));
  };
  using VT = ValueType;
  // Character and pure are defaults that each case overrides only where it differs. DATE, DELETED
  // and RECNO read the clock or the record, so they are never pure and never count as constant.
  VT result = VT::Character;
  bool pure = true;
  switch (info.fn) {
    case Fn::Trim: case Fn::LTrim: case Fn::AllTrim: case Fn::Upper: case Fn::Lower:
      arg(0, VT::Character);
      break;
    case Fn::Substr:
      arg(0, VT::Character);
      // Checks the one or two numeric arguments that follow the text, whichever are present.
      for (size_t i = 1; i < call.args.size(); ++i) arg(i, VT::Numeric);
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
      for (size_t i = 0; i < call.args.size(); ++i) arg(i, VT::Numeric);
      // STR(field) writes the number the way the field stores it.
      if (auto* f = dynamic_cast<NumericField*>(call.args[0].get())) {
        // Taken only when the first argument is itself a NumericField node. STR(field + 0) and
        // binary numeric fields keep the width 10 and 0 decimals.
        call.defaultWidth = int(f->width);
        call.defaultDecimals = f->decimals;
      }
      break;
    case Fn::Val: arg(0, VT::Character); result = VT::Numeric; break;
    case Fn::Dtos: case Fn::Dtoc: arg(0, VT::Date); break;
    case Fn::Ctod: arg(0, VT::Character); result = VT::Date; break;
    case Fn::Date: result = VT::Date; pure = false; break;
    case Fn::Year: case Fn::Month: case Fn::Day: arg(0, VT::Date); result = VT::Numeric; break;
    // The third argument must match the type of the second, which becomes the result. IIF(x, 1,
    // "a") therefore fails at argument 3.
    case Fn::Iif:
      arg(0, VT::Logical);
      arg(2, call.args[1]->type);
      result = call.args[1]->type;
      break;
    // EMPTY accepts an argument of any type, so nothing is checked here.
    case Fn::Empty: result = VT::Logical; break;
    case Fn::Deleted: result = VT::Logical; pure = false; break;
    case Fn::Recno: result = VT::Numeric; pure = false; break;
    case Fn::Abs: case Fn::Int: arg(0, VT::Numeric); result = VT::Numeric; break;
    case Fn::Round: arg(0, VT::Numeric); arg(1, VT::Numeric); result = VT::Numeric; break;
    // The first argument's type is the result and the second must match it. Logical values are
    // refused because they have no order here.
    case Fn::Min: case Fn::Max:
      result = call.args[0]->type;
      if (result == VT::Logical)
        Fail(argPos[0], std::string(info.name) + " compares numbers, dates or text");
      arg(1, result);
      break;
  }
  // The call is constant only when it is pure and every argument is constant. Its depth is one
  // more than its deepest argument's.
  call.type = result;
  call.constant = pure;
  for (const NodePtr& a : call.args) {
    call.constant = call.constant && a->constant;
    call.above(*a);
  }
}

int FunctionNode::IntArg(EvalContext& c, size_t i, int fallback) {
  if (i >= args.size()) return fallback;
  // The 10^9 bound keeps the conversion to int within range.
  return int(TruncClamped(args[i]->number(c), 1000000000));
}

std::string_view FunctionNode::FormatStr(EvalContext& c, bool zeros) {
  double n = args[0]->number(c);
  int width = std::clamp(IntArg(c, 1, defaultWidth), 0, int(kMaxExpressionText));
  // Decimals default to the field's only when STR has a single argument. STR(field, 8) writes 0
  // decimals even for a field with 2.
  int decimals = std::clamp(IntArg(c, 2, args.size() > 1 ? 0 : defaultDecimals), 0, 30);
  double scale = Pow10(decimals);
  // For example, STR(-12.5, 8, 1): scale 10, -125 / 10 = -12.5, tmp "-12.5", len 5, padded to "
  // -12.5". STRZERO gives "-00012.5".
  double r = RoundAway(n * scale) / scale;
  if (r == 0) r = 0;  // no "-0"
  char tmp[400];
  // Infinite or NaN values, and magnitudes from 1e300 up, skip snprintf and fall to the asterisks.
  // Below that, 400 bytes hold about 300 integer digits, 30 decimals and a sign.
  int len = std::isfinite(r) && std::fabs(r) < 1e300
                ? std::snprintf(tmp, sizeof tmp, "%.*f", decimals, r)
                : -1;
  buf.clear();
  // A number too wide for the field becomes width asterisks: STR(12345, 3) gives "***".
  if (len < 0 || len > width) {
    buf.assign(size_t(width), '*');
    return buf;
  }
  // The sign goes before the padding zeros, so the digits stay right-aligned behind it.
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

std::string_view FunctionNode::CaseMapped(EvalContext& c, bool upper) {
  // Copies the argument into buf and maps ASCII letters only. A multibyte character, as c.lead
  // judges it, is stepped over whole, so none of its bytes are ever mapped.
  std::string_view s = args[0]->text(c);
  buf.assign(s);
  for (size_t i = 0; i < buf.size(); ++i) {
    unsigned char ch = uint8_t(buf[i]);
    if (c.lead->startsWide(ch)) {
      i += CharLen(buf, i, c.lead) - 1;  // a wide character: its other bytes never change
      continue;
    }
    if (upper && ch >= 'a' && ch <= 'z') buf[i] = char(ch - 32);
    if (!upper && ch >= 'A' && ch <= 'Z') buf[i] = char(ch + 32);
  }
  return buf;
}

// Trims, SUBSTR, LEFT, RIGHT, IIF, MIN and MAX return views into an argument's own text. The other
// cases return views into buf.
std::string_view FunctionNode::text(EvalContext& c) {
  switch (fn) {
    case Fn::Trim: return TrimRight(args[0]->text(c));
    case Fn::LTrim: return TrimLeft(args[0]->text(c));
    case Fn::AllTrim: return TrimLeft(TrimRight(args[0]->text(c)));
    case Fn::Upper: return CaseMapped(c, true);
    case Fn::Lower: return CaseMapped(c, false);
    case Fn::Substr: {
      // SUBSTR("ABCDE", -2, 5): start 5 - 2 + 1 = 4, count min(5, 5 - 4 + 1) = 2, giving "DE". A
      // start of 0 counts as 1, and a start past the end gives "".
      std::string_view s = args[0]->text(c);
      int64_t start = IntArg(c, 1, 1);
      int64_t size = int64_t(s.size());
      if (start < 0) start = std::max<int64_t>(size + start + 1, 1);
      if (start == 0) start = 1;
      if (start > size) return {};
      // Without a third argument the count is the whole length, which min then cuts to the rest of
      // the text.
      int64_t count = args.size() > 2 ? IntArg(c, 2, 0) : size;
      if (count <= 0) return {};
      return s.substr(size_t(start - 1), size_t(std::min(count, size - start + 1)));
    }
    case Fn::Left: {
      std::string_view s = args[0]->text(c);
      int n = IntArg(c, 1, 0);
      // A count of zero or less gives "". A count beyond the length gives the whole text.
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
      // The count is held to 0..kMaxExpressionText, so a negative count gives "".
      int n = std::clamp(IntArg(c, 0, 0), 0, int(kMaxExpressionText));
      buf.assign(size_t(n), ' ');
      return buf;
    }
    case Fn::Replicate: {
      std::string_view s = args[0]->text(c);
      int n = IntArg(c, 1, 0);
      buf.clear();
      // Ends after n copies, at once on empty text or a count of zero or less, and once buf
      // reaches kMaxExpressionText.
      for (int i = 0; i < n && !s.empty() && buf.size() < kMaxExpressionText; ++i)
        AppendClamped(buf, s);
      return buf;
    }
    case Fn::Str: return FormatStr(c, false);
    case Fn::StrZero: return FormatStr(c, true);
    case Fn::Dtos: {
      int32_t d = args[0]->date(c);
      // The empty date writes eight blanks, the same width as a filled yyyymmdd.
      if (d == 0) return "        ";
      int y, m, dd;
      DateOfDayNumber(d, &y, &m, &dd);
      char tmp[16];
      std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, dd);
      buf.assign(tmp, 8);
      return buf;
    }
    case Fn::Dtoc: {
      char tmp[kDateTextLength];
      WriteDate(args[0]->date(c), dateFormat, tmp);
      // DTOC writes exactly kDateTextLength bytes in the node's dateFormat.
      buf.assign(tmp, kDateTextLength);
      return buf;
    }
    case Fn::Iif: return args[0]->logical(c) ? args[1]->text(c) : args[2]->text(c);
    case Fn::Min:
    case Fn::Max: {
      std::string_view x = args[0]->text(c);
      std::string_view y = args[1]->text(c);
      int cmp = CompareText(x, y);
      // MIN keeps x when x <= y and MAX keeps x when x > y, so on a tie MIN gives x and MAX gives
      // y.
      return (fn == Fn::Min) == (cmp <= 0) ? x : y;
    }
    default: return {};
  }
}

double FunctionNode::number(EvalContext& c) {
  switch (fn) {
    // Counts bytes, trailing blanks included, not characters.
    case Fn::Len: return double(args[0]->text(c).size());
    case Fn::At: {
      std::string_view needle = args[0]->text(c);
      // Returns a 1-based position, or 0 for an empty or absent needle: AT("C", "ABC") is 3.
      // FindAligned matches only at character boundaries.
      if (needle.empty()) return 0;
      size_t p = FindAligned(args[1]->text(c), needle, c.lead);
      return p == std::string_view::npos ? 0.0 : double(p + 1);
    }
    case Fn::Rat: {
      std::string_view needle = args[0]->text(c);
      std::string_view hay = args[1]->text(c);
      if (needle.empty() || needle.size() > hay.size()) return 0;
      size_t last = 0;
      // Steps one character at a time, so a match never starts inside a multibyte character. The
      // last match wins: RAT("A", "ABA") is 3.
      for (size_t i = 0; i + needle.size() <= hay.size(); i += CharLen(hay, i, c.lead))
        if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) last = i + 1;
      return double(last);
    }
    case Fn::Val: return ParseLeadingNumber(args[0]->text(c));
    case Fn::Year:
    case Fn::Month:
    case Fn::Day: {
      int y, m, d;
      DateOfDayNumber(args[0]->date(c), &y, &m, &d);
      return fn == Fn::Year ? y : (fn == Fn::Month ? m : d);
    }
    case Fn::Iif: return args[0]->logical(c) ? args[1]->number(c) : args[2]->number(c);
    case Fn::Recno: return c.recno;
    case Fn::Abs: return std::fabs(args[0]->number(c));
    // Truncates toward zero: INT(-2.7) is -2.
    case Fn::Int: return std::trunc(args[0]->number(c));
    case Fn::Round: {
      double n = args[0]->number(c);
      // Decimals are held to -20..20. When the scaling overflows to infinity or NaN, the input
      // comes back unchanged.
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

int32_t FunctionNode::date(EvalContext& c) {
  switch (fn) {
    case Fn::Ctod: return ReadDate(args[0]->text(c), dateFormat);
    case Fn::Date: return c.today;
    case Fn::Iif: return args[0]->logical(c) ? args[1]->date(c) : args[2]->date(c);
    // The empty date is 0, so it compares below any date number above 0.
    case Fn::Min: return std::min(args[0]->date(c), args[1]->date(c));
    case Fn::Max: return std::max(args[0]->date(c), args[1]->date(c));
    default: return 0;
  }
}

bool FunctionNode::logical(EvalContext& c) {
  switch (fn) {
    case Fn::Iif: return args[0]->logical(c) ? args[1]->logical(c) : args[2]->logical(c);
    // A record is deleted when its first byte is '*'. An empty record is not deleted.
    case Fn::Deleted: return c.size > 0 && c.data[0] == '*';
    case Fn::Empty: {
      Node& a = *args[0];
      // Blank text (only spaces, tabs, CR or LF, or none at all), zero, the empty date and false
      // are empty.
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

}  // namespace xbase::expr_detail
