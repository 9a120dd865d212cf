// Value routines of the expression language (values.h) and the text
// search helpers of expression.h.
#include "engine/expr/values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/strings.h"
#include "engine/base/calendar.h"
#include "engine/expr/expression.h"

namespace xbase::expr_detail {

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

// Compares bytes up to the shorter length, and only a shorter a counts as less. So "AB" against
// "ABC" gives -1, while "ABC" against "AB" gives 0.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : 0;
}

// Every power up to 1e22 is exact in a double, which both the fast path below and Pow10 rely on.
const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The fast path accumulates at most 18 significant digits, and leading zeros do not count toward
// them. For "  -12.50", mantissa 1250 with fraction 2 gives 12.5, then negated. Text with no
// digits gives 0.
double ParseLeadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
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
  // Below 2^53 the mantissa is exact, so the single division by an exact power of ten gives the
  // correctly rounded result.
  if (!slow && fraction <= 22 && mantissa < (uint64_t(1) << 53)) {
    double v = double(mantissa) / kPow10[fraction];
    return negative ? -v : v;
  }
  // The slow path runs on more digits, more than 22 fraction digits or an exponent. It copies at
  // most 79 bytes for strtod, which stops at the first character that is not part of a number.
  char buf[80];
  size_t n = std::min(s.size() - start, sizeof(buf) - 1);
  std::memcpy(buf, s.data() + start, n);
  buf[n] = 0;
  double v = std::strtod(buf, nullptr);
  return std::isfinite(v) ? v : 0.0;
}

double RoundAway(double x) {
  // Scaling by 1 + 8 machine epsilons nudges the magnitude up on either sign. A product that fell
  // a few units short of .5 then still rounds away from zero.
  return std::round(x * (1.0 + 8 * 2.220446049250313e-16));
}

double Pow10(int n) {
  if (n >= 0 && n <= 22) return kPow10[n];
  // 1/10^k divided out is the double nearest 10^-k; not every C runtime's
  // pow gives that (MinGW's gives 0.01 one unit off, and ROUND(1234, -2)
  // came out 1199.9999999999998).
  if (n < 0 && n >= -22) return 1.0 / kPow10[-n];
  // Outside ±22 the runtime's pow is used as it is.
  return std::pow(10.0, n);
}

// For example, 1e30 with limit 1000 gives 1000, and -3.7 gives -3.
int64_t TruncClamped(double v, int64_t limit) {
  const double bound = double(limit);
  if (!(v > -bound)) return -limit;  // NaN too
  if (!(v < bound)) return limit;
  return int64_t(std::trunc(v));
}

int32_t DateFromDigits(std::string_view s) {
  // Only the first eight bytes are read, as year, month and day digits. A shorter text or any
  // non-digit among them gives 0, and bytes after them are ignored.
  if (s.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v[i] = s[i] - '0';
  }
  return DayNumber(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5],
                   v[6] * 10 + v[7]);
}

// Accepts three groups of 1 to 4 digits, in year, month, day order, separated by -, / or .. Blanks
// are skipped anywhere.
int32_t ParseStrictDate(std::string_view s, bool* ok) {
  int parts[3] = {0, 0, 0};
  int k = 0, len = 0;
  *ok = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (++len > 4) return 0;
      parts[k] = parts[k] * 10 + (c - '0');
    } else if ((c == '-' || c == '/' || c == '.') && len > 0 && k < 2) {
      ++k;
      len = 0;
    } else if (c == ' ') {
      continue;
    } else {
      return 0;
    }
  }
  if (s.find_first_not_of(' ') == std::string_view::npos) {
    *ok = true;
    return 0;  // {^} / {} : the empty date
  }
  // Exactly two separators and a non-empty last group are required, so a text ending in a
  // separator is refused.
  if (k != 2 || len == 0) return 0;
  int32_t d = DayNumber(parts[0], parts[1], parts[2]);
  *ok = d != 0;
  return d;
}

void AppendClamped(std::string& out, std::string_view s) {
  // Once the total reaches kMaxExpressionText, further text is dropped; the last piece is cut at
  // that byte count.
  if (out.size() >= kMaxExpressionText) return;
  out.append(s.substr(0, kMaxExpressionText - out.size()));
}


}  // namespace xbase::expr_detail

namespace xbase {

using expr_detail::CharLen;

// Finds the needle only where a character starts. A hit that begins inside a multibyte character
// is skipped, and the search resumes one byte later. boundary only moves forward, so the character
// walk is done once over the whole search.
size_t FindAligned(std::string_view hay, std::string_view needle, const ravolin::CharSteps* lead) {
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return std::string_view::npos;
  size_t from = 0, boundary = 0;
  while (from + needle.size() <= hay.size()) {
    const void* hit = ravolin::FindBytes(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    if (!hit) return std::string_view::npos;
    size_t p = size_t(static_cast<const char*>(hit) - hay.data());
    while (boundary < p) boundary += CharLen(hay, boundary, lead);
    if (boundary == p) return p;
    from = p + 1;
  }
  return std::string_view::npos;
}

// % matches any run of characters, _ matches exactly one whole character, and anything else must
// match a whole character byte for byte. On a mismatch, only the most recent % is retried, with
// one more character given to it each time. For "AB%" against "ABCD", the % absorbs C and then D
// before the pattern is reported as matched.
bool LikeMatch(std::string_view value, std::string_view pattern, const ravolin::CharSteps* lead) {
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
  return p == pattern.size();
}

}  // namespace xbase
