// libFuzzer target: a sequence of edits on a small memo table.
//
// Input layout: byte 0 picks the memo kind (0 .fpt, 1 .smt, 2 .dbt); then
// operations, each an op byte and its arguments:
//   op % 6 == 0  append: value byte, memo length byte L (memo of L*7 bytes)
//   op % 6 == 1  update: record byte, field byte (0 name, 1 qty, 2 memo,
//                3 name and memo), value byte, memo length byte
//   op % 6 == 2  delete: record byte
//   op % 6 == 3  recall: record byte
//   op % 6 == 4  zap (only when the op byte is >= 250, so zaps stay rare)
//   op % 6 == 5  close and open again
// The target keeps a model of what the table must hold, compares the table
// with it after the run (after opening it again) and runs the integrity
// check; a difference, an unsound table or a crash aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/check/integrity_check.h"
#include "engine/table/table.h"
#include "fuzz_work_dir.h"

namespace {

std::string WorkDir() { return fuzzsupport::WorkDir("ravolin-edit-fuzz"); }

struct Row {
  bool deleted = false;
  std::string name;  // as stored: 8 bytes, blank-padded
  std::string qty;   // as asString gives it (trimmed)
  std::string memo;
};

std::string Name(uint8_t v) {
  std::string s = "n" + std::to_string(v);
  s.resize(8, ' ');
  return s;
}

std::string Memo(uint8_t length, uint8_t seed) {
  std::string s(static_cast<size_t>(length) * 7, ' ');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + (seed + i) % 26);
  return s;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "edit_fuzz: %s\n", what.c_str());
  std::abort();
}

void Open(xbase::Table& t, const std::string& dir, xbase::TableType type) {
  t.databaseName = dir;
  t.tableName = "e.dbf";
  t.tableType = type;
  t.exclusive = true;
  t.hideDeleted = false;
  t.open();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const xbase::TableType types[] = {xbase::TableType::SXFOX, xbase::TableType::SXNSX,
                                           xbase::TableType::SXNTX};
  const xbase::TableType type = types[data[0] % 3];
  const std::string dir = WorkDir();
  for (const char* ext : {".dbf", ".fpt", ".smt", ".dbt"}) ::unlink((dir + "/e" + ext).c_str());
  {
    xbase::TableCreator c;
    c.createNew(dir + "/e.dbf", type, 3);
    c.createField("NAME", "C", 8, 0);
    c.createField("QTY", "N", 4, 0);
    c.createField("NOTE", "M", 10, 0);
    c.createExec();
  }
  std::vector<Row> model;
  xbase::Table t;
  Open(t, dir, type);
  size_t at = 1;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t op = next();
    switch (op % 6) {
      case 0: {
        const uint8_t v = next(), len = next();
        t.append();
        t.setField(0, Name(v));
        t.setNumber(1, v);
        t.setMemo(2, Memo(len, v));
        t.post();
        model.push_back({false, Name(v), std::to_string(v), Memo(len, v)});
        break;
      }
      case 1: {
        const uint8_t r = next(), f = next() % 4, v = next(), len = next();
        if (model.empty()) break;
        const uint32_t recno = r % model.size() + 1;
        t.go(recno);
        t.edit();
        Row& row = model[recno - 1];
        if (f == 0 || f == 3) {
          t.setField(0, Name(v));
          row.name = Name(v);
        }
        if (f == 1) {
          t.setNumber(1, v);
          row.qty = std::to_string(v);
        }
        if (f == 2 || f == 3) {
          t.setMemo(2, Memo(len, v));
          row.memo = Memo(len, v);
        }
        t.post();
        break;
      }
      case 2:
      case 3: {
        const uint8_t r = next();
        if (model.empty()) break;
        const uint32_t recno = r % model.size() + 1;
        t.go(recno);
        if (op % 6 == 2)
          t.deleteRecord();
        else
          t.recallRecord();
        model[recno - 1].deleted = op % 6 == 2;
        break;
      }
      case 4:
        if (op < 250) break;
        t.zap();
        model.clear();
        break;
      case 5:
        t.close();
        Open(t, dir, type);
        break;
    }
  }
  t.close();
  Open(t, dir, type);
  if (t.recordCount() != model.size())
    Fail("records: " + std::to_string(t.recordCount()) + " instead of " + std::to_string(model.size()));
  for (uint32_t r = 1; r <= model.size(); ++r) {
    const Row& row = model[r - 1];
    std::string qty = t.asString(r, 1);
    if (t.isDeleted(r) != row.deleted || t.asString(r, 0) != row.name || qty != row.qty ||
        t.memo(r, 2) != row.memo)
      Fail("record " + std::to_string(r) + " differs from what was written");
  }
  t.close();
  const xbase::IntegrityReport report = xbase::CheckTable(dir + "/e.dbf");
  if (!report.sound()) Fail("unsound after the edits:\n" + report.summary());
  return 0;
}
