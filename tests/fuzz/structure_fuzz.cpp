// Structure texts from outside: any bytes go through line splitting and
// counting, normalisation, acceptance and splitting into field definitions,
// and the listing of what was read. Besides the sanitizers, the invariants
// the structure window relies on are checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "structure/structure_text.h"

namespace st = ravolin::structure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The field count shown after loading equals the lines the memo holds.
  const int lines = st::CountLines(text);
  if (static_cast<size_t>(lines) != st::SplitLines(text).size()) abort();
  const std::string crlf = st::NormaliseLineBreaks(text);
  if (st::CountLines(crlf) != lines) abort();
  if (st::NormaliseLineBreaks(crlf) != crlf) abort();

  for (const std::string& raw : st::SplitLines(text)) {
    const std::string line = st::NormaliseLine(raw);
    if (line.find_first_of(" *\t") != std::string::npos) abort();
    if (!st::IsFieldLine(line)) continue;
    const st::FieldDefinition f = st::SplitFieldLine(line);
    if (f.name.find(',') != std::string::npos || f.type.find(',') != std::string::npos) abort();
    if (f.name.size() + f.type.size() >= line.size()) abort();
  }

  // What was read lists again without trouble, one line per field.
  const st::CreationPlan plan = st::PlanFromText(text);
  std::vector<st::ListedField> fields;
  for (const st::FieldDefinition& f : plan.fields)
    fields.push_back({f.name, f.type, static_cast<uint16_t>(f.width),
                      static_cast<uint16_t>(f.decimals)});
  const std::string listed = st::ListBorrowed(fields);
  if (st::CountLines(listed) != static_cast<int>(fields.size())) abort();
  return 0;
}
