// libFuzzer target: arbitrary bytes opened as a table with a memo file.
//
// Input layout: byte 0 picks the memo kind (0 .fpt, 1 .smt, 2 .dbt, 3 none)
// and the table type; bytes 1-4 (LE) say how many of the following bytes
// are the table file; the rest is the memo file. The target opens the table,
// walks every record through the view, reads every field as text and every
// memo, and takes the tag names of an index made of the memo bytes too. Any
// xbase::Error is a fine outcome; a crash, a leak or a read outside the
// bytes is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/table/index_tags.h"
#include "engine/table/table.h"
#include "fuzz_work_dir.h"

namespace {

std::string WorkDir() { return fuzzsupport::WorkDir("ravolin-fuzz"); }

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int kind = data[0] % 4;
  size_t tableSize = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8) |
                     (static_cast<size_t>(data[3]) << 16) | (static_cast<size_t>(data[4]) << 24);
  data += 5;
  size -= 5;
  if (tableSize > size) tableSize = size;
  const std::string dir = WorkDir();
  static const char* memoExt[] = {".fpt", ".smt", ".dbt", ".none"};
  static const xbase::TableType types[] = {xbase::TableType::SXFOX, xbase::TableType::SXNSX,
                                           xbase::TableType::SXNTX, xbase::TableType::SXFOX};
  for (const char* ext : memoExt) ::unlink((dir + "/f" + ext).c_str());
  Write(dir + "/f.dbf", data, tableSize);
  Write(dir + "/f" + memoExt[kind], data + tableSize, size - tableSize);

  try {
    xbase::Table t;
    t.databaseName = dir;
    t.tableName = "f.dbf";
    t.tableType = types[kind];
    t.readOnly = true;
    t.open();
    std::string text;
    const int fields = t.fieldCount();
    for (t.first(); !t.eof(); t.next()) {
      for (int f = 0; f < fields; ++f) {
        text.clear();
        try {
          t.appendAsString(t.recNo(), f, text);
          bool isNull;
          t.asNumber(t.recNo(), f, &isNull);
          t.asDate(t.recNo(), f);
          t.asLogical(t.recNo(), f);
          t.memoIsEmpty(t.recNo(), f);
        } catch (const xbase::Error&) {
        }
      }
    }
    t.last();
    t.prior();
    t.hideDeleted = false;
    t.refresh();
    (void)t.count();
  } catch (const xbase::Error&) {
  }
  const std::string index = dir + "/f" + memoExt[kind];
  try {
    xbase::ReadCdxTagNames(index);
  } catch (const xbase::Error&) {
  }
  try {
    xbase::ReadNsxTagNames(index);
  } catch (const xbase::Error&) {
  }
  return 0;
}
