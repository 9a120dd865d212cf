/*
 * Finds a field in a record layout by name, ignoring trailing blanks on the sought name and the
 * case of ASCII letters.
 */
#include "engine/field.h"

namespace xbase {

int RecordLayout::find(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i].name;
    if (f.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < f.size() && same; ++k) {
      char a = f[k], b = name[k];
      // Only a to z are folded, so other bytes must match exactly.
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      same = a == b;
    }
    // The first match wins; -1 when none.
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace xbase
