/*
 * Implements SystemCharset on iconv: the constructor opens one descriptor from the code page's
 * iconv name to UTF-8, and each toUtf8 call resets it and converts into a 32-byte buffer.
 */
#include "common/system_charset.h"

#include <iconv.h>

#include "common/codepage.h"

namespace ravolin {

SystemCharset::SystemCharset(int codePage) : codePage_(codePage) {
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  handle_ = cd;
  known_ = true;
}

SystemCharset::~SystemCharset() {
  if (known_) iconv_close(static_cast<iconv_t>(handle_));
}

std::string SystemCharset::toUtf8(const char* bytes, size_t length) const {
  if (!known_) return {};
  iconv_t cd = static_cast<iconv_t>(handle_);
  char buf[32];
  char* src = const_cast<char*>(bytes);
  size_t srcLeft = length;
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each question
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // A failed conversion or leftover input bytes give the empty string, which callers take as no
  // character.
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return {};
  return std::string(buf, static_cast<size_t>(dst - buf));
}

}  // namespace ravolin
