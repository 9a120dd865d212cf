#include "common/system_charset.h"

#include <windows.h>

#include "common/utf8.h"

namespace ravolin {

SystemCharset::SystemCharset(int codePage) : codePage_(codePage) {
  known_ = codePage > 0 && IsValidCodePage(static_cast<UINT>(codePage)) != 0;
}

SystemCharset::~SystemCharset() = default;

std::string SystemCharset::toUtf8(const char* bytes, size_t length) const {
  if (!known_ || length == 0 || length > 8) return {};
  // MB_ERR_INVALID_CHARS: a byte or pair the code page does not assign
  // fails instead of turning into the default character.
  wchar_t wide[16];
  const int n = MultiByteToWideChar(static_cast<UINT>(codePage_), MB_ERR_INVALID_CHARS, bytes,
                                    static_cast<int>(length), wide, 16);
  if (n <= 0) return {};
  std::string out;
  for (int i = 0; i < n; ++i) {
    uint32_t cp = static_cast<uint16_t>(wide[i]);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
      const uint32_t low = static_cast<uint16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(cp, out);
  }
  return out;
}

}  // namespace ravolin
