// A record built in a test: fields added one by one with their stored text
// (given in UTF-8, stored in code page 949), for the expression and sort tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/codepage.h"
#include "engine/expr/expression.h"
#include "engine/table/field.h"
#include "engine/table/table.h"
#include "engine_test_util.h"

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

// Writes a dBASE III table (no memo) with `layout` and the `records` built by
// TestLayout::record; the language driver marks code page 949.
inline void WriteTable(const std::string& path, const RecordLayout& layout,
                       const std::vector<std::string>& records) {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 126;
  h[2] = 12;
  h[3] = 12;
  uint32_t count = uint32_t(records.size());
  for (int i = 0; i < 4; ++i) h[4 + i] = char(count >> (8 * i));
  uint16_t headerLength = uint16_t(32 + 32 * layout.fields.size() + 1);
  h[8] = char(headerLength & 0xFF);
  h[9] = char(headerLength >> 8);
  h[10] = char(layout.recordLength & 0xFF);
  h[11] = char(layout.recordLength >> 8);
  h[29] = 0x79;
  for (const FieldDescriptor& f : layout.fields) {
    std::string d(32, '\0');
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = char(f.width);
    d[17] = char(f.decimals);
    h += d;
  }
  h += '\r';
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << h;
  for (const std::string& r : records) out << r;
  out << '\x1a';
}

using TempDir = testutil::TempDir;

// A copy of the fixture table cust_cdx (with its memo and index) in a
// temporary directory, open for shared use.
class FixtureCopy {
 public:
  explicit FixtureCopy(bool hideDeleted = true) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      std::filesystem::copy_file(std::string(RAVOLIN_FIXTURES) + "/cust_cdx" + ext,
                                 dir.file(std::string("cust_cdx") + ext));
    table.tableType = TableType::SXFOX;
    table.databaseName = dir.path();
    table.tableName = "cust_cdx.dbf";
    table.hideDeleted = hideDeleted;
    table.open();
  }
  TempDir dir;
  Table table;
};

#ifndef _WIN32
// Output of a shell command (for the independent checks in Python).
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
#endif

}  // namespace xbase::testing
