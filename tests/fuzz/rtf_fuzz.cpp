// libFuzzer target for the RTF reader: any bytes must read into a document
// (never a crash, never a read outside the input), and both the formatted
// and the plain-text path give valid UTF-8. (The two paths may differ on
// invalid double-byte sequences cut by a format change, so they are not
// compared here.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewers/codecs/rtf_reader.h"

namespace {

bool IsValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first byte chooses the default code page, so both single- and
  // double-byte decoding are exercised.
  int codePage = size > 0 && (data[0] & 1) ? 1252 : 949;
  ravolin::rtf::ReadOptions options;
  options.defaultCodePage = codePage;
  const ravolin::rtf::Document doc = ravolin::rtf::ReadRtf(in, options);
  const std::string formatted = ravolin::rtf::PlainText(doc);
  const std::string plain = ravolin::rtf::RtfToPlainText(in, codePage);
  if (!IsValidUtf8(formatted) || !IsValidUtf8(plain)) std::abort();
  for (const auto& font : doc.fonts)
    if (!IsValidUtf8(font.name)) std::abort();
  return 0;
}
