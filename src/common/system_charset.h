// The operating system's own conversion from a code page to Unicode, asked
// one character at a time while the code-page tables (CodePageDecoder,
// Collation) are built; nothing converts through it afterwards. Linux asks
// glibc's iconv (system_charset_iconv.cpp), Windows MultiByteToWideChar
// (system_charset_win.cpp); CMake builds the one for the target system.
#pragma once

#include <cstddef>
#include <string>

namespace ravolin {

class SystemCharset {
 public:
  // A converter from `codePage` (a Windows code page number; not 65001,
  // which the callers read themselves).
  explicit SystemCharset(int codePage);
  ~SystemCharset();
  SystemCharset(const SystemCharset&) = delete;
  SystemCharset& operator=(const SystemCharset&) = delete;

  // True when the system converts this code page.
  bool known() const { return known_; }
  // The UTF-8 form of `length` bytes that are whole characters of the code
  // page; "" when any of them does not convert (or the page is not known).
  std::string toUtf8(const char* bytes, size_t length) const;

 private:
  int codePage_;
  bool known_ = false;
  void* handle_ = nullptr;  // iconv's descriptor on Linux, unused on Windows
};

}  // namespace ravolin
