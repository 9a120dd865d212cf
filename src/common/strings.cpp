#include "common/strings.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/codepage.h"

namespace ravolin {

std::string ReplaceStr(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  if (search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(search, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + search.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string PadRight(std::string_view text, int width, char fill) {
  std::string out(text);
  if (width > 0 && out.size() < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - out.size(), fill);
  return out;
}

namespace {

// Haystacks up to this length are searched without setup (quadratic at
// worst, which at this length costs less than any setup).
constexpr size_t kShortHay = 512;

// The first place at or after `at` where the whole needle (n >= 2 bytes)
// starts, byte by byte: the first two bytes sieve, memcmp confirms.
const unsigned char* FindFrom(const unsigned char* h, size_t at, size_t last, const unsigned char* n,
                              size_t needleLength) {
  for (; at <= last; ++at)
    if (h[at] == n[0] && h[at + 1] == n[1] && std::memcmp(h + at + 2, n + 2, needleLength - 2) == 0)
      return h + at;
  return nullptr;
}

}  // namespace

const void* FindBytes(const void* hay, size_t hayLength, const void* needle, size_t needleLength) {
  if (needleLength == 0) return hay;
  if (needleLength > hayLength) return nullptr;
  if (needleLength == 1) return std::memchr(hay, *static_cast<const unsigned char*>(needle), hayLength);
  const auto* h = static_cast<const unsigned char*>(hay);
  const auto* n = static_cast<const unsigned char*>(needle);
  if (hayLength > kShortHay) {
#ifdef __GLIBC__
    return memmem(hay, hayLength, needle, needleLength);  // linear whatever the bytes
#else
    for (size_t at = 0; hayLength - at >= needleLength; ++at) {
      const void* hit = std::memchr(h + at, n[0], hayLength - at - needleLength + 1);
      if (hit == nullptr) return nullptr;
      at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - h);
      if (std::memcmp(h + at + 1, n + 1, needleLength - 1) == 0) return h + at;
    }
    return nullptr;
#endif
  }
  // A field value is short: a search costs its setup more than its scan, so
  // it has none. Sixteen places at a time are sieved by the needle's first
  // two bytes; each place that passes is compared whole.
  const size_t last = hayLength - needleLength;  // the last place the needle fits
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(n[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(n[1]));
  // Places at..at+15 read bytes at..at+16: all within the haystack.
  for (; at + 16 < hayLength && at + 15 <= last; at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + 1));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
    while (mask != 0) {
      const size_t p = at + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + p + 2, n + 2, needleLength - 2) == 0) return h + p;
      mask &= mask - 1;
    }
  }
#endif
  return FindFrom(h, at, last, n, needleLength);
}

std::string RepeatChar(char c, int count) {
  return count < 1 ? std::string() : std::string(static_cast<size_t>(count), c);
}

namespace {
template <char From, char To>
std::string ChangeAsciiCase(std::string_view text, int codePage) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(codePage, b) && i + 1 < out.size()) {
      ++i;  // the trail byte belongs to the character; leave it alone
      continue;
    }
    if (b >= From && b <= From + 25) out[i] = static_cast<char>(b - From + To);
  }
  return out;
}
}  // namespace

std::string AsciiUpper(std::string_view text, int codePage) {
  return ChangeAsciiCase<'a', 'A'>(text, codePage);
}

std::string AsciiLower(std::string_view text, int codePage) {
  return ChangeAsciiCase<'A', 'a'>(text, codePage);
}

std::string_view TrimRightBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view TrimLeftBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

}  // namespace ravolin
