#include "engine/table/field.h"

#include "common/codepage.h"

namespace xbase {

int RecordLayout::find(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].name;
    if (f.size() != name.size()) continue;
    // ASCII letters compare without regard to case; the second byte of a
    // double-byte character is compared as it is (in code page 949 it may be
    // an ASCII letter: 똠 is 8C 63 and 8C 43 is another character).
    bool same = true;
    bool trail = false;
    for (size_t k = 0; k < f.size() && same; ++k) {
      char a = f[k], b = name[k];
      if (!trail) {
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      }
      same = a == b;
      trail = !trail && ravolin::IsLeadByte(ravolin::kDefaultCodePage, static_cast<unsigned char>(f[k]));
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace xbase
