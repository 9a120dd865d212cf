/*
 * Builds a per-code-page table of character lengths by first byte and uses it to find where text
 * can be cut without splitting a character. WholeCharsLength steps through the characters with
 * CharSteps::lengthAt, and CutAtCharBoundary trims a prefix back to its last whole character.
 */
#include "common/char_boundary.h"

#include "common/codepage.h"

namespace ravolin {

CharSteps::CharSteps(int codePage) {
  // In UTF-8, lead bytes C2-DF take one more byte, E0-EF two and F0-F4 three, each flagged so that
  // only continuation bytes count; every other byte stands alone.
  if (codePage == kUtf8CodePage) {
    for (int b = 0xC2; b <= 0xDF; ++b) step[b] = 1 | kCheckContinuation;
    for (int b = 0xE0; b <= 0xEF; ++b) step[b] = 2 | kCheckContinuation;
    for (int b = 0xF0; b <= 0xF4; ++b) step[b] = 3 | kCheckContinuation;
    return;
  }
  // In a double-byte page, each lead byte takes exactly one byte after it, whatever that byte is.
  for (int b = 0x80; b <= 0xFF; ++b)
    if (IsLeadByte(codePage, static_cast<unsigned char>(b))) step[b] = 1;
}

size_t WholeCharsLength(std::string_view text, const CharSteps& steps) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t length = steps.lengthAt(text, i);
    const size_t wanted = 1 + (steps.step[static_cast<uint8_t>(text[i])] & 0x0F);
    // Only the last character can come out short, because lengthAt stops at the end of the text.
    // For example, UTF-8 "a\xE4\xB8" at i=1 wants 3 bytes, gets 2 and reaches the end, so the
    // result is 1.
    if (length < wanted && i + length == text.size()) return i;  // cut short by the end
    i += length;
  }
  return i;
}

std::string_view CutAtCharBoundary(std::string_view text, size_t limit, const CharSteps& steps) {
  if (text.size() <= limit) return text;
  const std::string_view head = text.substr(0, limit);
  return head.substr(0, WholeCharsLength(head, steps));
}

std::string_view CutAtCharBoundary(std::string_view text, size_t limit, int codePage) {
  // The step table is built only when a cut is needed.
  if (text.size() <= limit) return text;
  return CutAtCharBoundary(text, limit, CharSteps(codePage));
}

}  // namespace ravolin
