// Byte-string routines shared by the structure tools, the RTF conversion and
// the expression language. All of them work on bytes in the table's code page
// (std::string holds bytes, not UTF-8) and never split a double-byte character.
#pragma once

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

// The first place of `needle` in `hay`, or null: memmem, which glibc has
// and the Windows C runtime has not.
const void* FindBytes(const void* hay, size_t hayLength, const void* needle, size_t needleLength);

// `count` copies of `c`; empty when count < 1.
std::string RepeatChar(char c, int count);

// Upper-/lower-cases the ASCII letters a-z / A-Z only. Double-byte characters
// of `codePage` are stepped over whole: their second byte may be an ASCII
// letter (in code page 949, 똠 is 8C 63) and must never change.
std::string AsciiUpper(std::string_view text, int codePage = 949);
std::string AsciiLower(std::string_view text, int codePage = 949);

// Trailing and leading blanks (0x20 only), as xBase TRIM/LTRIM do.
std::string_view TrimRightBlanks(std::string_view text);
std::string_view TrimLeftBlanks(std::string_view text);

}  // namespace ravolin
