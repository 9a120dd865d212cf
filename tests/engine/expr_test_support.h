// A record built in a test: fields added one by one with their stored text
// (given in UTF-8, stored in code page 949), for the expression and sort tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/codepage.h"
#include "engine/expr.h"
#include "engine/field.h"

namespace xbase::testing {

inline std::string Cp949(std::string_view utf8) { return ravolin::FromUtf8(utf8, 949); }

class TestLayout {
 public:
  // Adds a field; `width` 0 takes the type's fixed width.
  TestLayout& field(const std::string& name, char type, int width, int decimals = 0) {
    FieldDescriptor f;
    f.name = name;
    f.type = type;
    f.width = uint16_t(width);
    f.decimals = uint8_t(decimals);
    switch (type) {
      case 'N': case 'F': f.storage = Storage::Numeric; break;
      case 'D': f.storage = Storage::Date; f.width = 8; break;
      case 'L': f.storage = Storage::Logical; f.width = 1; break;
      case 'M': f.storage = Storage::MemoPointer; f.width = 10; break;
      case 'I': f.storage = Storage::Integer; f.width = 4; break;
      default: f.storage = Storage::Text; break;
    }
    f.offset = layout.recordLength;
    layout.recordLength = uint16_t(layout.recordLength + f.width);
    layout.fields.push_back(f);
    return *this;
  }

  // A live record with the given values (UTF-8; C padded with blanks, N
  // right-aligned, others as given), one per field in order.
  std::string record(const std::vector<std::string>& values, bool deleted = false) const {
    std::string r(layout.recordLength, ' ');
    r[0] = deleted ? '*' : ' ';
    for (size_t i = 0; i < layout.fields.size() && i < values.size(); ++i) {
      const FieldDescriptor& f = layout.fields[i];
      std::string v = Cp949(values[i]);
      if (f.storage == Storage::MemoPointer) continue;
      if (v.size() > f.width) v.resize(f.width);
      size_t at = f.offset;
      if (f.storage == Storage::Numeric) at += f.width - v.size();
      r.replace(at, v.size(), v);
    }
    return r;
  }

  RecordLayout layout;
};

inline RecordRef Ref(const std::string& record, uint32_t recno = 1) {
  return RecordRef{std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()),
                                            record.size()),
                   recno};
}

}  // namespace xbase::testing
