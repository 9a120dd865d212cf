// libFuzzer target: edits of a table with a structural .cdx index, and
// arbitrary bytes opened as a .cdx.
//
// Input: byte 0 bit 0 chooses the mode.
//  - 0, edits: a fresh table (NAME C(12), N N(6), D D) with three tags
//    (NAME; N with FOR N > 0; DTOS(D) descending) takes one edit per 4 input
//    bytes (at most 2,500 edits): op (append, update NAME, update N,
//    update D, delete, recall),
//    record selector, two value bytes. Every run ends with the integrity
//    check of every tag, which must be sound.
//  - 1, damaged index: the rest of the input is the .cdx of that table; it
//    is opened, every tag walked, and a key inserted and removed. Any
//    xbase::Error is a fine outcome; a crash or a read outside a page is a
//    fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/index/index_check.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/key_encoding.h"
#include "engine/index/structural_index.h"
#include "engine/table/table.h"
#include "fuzz_work_dir.h"

namespace {

using namespace xbase;

std::string WorkDir() { return fuzzsupport::WorkDir("ravolin-fuzz"); }

std::vector<index::TagDefinition> Tags() {
  using index::KeyType;
  return {{"NAME", "NAME", "", false, false, KeyType::Character, 12},
          {"NPOS", "N", "N > 0", false, false, KeyType::Numeric, 8},
          {"DDESC", "DTOS(D)", "", true, false, KeyType::Character, 8}};
}

void MakeTable(const std::string& dir) {
  ::unlink((dir + "/f.dbf").c_str());
  TableCreator creator;
  creator.createNew(dir + "/f.dbf", TableType::SXFOX, 3);
  creator.createField("NAME", "C", 12, 0);
  creator.createField("N", "N", 6, 0);
  creator.createField("D", "D", 8, 0);
  creator.createExec();
  index::WriteCdx(dir + "/f.cdx", Tags(), {{}, {}, {}});
}

void Open(Table& t, const std::string& dir) {
  t.databaseName = dir;
  t.tableName = "f.dbf";
  t.tableType = TableType::SXFOX;
  t.exclusive = true;
  t.hideDeleted = false;
  t.open();
}

void Edits(const uint8_t* data, size_t size) {
  const std::string dir = WorkDir();
  MakeTable(dir);
  {
    Table t;
    Open(t, dir);
    static const char* names[] = {"", "A", "B", "가", "똠", "\x8c\x63\x97\xcd", "ZZZZZZZZZZZZ", " A"};
    for (size_t i = 0; i + 4 <= size && i < 4 * 2500; i += 4) {
      const int op = data[i] % 6;
      const uint32_t count = t.recordCount();
      try {
        if (op == 0 || count == 0) {
          t.append();
          t.setField(0, std::string(names[data[i + 2] % 8]) + std::to_string(data[i + 3] % 4));
          t.setField(1, std::to_string(static_cast<int>(data[i + 3]) - 128));
          t.post();
          continue;
        }
        t.go(1 + data[i + 1] % count);
        switch (op) {
          case 1: t.edit(); t.setField(0, names[data[i + 2] % 8]); t.post(); break;
          case 2: t.edit(); t.setField(1, std::to_string(static_cast<int>(data[i + 2]) - 128)); t.post(); break;
          case 3: {
            t.edit();
            char date[9];
            std::snprintf(date, sizeof date, "%04d%02d%02d", 1900 + data[i + 2], 1 + data[i + 3] % 12, 1 + data[i + 3] % 28);
            t.setField(2, data[i + 2] == 0 ? "" : date);
            t.post();
            break;
          }
          case 4: t.deleteRecord(); break;
          default: t.recallRecord(); break;
        }
      } catch (const Error&) {
        if (t.editing()) t.cancel();
      }
    }
  }
  Table t;
  t.databaseName = dir;
  t.tableName = "f.dbf";
  t.tableType = TableType::SXFOX;
  t.readOnly = true;
  t.open();
  auto bag = index::OpenBag(dir + "/f.cdx", true, false, t.layout(), t.codePage());
  IntegrityReport report;
  index::CheckTags(t, *bag, report);
  if (!report.sound()) {
    std::fprintf(stderr, "index check failed:\n%s", report.summary().c_str());
    std::abort();
  }
}

void DamagedIndex(const uint8_t* data, size_t size) {
  const std::string dir = WorkDir();
  FILE* f = std::fopen((dir + "/g.cdx").c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    auto bag = index::OpenCdx(dir + "/g.cdx", false);
    for (size_t t = 0; t < bag->tags().size(); ++t) {
      size_t n = 0;
      bag->forEachEntry(t, [&](std::string_view, uint32_t) { ++n; });
      const int length = bag->tags()[t].keyLength;
      std::string key(static_cast<size_t>(length), 'K');
      bag->insert(t, key, 7);
      bag->remove(t, key, 7);
    }
  } catch (const Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    DamagedIndex(data + 1, size - 1);
  } else {
    Edits(data + 1, size - 1);
  }
  return 0;
}
