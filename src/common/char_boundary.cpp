#include "common/char_boundary.h"

#include "common/codepage.h"

namespace ravolin {

CharSteps::CharSteps(int codePage) {
  if (codePage == kUtf8CodePage) {
    for (int b = 0xC2; b <= 0xDF; ++b) step[b] = 1 | kCheckContinuation;
    for (int b = 0xE0; b <= 0xEF; ++b) step[b] = 2 | kCheckContinuation;
    for (int b = 0xF0; b <= 0xF4; ++b) step[b] = 3 | kCheckContinuation;
    return;
  }
  for (int b = 0x80; b <= 0xFF; ++b)
    if (IsLeadByte(codePage, static_cast<unsigned char>(b))) step[b] = 1;
}

std::string_view CutAtCharBoundary(std::string_view text, size_t limit, const CharSteps& steps) {
  if (text.size() <= limit) return text;
  size_t keep = 0;
  while (keep < limit) {
    const size_t length = steps.lengthAt(text, keep);
    if (keep + length > limit) break;
    keep += length;
  }
  return text.substr(0, keep);
}

std::string_view CutAtCharBoundary(std::string_view text, size_t limit, int codePage) {
  if (text.size() <= limit) return text;
  return CutAtCharBoundary(text, limit, CharSteps(codePage));
}

}  // namespace ravolin
