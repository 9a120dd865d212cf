// libFuzzer target: the .xls reader (compound file and BIFF records) on any
// bytes. It must refuse with SheetError or give rows in increasing order
// whose cells fit the 256 columns of a sheet and hold valid UTF-8 text. A
// crash, another exception or rows out of order abort.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/xls_book.h"

namespace {

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* sheet : {"", "Sheet1"}) {
    try {
      size_t last = 0;
      for (const cli::XlsRow& row : cli::ReadXlsSheet(bytes, sheet)) {
        if (row.number <= last || row.cells.size() > 256) std::abort();
        last = row.number;
        for (const cli::JsonValue& v : row.cells)
          if (!ValidUtf8(v.text)) std::abort();
      }
    } catch (const cli::SheetError&) {
    }
  }
  return 0;
}
