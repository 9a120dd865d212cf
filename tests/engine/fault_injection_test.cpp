// Stops the engine at every write of each write operation (append, post of
// text and of memos, delete, recall, zap, create) and looks at what the
// files hold then: the table opens, the integrity check finds it sound, it
// equals the table before or after the operation, and python3-dbfread reads
// the same records as the engine.
//
// Two ways to stop at write N: N writes done and the next one refused (the
// program died before it), and the next one torn at a sector boundary (the
// program died while the disk wrote it). A torn write keeps the sectors
// before the cut; a write inside one 512-byte sector is atomic on disk and
// is not torn (it stops before it, as the first way does).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/check/integrity_check.h"
#include "engine/base/platform_file.h"
#include "engine_test_util.h"
#include "fault_test_support.h"

using namespace xbase;
using testutil::CopyDir;
using testutil::MemoCase;
using testutil::StopAfter;
using testutil::TempDir;

namespace {

// M.dbf: NAME C(10), QTY N(5), NOTE M (.fpt); six records, record 4
// deleted, memos of a few hundred bytes so memo writes cross sectors.
void MakeBaseline(const std::string& path, TableType type) {
  TableCreator c;
  c.createNew(path, type, 3);
  c.createField("NAME", "C", 10, 0);
  c.createField("QTY", "N", 5, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, path, type);
  for (int i = 1; i <= 6; ++i) {
    t.append();
    t.setField(0, "rec" + std::to_string(i));
    t.setNumber(1, i * 10);
    if (i != 5) t.setMemo(2, std::string(100 * i, static_cast<char>('a' + i)));
    t.post();
  }
  t.go(4);
  t.deleteRecord();
}

// The records as the engine reads them: "flag|NAME|QTY|NOTE" each.
std::vector<std::string> EngineRecords(const std::string& path, TableType type) {
  Table t;
  t.hideDeleted = false;
  testutil::OpenTable(t, path, type);
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    std::string row = t.isDeleted(r) ? "*" : " ";
    for (int f = 0; f < t.fieldCount(); ++f) {
      std::string v = t.field(f).isMemo() ? t.memo(r, f) : t.asString(r, f);
      if (!t.field(f).isMemo())
        while (!v.empty() && v.back() == ' ') v.pop_back();
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      row += "|" + v;
    }
    out.push_back(row);
  }
  return out;
}

std::string Join(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\n";
  return s;
}

struct Operation {
  const char* name;
  bool exclusive;
  std::function<void(Table&)> run;  // on the open table
  const char* createOver = nullptr;  // set: the operation is a creation over the table
};

void CreateOver(const std::string& path, TableType type, FileFaults* faults) {
  TableCreator c;
  c.fileFaults = faults;
  c.createNew(path, type, 2);
  c.createField("NAME", "C", 10, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
}

void RunOperation(const Operation& op, const std::string& path, TableType type, FileFaults* faults) {
  if (op.createOver) {
    CreateOver(path, type, faults);
    return;
  }
  Table t;
  t.fileFaults = faults;
  testutil::OpenTable(t, path, type, op.exclusive);
  op.run(t);
}

const Operation kOperations[] = {
    {"append", false,
     [](Table& t) {
       t.append();
       t.setField(0, "added");
       t.setNumber(1, 77);
       t.setMemo(2, std::string(900, 'n'));
       t.post();
     }},
    {"post_text", false,
     [](Table& t) {
       t.go(2);
       t.edit();
       t.setField(0, "changed");
       t.setNumber(1, 5);
       t.post();
     }},
    {"post_memo", false,
     [](Table& t) {
       t.go(3);
       t.edit();
       t.setMemo(2, std::string(1500, 'm'));
       t.post();
     }},
    {"post_memo_shorter", false,
     [](Table& t) {
       t.go(6);
       t.edit();
       t.setField(0, "both");
       t.setMemo(2, "short");
       t.post();
     }},
    {"delete", false,
     [](Table& t) {
       t.go(2);
       t.deleteRecord();
     }},
    {"recall", false,
     [](Table& t) {
       t.hideDeleted = false;
       t.refresh();
       t.go(4);
       t.recallRecord();
     }},
    {"zap", true, [](Table& t) { t.zap(); }},
    {"create", false, nullptr, "over"},
};

struct StopPoint {
  std::string dir;
  std::string label;
  std::vector<std::string> engine;
};

class StopAtEveryWrite : public ::testing::TestWithParam<MemoCase> {};

TEST_P(StopAtEveryWrite, TheTableIsBeforeOrAfterAndReadersAgree) {
  const TableType type = GetParam().type;
  TempDir work;
  const std::string base = work.file("base");
  std::filesystem::create_directories(base);
  MakeBaseline(base + "/M.dbf", type);
  const std::string before = Join(EngineRecords(base + "/M.dbf", type));

  std::vector<StopPoint> points;
  int serial = 0;
  for (const Operation& op : kOperations) {
    // The state after the operation, and how many writes it makes.
    const std::string afterDir = work.file(std::string("after-") + op.name);
    CopyDir(base, afterDir);
    StopAfter counter(-1, false);
    RunOperation(op, afterDir + "/M.dbf", type, &counter);
    const int writes = counter.count();
    ASSERT_GT(writes, 0) << op.name;
    const std::string after = Join(EngineRecords(afterDir + "/M.dbf", type));
    ASSERT_NE(after, before) << op.name;
    points.push_back({afterDir, std::string(op.name) + " complete", EngineRecords(afterDir + "/M.dbf", type)});

    for (bool torn : {false, true}) {
      for (int n = 0; n < writes; ++n) {
        const std::string label = std::string(op.name) + (torn ? " torn at write " : " stopped before write ") +
                                  std::to_string(n + 1) + " of " + std::to_string(writes);
        const std::string dir = work.file("stop" + std::to_string(serial++));
        CopyDir(base, dir);
        StopAfter stop(n, torn);
        try {
          RunOperation(op, dir + "/M.dbf", type, &stop);
          ADD_FAILURE() << label << ": the operation did not notice the failed write";
        } catch (const Error&) {
        }
        ASSERT_TRUE(stop.stopped()) << label;
        // What remains of a failed creation beside the table is not part of it.
        for (const auto& e : std::filesystem::directory_iterator(dir))
          if (e.path().extension() == ".new") std::filesystem::remove(e.path());
        const std::string path = dir + "/M.dbf";
        std::vector<std::string> records;
        try {
          records = EngineRecords(path, type);
        } catch (const Error& e) {
          ADD_FAILURE() << label << ": the table does not open: " << e.what();
          continue;
        }
        const std::string now = Join(records);
        EXPECT_TRUE(now == before || now == after)
            << label << "\nnow:\n" << now << "before:\n" << before << "after:\n" << after;
        IntegrityReport report = CheckTable(path);
        EXPECT_TRUE(report.sound()) << label << "\n" << report.summary();
        points.push_back({dir, label, records});
      }
    }
  }

  if (!testutil::kHasPython) return;
  // python3-dbfread reads every stop point's table: the same live records
  // (name, quantity, memo where it reads the memo file) and the same number
  // of deleted ones.
  const bool memos = GetParam().dbfreadReadsMemos;
  std::ostringstream script;
  script << "import sys\nfrom dbfread import DBF\n"
            "def show(v):\n"
            "    if v is None: return ''\n"
            "    if isinstance(v, bytes): v = v.decode('latin1')\n"
            "    if isinstance(v, float) and v.is_integer(): v = int(v)\n"
            "    return str(v).strip()\n"
            "for d in sys.argv[1:]:\n"
            "    t = DBF(d + '/M.dbf', encoding='latin1', ignore_missing_memofile=" << (memos ? "False" : "True") << ", raw=" << (memos ? "False" : "True") << ")\n"
            "    names = [f for f in t.field_names if " << (memos ? "True" : "f != 'NOTE'") << "]\n"
            "    rows = ['|'.join(show(r[f]) for f in names) for r in t]\n"
            "    print(d + '\\t' + str(len(list(t.deleted))) + '\\t' + '\\x1e'.join(rows))\n";
  std::vector<std::string> dirs;
  for (const auto& p : points) dirs.push_back(p.dir);
  std::map<std::string, std::string> judged;
  ASSERT_NO_FATAL_FAILURE(testutil::JudgeDirs(work, script.str(), dirs, &judged));
  for (const auto& p : points) {
    size_t deleted = 0;
    std::string live;
    for (const auto& r : p.engine) {
      if (r[0] == '*') {
        ++deleted;
        continue;
      }
      if (!live.empty()) live += "\x1e";
      std::string row = r.substr(2);
      if (!memos) row = row.substr(0, row.rfind('|'));  // NOTE is the last field
      live += row;
    }
    EXPECT_EQ(judged[p.dir], std::to_string(deleted) + "\t" + live) << p.label;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopAtEveryWrite, testutil::MemoCases(),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
