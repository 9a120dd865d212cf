// Two programs at one table: exclusive and shared opens refuse each other,
// and shared appends from two processes at once lose nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "engine_test_util.h"

using namespace xbase;
using testutil::Spawn;
using testutil::TempDir;
using testutil::Wait;

namespace {

// Builds a fresh table with three fields (a one-digit number, a six-digit sequence and a memo) and
// returns its path, so each test starts from an unheld file.
std::string MakeTable(const TempDir& dir) {
  TableCreator c;
  const std::string path = dir.file("L.dbf");
  c.createNew(path, TableType::SXFOX, 3);
  c.createField("WHO", "N", 1, 0);
  c.createField("SEQ", "N", 6, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  return path;
}

// Child exit codes: 0 opened, 3 refused as Locked, other = unexpected.
int TryOpenInChild(const std::string& path, bool exclusive) {
  // The open runs inside the spawned lambda, and its outcome comes back through Wait as the exit
  // code described above, not as an exception in this process.
  return Wait(Spawn([&] {
    Table t;
    try {
      testutil::OpenTable(t, path, TableType::SXFOX, exclusive);
      return 0;
    } catch (const Error& e) {
      return e.kind() == ErrorKind::Locked ? 3 : 4;
    }
  }));
}

TEST(OpenLocks, ExclusiveAndSharedRefuseEachOther) {
  TempDir dir;
  const std::string path = MakeTable(dir);
  {
    Table shared;
    testutil::OpenTable(shared, path, TableType::SXFOX, false);
    EXPECT_EQ(TryOpenInChild(path, false), 0);  // shared + shared
    EXPECT_EQ(TryOpenInChild(path, true), 3);   // exclusive while shared
  }
  {
    Table alone;
    testutil::OpenTable(alone, path, TableType::SXFOX, true);
    EXPECT_EQ(TryOpenInChild(path, false), 3);  // shared while exclusive
    EXPECT_EQ(TryOpenInChild(path, true), 3);
    // A creation over a table someone holds is refused too.
    TableCreator c;
    c.createNew(path, TableType::SXFOX, 1);
    c.createField("X", "C", 1, 0);
    // createExec runs in the spawned process while `alone` still holds the table exclusively, so
    // the creation must be refused with Locked.
    pid_t pid = Spawn([&] {
      try {
        c.createExec();
        return 0;
      } catch (const Error& e) {
        return e.kind() == ErrorKind::Locked ? 3 : 4;
      }
    });
    EXPECT_EQ(Wait(pid), 3);
    // The refused creation must not have replaced the table: the open handle still sees the three
    // fields from MakeTable, not the single X field.
    EXPECT_EQ(alone.fieldCount(), 3);
  }
  EXPECT_EQ(TryOpenInChild(path, true), 0);  // free again after close
}

// Each writer tags its records with its own WHO and numbers them 0 to kEach - 1, so the table must
// end with 2 × kEach records and every (who, seq) pair exactly once.
TEST(SharedAppends, TwoProcessesLoseNothing) {
  TempDir dir;
  const std::string path = MakeTable(dir);
  constexpr int kEach = 10000;
  auto writer = [&](int who) {
    // `who` is captured by value because the outer lambda's parameter is gone once writer returns,
    // while `path` outlives both spawned processes.
    return [&, who] {
      Table t;
      testutil::OpenTable(t, path, TableType::SXFOX, false);
      for (int i = 0; i < kEach; ++i) {
        t.append();
        t.setNumber(0, who);
        t.setNumber(1, i);
        // Only every tenth record gets a memo, e.g. writer 2 at i = 30 writes "memo 2/30"; the
        // check below expects an empty memo on all the others.
        if (i % 10 == 0) t.setMemo(2, "memo " + std::to_string(who) + "/" + std::to_string(i));
        t.post();
      }
      return 0;
    };
  };
  pid_t a = Spawn(writer(1));
  pid_t b = Spawn(writer(2));
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);

  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX, false);
  ASSERT_EQ(t.recordCount(), 2u * kEach);
  EXPECT_TRUE(t.warnings().empty());
  std::set<std::pair<int, int>> seen;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    const int who = static_cast<int>(t.asNumber(r, 0));
    const int seq = static_cast<int>(t.asNumber(r, 1));
    // A repeated pair would mean one process's append landed on, or duplicated, a record of the
    // other.
    ASSERT_TRUE(seen.insert({who, seq}).second) << "record " << r << " repeats " << who << "/" << seq;
    const std::string memo = t.memo(r, 2);
    if (seq % 10 == 0)
      ASSERT_EQ(memo, "memo " + std::to_string(who) + "/" + std::to_string(seq)) << "record " << r;
    else
      ASSERT_EQ(memo, "") << "record " << r;
  }
  EXPECT_EQ(seen.size(), 2u * kEach);
}

}  // namespace
