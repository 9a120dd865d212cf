// Byte-string routines shared by the structure tools, the RTF conversion and
// the expression language. All of them work on bytes in the table's code page
// (std::string holds bytes, not UTF-8) and never split a double-byte character.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ravolin {

// Returns `text` with every occurrence of `search` replaced by `replacement`.
// Occurrences are found left to right; after a replacement the search resumes
// behind the replaced occurrence, so inserted text is never searched again
// (",,," with ",," -> "," gives ",,"). An empty `search` leaves the text as is.
std::string ReplaceStr(std::string_view text, std::string_view search,
                       std::string_view replacement);

// `text` followed by (width - length) copies of `fill` when it is shorter than
// `width`; otherwise `text` unchanged (never cut).
std::string PadRight(std::string_view text, int width, char fill = ' ');

// The first place of `needle` in `hay`, or null, as memmem finds it (which
// the Windows C runtime has not); a short haystack (a field value) is
// searched without memmem's setup, a long one in linear time.
const void* FindBytes(const void* hay, size_t hayLength, const void* needle, size_t needleLength);

// `count` copies of `c`; empty when count < 1.
std::string RepeatChar(char c, int count);

// Upper-/lower-cases the ASCII letters a-z / A-Z only. Double-byte characters
// of `codePage` are stepped over whole: their second byte may be an ASCII
// letter (in code page 949, 똠 is 8C 63) and must never change.
std::string AsciiUpper(std::string_view text, int codePage = 949);
std::string AsciiLower(std::string_view text, int codePage = 949);

// The length of p[0, n) without its trailing blanks and NUL bytes (how a
// stored field ends), eight bytes a step: fields are mostly padding.
inline size_t LengthWithoutTrailingBlanks(const char* p, size_t n) {
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    if ((w & 0xDFDFDFDFDFDFDFDFull) != 0) break;  // a byte other than 0x20 or 0x00
    n -= 8;
  }
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return n;
}

// Trailing and leading blanks (0x20 only), as xBase TRIM/LTRIM do.
std::string_view TrimRightBlanks(std::string_view text);
std::string_view TrimLeftBlanks(std::string_view text);

}  // namespace ravolin
