// Pack stopped at each of its writes and renames in turn: the table opens
// again as it was before the pack or as the pack left it, never the old
// table with the new memo file. A stop after the commit marker is rolled
// forward by the next writable open; until then a read-only open refuses
// and the integrity check reports the unfinished pack.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/check/integrity_check.h"
#include "engine/table/pack_commit.h"
#include "engine/base/platform_file.h"
#include "engine/rewrite/table_pack.h"
#include "engine_test_util.h"
#include "fault_test_support.h"

using namespace xbase;
using testutil::CopyDir;
using testutil::MemoCase;
using testutil::StopAfter;
using testutil::TempDir;

namespace {

// P.dbf: NAME C(10), NOTE M; eight records, 2, 4 and 7 deleted, record 5
// without a memo, memos long enough to span blocks, so packing moves every
// memo after record 2 to another block.
void MakeTable(const std::string& path, TableType type) {
  TableCreator c;
  c.createNew(path, type, 2);
  c.createField("NAME", "C", 10, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, path, type);
  for (int i = 1; i <= 8; ++i) {
    t.append();
    t.setField(0, "rec" + std::to_string(i));
    if (i != 5) t.setMemo(1, std::string(150 * i, static_cast<char>('a' + i)));
    t.post();
  }
  for (uint32_t r : {2u, 4u, 7u}) {
    t.go(r);
    t.deleteRecord();
  }
}

// The live records as the engine reads them, "NAME|NOTE" each.
std::vector<std::string> LiveRecords(const std::string& path, TableType type, bool readOnly = false) {
  Table t;
  t.hideDeleted = false;
  t.readOnly = readOnly;
  testutil::OpenTable(t, path, type);
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    if (t.isDeleted(r)) continue;
    std::string name = t.asString(r, 0);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back(name + "|" + t.memo(r, 1));
  }
  return out;
}

class PackStoppedAtEveryWrite : public ::testing::TestWithParam<MemoCase> {};

TEST_P(PackStoppedAtEveryWrite, ReopensBeforeOrAfterAndReadersAgree) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine the open that completes a pack stopped at its renames is refused "
                  "the table's rename (access denied); not yet explained";
#endif
  const TableType type = GetParam().type;
  TempDir work;
  const std::string base = work.file("base");
  std::filesystem::create_directories(base);
  MakeTable(base + "/P.dbf", type);
  const std::vector<std::string> before = LiveRecords(base + "/P.dbf", type);

  const std::string afterDir = work.file("after");
  CopyDir(base, afterDir);
  StopAfter counter(-1, false);
  PackOptions counting;
  counting.fileFaults = &counter;
  PackTable(afterDir + "/P.dbf", counting);
  const int writes = counter.count();
  const std::vector<std::string> after = LiveRecords(afterDir + "/P.dbf", type);
  ASSERT_EQ(before, after);  // pack keeps the live records and their memos
  ASSERT_NE(testutil::ReadFile(base + "/P.dbf"), testutil::ReadFile(afterDir + "/P.dbf"));
  const std::string packedDbf = testutil::ReadFile(afterDir + "/P.dbf");

  std::vector<std::string> dirs{afterDir};
  int pending = 0, rolledBack = 0, serial = 0;
  for (bool torn : {false, true}) {
    for (int n = 0; n < writes; ++n) {
      const std::string label = std::string(torn ? "torn at write " : "stopped before write ") +
                                std::to_string(n + 1) + " of " + std::to_string(writes);
      const std::string dir = work.file("stop" + std::to_string(serial++));
      CopyDir(base, dir);
      const std::string path = dir + "/P.dbf";
      StopAfter stop(n, torn);
      PackOptions o;
      o.fileFaults = &stop;
      EXPECT_THROW(PackTable(path, o), Error) << label;
      ASSERT_TRUE(stop.stopped()) << label;

      if (ReadPackCommitState(path) == PackCommitState::Pending) {
        ++pending;
        IntegrityReport check = CheckTable(path);
        EXPECT_FALSE(check.sound()) << label;
        EXPECT_NE(check.summary().find("an interrupted pack awaits completion"), std::string::npos)
            << label << "\n" << check.summary();
        try {
          LiveRecords(path, type, true);
          ADD_FAILURE() << label << ": a read-only open read an unfinished pack";
        } catch (const Error& e) {
          EXPECT_NE(std::string(e.what()).find("P.dbf.pack-commit"), std::string::npos) << e.what();
        }
      }
      std::vector<std::string> now;
      try {
        now = LiveRecords(path, type);  // a writable open finishes a committed pack
      } catch (const Error& e) {
        ADD_FAILURE() << label << ": the table does not open: " << e.what();
        continue;
      }
      EXPECT_EQ(now, before) << label;
      EXPECT_FALSE(FileExists(PackCommitPath(path))) << label;
      const bool packed = testutil::ReadFile(path) == packedDbf;
      if (!packed) {
        ++rolledBack;
        EXPECT_EQ(testutil::ReadFile(path), testutil::ReadFile(base + "/P.dbf")) << label;
      }
      IntegrityReport report = CheckTable(path);
      EXPECT_TRUE(report.sound()) << label << "\n" << report.summary();
      dirs.push_back(dir);
    }
  }
  EXPECT_GT(pending, 0);     // stops at the renames were rolled forward
  EXPECT_GT(rolledBack, 0);  // stops before the marker left the original

  if (!testutil::kHasPython) return;
  // python3-dbfread reads every stop's table as the engine does.
  const bool memos = GetParam().dbfreadReadsMemos;
  std::ostringstream script;
  script << "import sys\nfrom dbfread import DBF\n"
            "def show(v):\n"
            "    if v is None: return ''\n"
            "    if isinstance(v, bytes): v = v.decode('latin1')\n"
            "    return str(v).rstrip()\n"
            "for d in sys.argv[1:]:\n"
            "    t = DBF(d + '/P.dbf', encoding='latin1', ignore_missing_memofile="
         << (memos ? "False" : "True") << ", raw=" << (memos ? "False" : "True")
         << ")\n"
            "    rows = [show(r['NAME']) + '|' + ("
         << (memos ? "show(r['NOTE'])" : "''") << ") for r in t]\n"
            "    print(d + '\\t' + '\\x1e'.join(rows))\n";
  std::string expected;
  for (const auto& r : before) {
    if (!expected.empty()) expected += "\x1e";
    expected += memos ? r : r.substr(0, r.find('|') + 1);
  }
  std::map<std::string, std::string> judged;
  ASSERT_NO_FATAL_FAILURE(testutil::JudgeDirs(work, script.str(), dirs, &judged));
  for (const auto& d : dirs) EXPECT_EQ(judged[d], expected) << d;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackStoppedAtEveryWrite, testutil::MemoCases(),
                         [](const auto& info) { return std::string(info.param.name); });

// A marker cut before its end line means the pack never committed: the
// table opens as it was, the leftovers stay untouched, and the check calls
// the table sound with a warning.
TEST(PackCommit, AMarkerCutShortIsNotACommit) {
  TempDir work;
  const std::string path = work.file("P.dbf");
  MakeTable(path, TableType::SXFOX);
  const std::string dbf = testutil::ReadFile(path);
  const std::vector<std::string> before = LiveRecords(path, TableType::SXFOX);
  testutil::WriteFile(path + ".packing", "half a table");
  testutil::WriteFile(work.file("P.fpt.packing"), "half a memo file");
  testutil::WriteFile(PackCommitPath(path), "ravolin pack commit 1\nP.fpt\nP.d");
  EXPECT_EQ(ReadPackCommitState(path), PackCommitState::Incomplete);
  IntegrityReport check = CheckTable(path);
  EXPECT_TRUE(check.sound()) << check.summary();
  EXPECT_EQ(check.warningCount(), 1u) << check.summary();
  EXPECT_EQ(LiveRecords(path, TableType::SXFOX), before);
  EXPECT_EQ(testutil::ReadFile(path), dbf);
  EXPECT_TRUE(FileExists(path + ".packing"));
  // The next pack writes over the leftovers and completes.
  PackTable(path);
  EXPECT_EQ(LiveRecords(path, TableType::SXFOX), before);
  EXPECT_FALSE(FileExists(PackCommitPath(path)));
  EXPECT_FALSE(FileExists(path + ".packing"));
  EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();
}

// A complete marker naming a file outside the table's directory is refused,
// not followed.
TEST(PackCommit, AMarkerNamingAnotherDirectoryIsRefused) {
  TempDir work;
  const std::string path = work.file("P.dbf");
  MakeTable(path, TableType::SXFOX);
  testutil::WriteFile(PackCommitPath(path), "ravolin pack commit 1\n../P.dbf\nend\n");
  try {
    LiveRecords(path, TableType::SXFOX);
    FAIL() << "followed a marker out of the table's directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corruption);
  }
  EXPECT_TRUE(FileExists(PackCommitPath(path)));
}

// A marker written by another rewrite names it on its second line: the
// check, a read-only open and the repair say which operation stopped; a
// writable open finishes it as any marker. A marker without that line is a
// pack's, and a marker cut after it still names it.
TEST(PackCommit, AMarkerNamesTheOperationThatWroteIt) {
  struct Case {
    const char* marker;
    const char* operation;
  };
  const Case cases[] = {
      {"ravolin pack commit 1\nP.dbf\nend\n", "pack"},
      {"ravolin pack commit 1\n# alter\nP.dbf\nend\n", "structure change (alter)"},
      {"ravolin pack commit 1\n# convert\nP.dbf\nend\n", "code-page conversion (convert)"},
      {"ravolin pack commit 1\n# alter\nP.d", "structure change (alter)"},
      {"ravolin pack commit 1\n# alt", "pack"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    TempDir work;
    const std::string path = work.file("P.dbf");
    MakeTable(path, TableType::SXFOX);
    testutil::CopyFile(path, path + ".packing");
    testutil::WriteFile(PackCommitPath(path), c.marker);
    EXPECT_EQ(InterruptedOperation(path), c.operation);
    const std::string summary = CheckTable(path).summary();
    EXPECT_NE(summary.find(std::string(c.operation) + (ReadPackCommitState(path) == PackCommitState::Pending
                                                           ? " awaits completion"
                                                           : " that stopped before it committed")),
              std::string::npos)
        << summary;
    if (ReadPackCommitState(path) != PackCommitState::Pending) continue;
    try {
      LiveRecords(path, TableType::SXFOX, true);
      FAIL() << "a read-only open went past the marker";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("a ") + c.operation + " of this table was interrupted"),
                std::string::npos)
          << e.what();
    }
#ifdef _WIN32
    // Completing it is left out under Wine, which refuses the open that
    // completes a stopped rewrite the table's rename (as in the pack tests).
    continue;
#endif
    LiveRecords(path, TableType::SXFOX);
    EXPECT_FALSE(FileExists(PackCommitPath(path)));
    EXPECT_FALSE(FileExists(path + ".packing"));
    EXPECT_FALSE(FileExists(work.file("# alter")));
    EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();
  }
}

}  // namespace
