// Where characters begin and end in text stored in a code page.
//
// Table text is bytes of one code page. In the double-byte pages (949, 936,
// 950, 932) a lead byte and the byte after it are one character, and that
// second byte may look like ASCII (in 949, 똠 is 8C 63). In UTF-8 (65001) a
// character is one to four bytes. Cutting, searching or case-changing text
// byte by byte would split such characters; everything that cuts or steps
// through table text goes through these helpers instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ravolin {

// Per first byte: how many bytes may follow it in the same character, in the
// low nibble (0 for a character of one byte). kCheckContinuation is set for
// UTF-8 lead bytes: only bytes 0x80-0xBF continue such a character, so a
// broken sequence never swallows the ASCII after it.
inline constexpr uint8_t kCheckContinuation = 0x10;

struct CharSteps {
  uint8_t step[256] = {};

  explicit CharSteps(int codePage);

  // True when `b` starts a character of more than one byte.
  bool startsWide(uint8_t b) const { return step[b] != 0; }

  // Length in bytes of the character that starts at `i` (< text.size()); never
  // runs past the end of `text`.
  size_t lengthAt(std::string_view text, size_t i) const {
    const uint8_t s = step[static_cast<uint8_t>(text[i])];
    if (s == 0) return 1;
    const size_t room = text.size() - i - 1;
    size_t extra = s & 0x0F;
    if (extra > room) extra = room;
    if (!(s & kCheckContinuation)) return 1 + extra;
    size_t n = 1;
    while (n <= extra && (static_cast<uint8_t>(text[i + n]) & 0xC0) == 0x80) ++n;
    return n;
  }
};

// Length of `text` without a character cut short at its end (a lead byte
// alone, a UTF-8 sequence missing its last bytes); text.size() when the last
// character is whole. What a reader carries over to the next piece of text.
size_t WholeCharsLength(std::string_view text, const CharSteps& steps);

// The longest prefix of `text` of at most `limit` bytes that ends at a
// character boundary of `codePage` (a character that does not fit is left
// out whole). `text` itself when it is no longer than `limit`.
std::string_view CutAtCharBoundary(std::string_view text, size_t limit, int codePage);
std::string_view CutAtCharBoundary(std::string_view text, size_t limit, const CharSteps& steps);

}  // namespace ravolin
