// libFuzzer target for the forced conversion: any bytes convert without a
// crash, and the result never grows beyond the input (every step only drops
// or shortens, and "\par " gives two bytes for five).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "viewers/codecs/forced_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = ravolin::ForcedConversion(in);
  if (out.size() > in.size()) std::abort();
  return 0;
}
