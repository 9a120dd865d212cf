// libFuzzer target: the .xls reader (compound file and BIFF records) on any
// bytes. It must refuse with SheetError or give rows in increasing order
// whose cells fit the 256 columns of a sheet and hold valid UTF-8 text. A
// crash, another exception or rows out of order abort.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/xls_book.h"
#include "common/codepage_decoder.h"

namespace {

bool ValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    i += ravolin::ReadUtf8(p + i, s.size() - i, &cp);
    if (cp < 0) return false;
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
