// libFuzzer target: compile any text as an expression against a small
// layout (character, numeric, date, logical and memo fields) and evaluate it
// on a record, and use the text as a LIKE pattern and a search text too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/error.h"
#include "engine/expr/expression.h"

namespace {

xbase::RecordLayout MakeLayout() {
  xbase::RecordLayout l;
  auto add = [&](const char* name, char type, xbase::Storage s, uint16_t width, uint8_t dec) {
    xbase::FieldDescriptor f;
    f.name = name;
    f.type = type;
    f.storage = s;
    f.width = width;
    f.decimals = dec;
    f.offset = l.recordLength;
    l.recordLength = uint16_t(l.recordLength + width);
    l.fields.push_back(f);
  };
  add("NAME", 'C', xbase::Storage::Text, 20, 0);
  add("PRICE", 'N', xbase::Storage::Numeric, 10, 2);
  add("JOINED", 'D', xbase::Storage::Date, 8, 0);
  add("ACTIVE", 'L', xbase::Storage::Logical, 1, 0);
  add("NOTE", 'M', xbase::Storage::MemoPointer, 10, 0);
  add("COUNT", 'I', xbase::Storage::Integer, 4, 0);
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const xbase::RecordLayout layout = MakeLayout();
  // "김민준" in code page 949, then a price, a date, a flag, a memo pointer.
  static const std::string record = std::string(" \xB1\xE8\xB9\xCE\xC1\xD8 \x8C\x63 abc      ") +
                                    "  -123.45 20000229T         1\x07\x00\x00\x00";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The last record byte may be cut to try short records.
  size_t cut = size > 0 ? data[0] % 4 : 0;
  std::span<const uint8_t> rec(reinterpret_cast<const uint8_t*>(record.data()),
                               std::min(record.size(), size_t(layout.recordLength)) - cut);
  try {
    xbase::Expression e = xbase::Expression::compile(text, layout, 949);
    e.setMemoReader([](uint32_t, int, std::string& out) { out = "memo \xB8\xDE\xB8\xF0 text"; });
    xbase::RecordRef ref{rec, 3};
    (void)e.toString(ref);
  } catch (const xbase::Error&) {
  }
  const ravolin::CharSteps steps(949);
  const ravolin::CharSteps* lead = &steps;
  (void)xbase::LikeMatch(std::string_view(record), text, lead);
  (void)xbase::FindAligned(std::string_view(record), text, lead);
  return 0;
}
