// One write operation is one unit across the table, its memo file and its
// structural index (write_intent.h).
//
// Every write of append, post, delete, recall and zap on a table with a .cdx
// of three tags, on one with an .nsx of the same tags, and on one with three
// single-index .ntx files of those keys, is in turn:
//  - stopped (it and every later write refused: the program died before it),
//  - torn (part of it reaches the file at a sector boundary, then nothing),
//  - failed with EIO or ENOSPC (that write alone; the disk then recovers).
// After a stop or a tear the next writable open settles what was left; after
// a failure the operation must already be undone when its error is reported
// (or, for a zap that had cut its records, finished without an error). Then
// the table equals the state before or after the operation (exactly before
// after a reported failure), the integrity check finds it sound, and each
// tag holds each record its FOR condition admits once, in order.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/index/ntx_index.h"
#include "engine/index/structural_index.h"
#include "engine/check/integrity_check.h"
#include "engine/base/platform_file.h"
#include "engine/table/write_intent.h"
#include "engine_test_util.h"
#include "fault_test_support.h"

using namespace xbase;
using testutil::CopyDir;
using testutil::FailOne;
using testutil::StopAfter;
using testutil::TempDir;

namespace {

using index::KeyType;
using index::TagDefinition;

struct BagCase {
  const char* name;
  TableType type;
  const char* extension;
};

void PrintTo(const BagCase& c, std::ostream* out) { *out << c.name; }

const std::vector<TagDefinition>& Tags() {
  static const std::vector<TagDefinition> tags = {
      {"NAME", "NAME", "", false, false, KeyType::Character, 10},
      {"CITYNAME", "CITY + NAME", "", true, false, KeyType::Character, 18},
      {"QTY", "QTY", "QTY > 25", false, false, KeyType::Numeric, 8},
  };
  return tags;
}

// I.dbf: NAME C(10), CITY C(8), QTY N(5), NOTE M, with its bag of three
// tags (one descending, one with a FOR condition); six records, record 4
// deleted, memos long enough to cross sectors.
std::string MakeBaseline(const std::string& dir, const BagCase& bag) {
  const std::string path = dir + "/I.dbf";
  TableCreator c;
  c.createNew(path, bag.type, 4);
  c.createField("NAME", "C", 10, 0);
  c.createField("CITY", "C", 8, 0);
  c.createField("QTY", "N", 5, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  const std::string bagPath = dir + "/I" + bag.extension;
  if (std::string(bag.extension) == ".ntx") {
    // Three single-index files found beside the table, keys as text.
    for (TagDefinition tag : Tags()) {
      tag.textKeys = true;
      tag.descending = false;
      if (tag.keyType == KeyType::Numeric) tag.keyLength = 5;
      index::WriteNtx(dir + "/I_" + tag.name + ".ntx", "", tag, {});
    }
  } else if (bag.type == TableType::SXFOX) {
    index::WriteCdx(bagPath, Tags(), {{}, {}, {}});
  } else {
    index::WriteNsx(bagPath, Tags(), {{}, {}, {}});
  }
  static const char* cities[] = {"Seoul", "Busan", "Daegu"};
  Table t;
  testutil::OpenTable(t, path, bag.type);
  for (int i = 1; i <= 6; ++i) {
    t.append();
    t.setField(0, "rec" + std::to_string(i));
    t.setField(1, cities[i % 3]);
    t.setNumber(2, i * 10);
    t.setMemo(3, std::string(150 * i, static_cast<char>('a' + i)));
    t.post();
  }
  t.go(4);
  t.deleteRecord();
  return path;
}

// "flag|NAME|CITY|QTY|NOTE" per record, as the engine reads them.
std::string Records(const std::string& path, TableType type) {
  Table t;
  t.hideDeleted = false;
  t.readOnly = true;
  testutil::OpenTable(t, path, type);
  std::string out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    out += t.isDeleted(r) ? "*" : " ";
    for (int f = 0; f < t.fieldCount(); ++f) out += "|" + (t.field(f).isMemo() ? t.memo(r, f) : t.asString(r, f));
    out += "\n";
  }
  return out;
}

struct Operation {
  const char* name;
  bool exclusive;
  std::function<void(Table&)> run;
};

const Operation kOperations[] = {
    {"append", false,
     [](Table& t) {
       t.append();
       t.setField(0, "added");
       t.setField(1, "Incheon");
       t.setNumber(2, 77);
       t.setMemo(3, std::string(900, 'n'));
       t.post();
     }},
    {"post", false,  // every tag's key moves; QTY 20 -> 30 enters the FOR condition
     [](Table& t) {
       t.go(2);
       t.edit();
       t.setField(0, "changed");
       t.setField(1, "Gwangju");
       t.setNumber(2, 30);
       t.setMemo(3, std::string(700, 'm'));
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
};

enum class Fault { Stop, Tear, Eio, Enospc };
struct FaultCase {
  Fault fault;
  const char* name;
};
const FaultCase kFaults[] = {
    {Fault::Stop, "stopped before"}, {Fault::Tear, "torn at"}, {Fault::Eio, "failed (EIO) at"},
    {Fault::Enospc, "failed (ENOSPC) at"}};

// Runs `op` on the table at `path`; the error it threw, "" when none.
std::string RunOperation(const Operation& op, const std::string& path, TableType type, FileFaults* faults) {
  try {
    Table t;
    t.fileFaults = faults;
    testutil::OpenTable(t, path, type, op.exclusive);
    op.run(t);
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

class WriteIntentAtEveryWrite : public ::testing::TestWithParam<BagCase> {};

TEST_P(WriteIntentAtEveryWrite, EveryOperationIsWholeAcrossTableAndIndex) {
  const BagCase& bag = GetParam();
  TempDir work;
  const std::string base = work.file("base");
  std::filesystem::create_directories(base);
  ASSERT_TRUE(CheckTable(MakeBaseline(base, bag)).sound());
  const std::string before = Records(base + "/I.dbf", bag.type);

  int serial = 0, runs = 0;
  for (const Operation& op : kOperations) {
    const std::string afterDir = work.file(std::string("after-") + op.name);
    CopyDir(base, afterDir);
    StopAfter counter(-1, false);
    ASSERT_EQ(RunOperation(op, afterDir + "/I.dbf", bag.type, &counter), "") << op.name;
    const int writes = counter.count();
    const std::string after = Records(afterDir + "/I.dbf", bag.type);
    ASSERT_NE(after, before) << op.name;
    ASSERT_TRUE(CheckTable(afterDir + "/I.dbf").sound()) << op.name;

    for (const FaultCase& fc : kFaults) {
      for (int n = 0; n < writes; ++n) {
        const std::string label = std::string(bag.name) + " " + op.name + " " + fc.name + " write " +
                                  std::to_string(n + 1) + " of " + std::to_string(writes);
        const std::string dir = work.file("run" + std::to_string(serial++));
        CopyDir(base, dir);
        const std::string path = dir + "/I.dbf";
        std::string error;
        const bool failure = fc.fault == Fault::Eio || fc.fault == Fault::Enospc;
        if (failure) {
          const int code = fc.fault == Fault::Eio ? EIO : ENOSPC;
          FailOne fail(n, code);
          error = RunOperation(op, path, bag.type, &fail);
          ASSERT_TRUE(fail.failed()) << label;
          if (!error.empty()) {
            EXPECT_NE(error.find(std::strerror(code)), std::string::npos) << label << ": " << error;
          }
          // Undone before the error was reported: nothing is left to settle.
          EXPECT_EQ(PeekWriteIntent(path).state, WriteIntent::State::None) << label << ": " << error;
        } else {
          StopAfter stop(n, fc.fault == Fault::Tear);
          error = RunOperation(op, path, bag.type, &stop);
          // The next writable open settles what the stop left.
          Table next;
          try {
            testutil::OpenTable(next, path, bag.type);
          } catch (const Error& e) {
            ADD_FAILURE() << label << ": the next open failed: " << e.what();
            continue;
          }
        }
        ++runs;
        const std::string now = Records(path, bag.type);
        // A stop the operation never saw came after its last write (the
        // index's change counter, bumped when the bag closes).
        if (failure || error.empty())
          EXPECT_EQ(now, error.empty() ? after : before) << label << ": " << error;
        else
          EXPECT_TRUE(now == before || now == after) << label << "\nnow:\n" << now;
        const IntegrityReport report = CheckTable(path);
        EXPECT_TRUE(report.sound()) << label << "\n" << report.summary();
        if (HasFailure()) return;  // one case at a time is enough to read
      }
    }
  }
  EXPECT_GT(runs, 100);
}

INSTANTIATE_TEST_SUITE_P(Bags, WriteIntentAtEveryWrite,
                         ::testing::Values(BagCase{"cdx", TableType::SXFOX, ".cdx"},
                                           BagCase{"nsx", TableType::SXNSX, ".nsx"},
                                           BagCase{"ntx", TableType::SXNTX, ".ntx"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
