// Writes that must not lose data: a memo block two records share, a field
// another program changed between edit and post, a creation over an
// existing table that fails half-way, a table another program truncated,
// and the write listener's calls (and refusals).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/table/find.h"
#include "engine/table/live_scan.h"
#include "engine/table/memo_file.h"
#include "engine/table/read_faults.h"
#include "engine/base/platform_file.h"
#include "engine/table/record_write_listener.h"
#include "engine/table/view_rows.h"
#include "engine/table/write_intent.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::Spawn;
using testutil::TempDir;
using testutil::Wait;

namespace {

// T.dbf: NAME C(10), QTY N(5), NOTE M, with an .fpt memo; `n` records
// NAME "r<i>", QTY i, NOTE "memo <i>".
std::string MakeMemoTable(const TempDir& dir, int n, const std::string& file = "T.dbf") {
  TableCreator c;
  const std::string path = dir.file(file);
  c.createNew(path, TableType::SXFOX, 3);
  c.createField("NAME", "C", 10, 0);
  c.createField("QTY", "N", 5, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  for (int i = 1; i <= n; ++i) {
    t.append();
    t.setField(0, "r" + std::to_string(i));
    t.setNumber(1, i);
    t.setMemo(2, "memo " + std::to_string(i));
    t.post();
  }
  return path;
}

TEST(CrossLinkedMemo, EditingOneRecordLeavesTheSharedBlockToTheOther) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 2);
  // Damage as other programs leave it: record 2 points at record 1's block.
  {
    Table t;
    testutil::OpenTable(t, path, TableType::SXFOX);
    const FieldDescriptor& fd = t.field(2);
    std::string bytes = testutil::ReadFile(path);
    const size_t rec1 = t.headerLength() + fd.offset;
    const size_t rec2 = rec1 + t.layout().recordLength;
    bytes.replace(rec2, fd.width, bytes.substr(rec1, fd.width));
    t.close();
    testutil::WriteFile(path, bytes);
  }
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  ASSERT_EQ(t.memo(2, 2), "memo 1");
  t.go(2);
  t.edit();
  t.setMemo(2, "short");  // fits in the shared block
  t.post();
  EXPECT_EQ(t.memo(1, 2), "memo 1");
  EXPECT_EQ(t.memo(2, 2), "short");
  t.go(1);
  t.edit();
  t.setMemo(2, std::string(300, 'x'));  // needs more blocks
  t.post();
  EXPECT_EQ(t.memo(2, 2), "short");
  EXPECT_EQ(t.memo(1, 2), std::string(300, 'x'));
}

TEST(MemoPointer, ABlockNumberTooLongForThePointerIsAnError) {
  std::vector<uint8_t> ten(10), four(4), three(3);
  EncodeBlockPointer(ten, 4294967295u);
  EXPECT_EQ(std::string(ten.begin(), ten.end()), "4294967295");
  EXPECT_THROW(EncodeBlockPointer(four, uint64_t{1} << 32), Error);
  EXPECT_THROW(EncodeBlockPointer(three, 1000), Error);
  EncodeBlockPointer(three, 999);
  EXPECT_EQ(std::string(three.begin(), three.end()), "999");
}

TEST(MemoHeader, FptBlockSizeZeroIsAReportedFault) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 1);
  std::string memo = testutil::ReadFile(dir.file("T.fpt"));
  memo[6] = 0;
  memo[7] = 0;
  testutil::WriteFile(dir.file("T.fpt"), memo);
  // The table opens (its other fields stay readable); the memo is a fault.
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  ASSERT_FALSE(t.warnings().empty());
  EXPECT_NE(t.warnings().back().find("T.fpt: block size 0"), std::string::npos) << t.warnings().back();
  EXPECT_EQ(t.asString(1, 0), "r1        ");
  try {
    t.memo(1, 2);
    FAIL() << "read a memo with block size 0";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corruption);
    EXPECT_NE(std::string(e.what()).find("T.fpt: block size 0"), std::string::npos) << e.what();
  }
  t.edit();
  t.setMemo(2, "new");
  EXPECT_THROW(t.post(), Error);
}

// Two processes edit the same record in shared mode: this one edits QTY,
// the other changes NAME and NOTE after this edit began and before its post.
TEST(FieldLevelPost, AFieldAnotherProgramChangedKeepsItsValue) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 3);
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  t.go(2);
  t.edit();
  t.setNumber(1, 42);
  t.setField(0, "mine");  // the same field as the other program: the later post wins
  pid_t child = Spawn([&] {
    Table other;
    testutil::OpenTable(other, path, TableType::SXFOX);
    other.go(2);
    other.edit();
    other.setField(0, "theirs");
    other.setMemo(2, "their memo");
    other.post();
    return 0;
  });
  ASSERT_EQ(Wait(child), 0);
  t.post();
  t.close();
  Table again;
  testutil::OpenTable(again, path, TableType::SXFOX);
  EXPECT_EQ(again.asString(2, 0), "mine      ");
  EXPECT_EQ(again.asNumber(2, 1), 42);
  EXPECT_EQ(again.memo(2, 2), "their memo");
  EXPECT_EQ(again.asString(1, 0), "r1        ");
  EXPECT_EQ(again.memo(3, 2), "memo 3");
}

// Fails the first rename (or write) whose path contains `part`.
class FailOn : public FileFaults {
 public:
  FailOn(Op op, std::string part) : op_(op), part_(std::move(part)) {}
  size_t permit(Op op, const std::string& path, uint64_t, size_t length) override {
    if (op == op_ && path.find(part_) != std::string::npos) return 0;
    return length;
  }

 private:
  Op op_;
  std::string part_;
};

TEST(CreateOverExisting, AFailureLeavesTheOldTableAsItWas) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 3);
  const std::string tableBefore = testutil::ReadFile(path);
  const std::string memoBefore = testutil::ReadFile(dir.file("T.fpt"));
  const struct {
    FileFaults::Op op;
    const char* where;
  } faults[] = {
      {FileFaults::Op::Write, "T.dbf"},   // the new table's bytes
      {FileFaults::Op::Write, "T.fpt"},   // the new memo's bytes
      {FileFaults::Op::Rename, "T.dbf"},  // before anything is replaced
  };
  for (const auto& f : faults) {
    FailOn fault(f.op, f.where);
    TableCreator c;
    c.fileFaults = &fault;
    c.createNew(path, TableType::SXFOX, 2);
    c.createField("OTHER", "C", 5, 0);
    c.createField("M", "M", 10, 0);
    EXPECT_THROW(c.createExec(), Error) << f.where;
    EXPECT_EQ(testutil::ReadFile(path), tableBefore) << f.where;
    EXPECT_EQ(testutil::ReadFile(dir.file("T.fpt")), memoBefore) << f.where;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().string().find(".new"), std::string::npos) << e.path();
  }
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  EXPECT_EQ(t.recordCount(), 3u);
  EXPECT_EQ(t.memo(3, 2), "memo 3");
}

TEST(Refresh, AfterAnotherProgramTruncatedTheTable) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 50);
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  t.go(40);
  const uint64_t recLen = t.layout().recordLength;
  const uint64_t keep = t.headerLength() + 10 * recLen;
  // Another program cuts the file after record 10 and leaves the count.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0);
  t.refresh();
  EXPECT_EQ(t.recordCount(), 10u);
  EXPECT_EQ(t.count(), 10u);
  EXPECT_EQ(t.recNo(), 1u);  // record 40 is gone
  for (uint32_t r = 1; r <= t.recordCount(); ++r) EXPECT_EQ(t.memo(r, 2), "memo " + std::to_string(r));
  EXPECT_THROW(t.recordBytes(11), Error);

  // Cut inside the header: refused with a message, and nothing is read from
  // the pages past the new end.
  for (off_t size : {off_t{100}, off_t{20}, off_t{0}}) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    try {
      t.refresh();
      FAIL() << "refresh accepted a file of " << size << " bytes";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corruption) << e.what();
      EXPECT_NE(std::string(e.what()).find("T.dbf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(t.recordCount(), 0u);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_THROW(t.recordBytes(1), Error);
  }
}

// C.dbf: NAME C(200), `n` records of 201 bytes, written straight into the
// file (quick for thousands): many pages, so a cut leaves pages unmapped.
std::string MakeWideTable(const TempDir& dir, uint32_t n) {
  const std::string path = dir.file("C.dbf");
  TableCreator creator;
  creator.createNew(path, TableType::SXFOX, 3);
  creator.createField("NAME", "C", 200, 0);
  creator.createExec();
  PlatformFile f;
  f.open(path, true, OpenLock::None);
  std::string records;
  for (uint32_t i = 1; i <= n; ++i) records += " " + std::string(200, char('a' + i % 26));
  records += '\x1A';
  f.write(f.size() - 1, records.data(), records.size());
  const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  f.write(4, count, 4);
  return path;
}

// Another program cuts the table to 10 records while it is open, and the
// table is written before it is refreshed: a write to a record past the cut
// is refused ("shortened by another program"), never lands past the end
// (which grew the file back with zero-filled records), and reading the
// vanished records does not end the process (the mapped pages are gone).
TEST(CutUnderAWriter, WritesPastTheCutAreRefusedAndTheFileDoesNotGrow) {
  struct Case {
    const char* what;
    void (*write)(Table&);
  };
  const Case cases[] = {
      {"delete", [](Table& t) { t.deleteRecord(); }},
      {"recall", [](Table& t) { t.recallRecord(); }},
      {"update", [](Table& t) {
         t.edit();
         t.setField(0, "changed");
         t.post();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = MakeWideTable(dir, 3000);
    Table t;
    testutil::OpenTable(t, path, TableType::SXFOX);
    ASSERT_EQ(t.recordCount(), 3000u);
    t.hideDeleted = false;
    t.go(2500);
    const uint64_t keep = t.headerLength() + 10 * uint64_t{t.layout().recordLength};
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0);
    // The vanished record reads as zeros, and the table knows it is gone.
    EXPECT_EQ(t.recordBytes(2500)[0], 0);
    EXPECT_EQ(t.recordsInFile(), 10u);
    try {
      c.write(t);
      ADD_FAILURE() << "a write past the cut was accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("shortened by another program"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::file_size(path), keep);
  }
}

// The same with a structural index kept: the refused delete leaves no
// write intent behind and the index file unchanged.
TEST(CutUnderAWriter, ADeletePastTheCutWithAnIndexChangesNothing) {
  TempDir dir;
  for (const char* ext : {".dbf", ".fpt", ".cdx"})
    testutil::CopyFile(testutil::Fixture(std::string("cust_cdx") + ext), dir.file(std::string("cust_cdx") + ext));
  const std::string path = dir.file("cust_cdx.dbf");
  const std::string cdx = testutil::ReadFile(dir.file("cust_cdx.cdx"));
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  t.hideDeleted = false;
  t.go(1500);
  const uint64_t keep = t.headerLength() + 10 * uint64_t{t.layout().recordLength};
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(keep)), 0);
  try {
    t.deleteRecord();
    ADD_FAILURE() << "a delete past the cut was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("shortened by another program"), std::string::npos) << e.what();
  }
  EXPECT_EQ(std::filesystem::file_size(path), keep);
  EXPECT_EQ(PeekWriteIntent(path).state, WriteIntent::State::None);
  EXPECT_EQ(testutil::ReadFile(dir.file("cust_cdx.cdx")), cdx);
}

// Another program cuts the table to 10 records while it is open for
// reading: the walks that read many records through the mapping (the view's
// rows, the live records of a stretch) end with an error that says the file
// was cut instead of handing on zeros as records, and none, find included,
// ends the process.
TEST(CutUnderAReader, WalksReportTheCut) {
  struct Case {
    const char* what;
    void (*walk)(const Table&);
  };
  const Case cases[] = {
      {"rows in record order", [](const Table& t) { ViewRowsInRecordOrder(t, true, {}, nullptr); }},
      {"rows in an order",
       [](const Table& t) {
         std::vector<uint32_t> order(t.recordCount());
         for (uint32_t i = 0; i < order.size(); ++i) order[i] = t.recordCount() - i;
         ViewRowsInOrder(t, order, true, {}, nullptr);
       }},
      {"live records", [](const Table& t) { ScanLiveRecords(t, 1, t.recordCount(), nullptr); }},
  };
  TempDir dir;
  const std::string path = MakeWideTable(dir, 3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::CopyFile(path, dir.file("R.dbf"));
    Table t;
    testutil::OpenTable(t, dir.file("R.dbf"), TableType::SXFOX);
    ASSERT_EQ(t.recordCount(), 3000u);
    const uint64_t keep = t.headerLength() + 10 * uint64_t{t.layout().recordLength};
    ASSERT_EQ(::truncate(dir.file("R.dbf").c_str(), static_cast<off_t>(keep)), 0);
    try {
      c.walk(t);
      ADD_FAILURE() << "the walk handed on records past the cut";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corruption);
      EXPECT_NE(std::string(e.what()).find("the file was cut while it was read"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::file_size(dir.file("R.dbf")), keep);
  }
  // find reads the vanished records as zeros, which hold no text: records
  // past the cut are never a match, and the one before it still is.
  testutil::CopyFile(path, dir.file("R.dbf"));
  Table t;
  testutil::OpenTable(t, dir.file("R.dbf"), TableType::SXFOX);
  ASSERT_EQ(::truncate(dir.file("R.dbf").c_str(),
                       static_cast<off_t>(t.headerLength() + 10 * uint64_t{t.layout().recordLength})),
            0);
  const std::vector<uint32_t> recnos{2500, 2600, 5};
  EXPECT_EQ(FindInRecords(t, recnos, std::string(5, char('a' + 2500 % 26)), nullptr), -1);
  EXPECT_EQ(FindInRecords(t, recnos, std::string(5, char('a' + 5 % 26)), nullptr), 2);
}

// Another program cuts the memo file while the table is open: a memo read
// through the vanished pages is a damaged field ("cut while it was read")
// for the walk's report, not a crash and not an empty memo; a memo before
// the cut still reads.
TEST(CutUnderAReader, AMemoPastACutOfTheMemoFileIsReportedDamaged) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 0);
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  for (int i = 1; i <= 40; ++i) {
    t.append();
    t.setField(0, "r" + std::to_string(i));
    t.setMemo(2, std::string(3000, char('a' + i % 26)));
    t.post();
  }
  t.close();
  testutil::OpenTable(t, path, TableType::SXFOX, false);
  ASSERT_EQ(::truncate(t.memoPath().c_str(), 8192), 0);
  std::vector<ReadFault> faults;
  EXPECT_FALSE(ReadMemoOrFault(t, 40, 2, faults).has_value());
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].recno, 40u);
  EXPECT_EQ(faults[0].field, "NOTE");
  EXPECT_NE(faults[0].what.find("the file was cut while it was read"), std::string::npos) << faults[0].what;
  // Mapped anew: a later read past the end says so, one before it reads.
  EXPECT_FALSE(ReadMemoOrFault(t, 39, 2, faults).has_value());
  EXPECT_NE(faults.back().what.find("past the end of the file"), std::string::npos) << faults.back().what;
  EXPECT_EQ(ReadMemoOrFault(t, 1, 2, faults), std::string(3000, 'b'));
}

// The guard answers only a bus error in a mapping of the engine's: one sent
// by another program still ends the process, as it would without the guard.
TEST(CutGuard, ABusErrorThatIsNotACutStillEndsTheProcess) {
  TempDir dir;
  const std::string path = MakeWideTable(dir, 100);
  const pid_t child = ::fork();
  if (child == 0) {
    PlatformFile f;
    f.open(path, false, OpenLock::None);  // installs the guard
    ::raise(SIGBUS);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
}

TEST(Refresh, AChangedStructureIsRefused) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 2);
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  std::string bytes = testutil::ReadFile(path);
  bytes[32] = 'X';  // NAME is now XAME
  testutil::WriteFile(path, bytes);
  try {
    t.refresh();
    FAIL() << "refresh took a changed structure";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("structure"), std::string::npos) << e.what();
  }
}

class Recorder : public RecordWriteListener {
 public:
  std::vector<std::string> calls;
  bool refuse = false;
  void checkWritable() override {
    calls.push_back("check");
    if (refuse) throw Error(ErrorKind::NotSupported, "index cannot be kept");
  }
  void recordAppended(uint32_t recno, std::span<const uint8_t> record) override {
    calls.push_back("append " + std::to_string(recno) + " " + std::string(record.begin() + 1, record.begin() + 3));
  }
  void recordChanged(uint32_t recno, std::span<const uint8_t> before, std::span<const uint8_t> after) override {
    calls.push_back("change " + std::to_string(recno) + " " + std::string(before.begin() + 1, before.begin() + 3) +
                    ">" + std::string(after.begin() + 1, after.begin() + 3));
  }
  void tableZapped() override { calls.push_back("zap"); }
};

TEST(WriteListener, SeesEveryWriteAndCanRefuseIt) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 2);
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX, true);
  auto rec = std::make_shared<Recorder>();
  t.setWriteListener(rec);
  t.append();
  t.setField(0, "ab");
  t.post();
  t.go(1);
  t.edit();
  t.setField(0, "cd");
  t.post();
  t.deleteRecord();
  t.go(2);
  t.recallRecord();
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"check", "append 3 ab", "check", "change 1 r1>cd", "check",
                                                  "check"}));
  rec->calls.clear();
  rec->refuse = true;
  const std::string before = testutil::ReadFile(path);
  const std::string memoBefore = testutil::ReadFile(dir.file("T.fpt"));
  t.go(2);
  t.edit();
  t.setField(0, "zz");
  t.setMemo(2, "never written");
  EXPECT_THROW(t.post(), Error);
  t.cancel();
  t.append();
  t.setMemo(2, "never written");
  EXPECT_THROW(t.post(), Error);
  t.cancel();
  EXPECT_THROW(t.deleteRecord(), Error);
  EXPECT_THROW(t.recallRecord(), Error);
  EXPECT_THROW(t.zap(), Error);
  EXPECT_EQ(testutil::ReadFile(path), before);
  EXPECT_EQ(testutil::ReadFile(dir.file("T.fpt")), memoBefore);
  rec->refuse = false;
  rec->calls.clear();
  t.zap();
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"check", "zap"}));
}

}  // namespace

namespace {

// Shuffled order over every record, fixed by a seed.
class Shuffled : public Table::ActiveOrder {
 public:
  std::vector<uint32_t> recnos(const Table& t) override {
    std::vector<uint32_t> r;
    for (uint32_t i = 1; i <= t.recordCount(); ++i) r.push_back(i);
    for (size_t i = r.size(); i > 1; --i) std::swap(r[i - 1], r[(i * 7919) % i]);
    return r;
  }
  void recordWritten(const Table&, uint32_t, bool) override {}
};

// rowOf (and go) agree with a walk of the rows in every kind of view, and
// after the deletes and appends that change the rows in place.
TEST(ViewLookup, RowOfMatchesTheRowsInEveryView) {
  TempDir dir;
  const std::string path = MakeMemoTable(dir, 40);
  Table t;
  testutil::OpenTable(t, path, TableType::SXFOX);
  auto check = [&](const std::string& what) {
    std::vector<int64_t> expect(t.recordCount() + 2, -1);
    for (uint32_t row = 0; row < t.count(); ++row) expect[t.recnoAt(row)] = row;
    for (uint32_t r = 0; r <= t.recordCount() + 1; ++r) ASSERT_EQ(t.rowOf(r), expect[r]) << what << " record " << r;
  };
  const struct {
    const char* name;
    bool ordered;
    bool filtered;
  } views[] = {{"natural", false, false}, {"filtered", false, true}, {"ordered", true, false},
               {"ordered and filtered", true, true}};
  for (const auto& v : views) {
    t.setOrder(v.ordered ? std::make_shared<Shuffled>() : nullptr);
    t.setFilter(v.filtered ? Table::RecordPredicate([](uint32_t r, std::span<const uint8_t>) { return r % 3 != 0; })
                           : Table::RecordPredicate());
    check(std::string(v.name) + " built");
    t.go(t.recnoAt(t.count() / 2));
    t.deleteRecord();
    check(std::string(v.name) + " after a delete");
    t.append();
    t.setField(0, "new");
    t.post();
    check(std::string(v.name) + " after an append");
    t.go(t.recnoAt(1));
    EXPECT_EQ(t.row(), 1u) << v.name;
  }
}

}  // namespace
