// The view of every live record in record-number order, known piece by piece:
// the first rows from a short walk, the rest from what a worker read through
// its own read-only handle, and the writes of the window's handle in between.
// Every test compares with the whole view read in one go.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/table/live_scan.h"
#include "engine/base/progress.h"
#include "engine/expr/query.h"
#include "engine/table/table.h"
#include "engine_test_util.h"

namespace xbase {
namespace {

constexpr uint32_t kRecords = 3000;

// Deleted: one record in seven, and a run of 600 near the start so that the
// first rows and the rest lie on both sides of it.
bool MadeDeleted(uint32_t r) { return r % 7 == 3 || (r >= 40 && r < 640); }

std::vector<uint32_t> LiveByFlags() {
  std::vector<uint32_t> out;
  for (uint32_t r = 1; r <= kRecords; ++r)
    if (!MadeDeleted(r)) out.push_back(r);
  return out;
}

std::vector<uint32_t> Rows(const Table& t, uint32_t rows) {
  std::vector<uint32_t> out;
  for (uint32_t r = 0; r < rows; ++r) out.push_back(t.recnoAt(r));
  return out;
}

// Every record, last first.
struct Descending : Table::ActiveOrder {
  std::vector<uint32_t> recnos(const Table& t) override {
    std::vector<uint32_t> out;
    for (uint32_t r = t.recordCount(); r >= 1; --r) out.push_back(r);
    return out;
  }
  void recordWritten(const Table&, uint32_t, bool) override {}
};

class PartialView : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.file("live.dbf");
    TableCreator c;
    c.createNew(path, TableType::SXFOX, 1);
    c.createField("ID", "N", 6, 0);
    c.createExec();
    Open(table_);
    for (uint32_t r = 1; r <= kRecords; ++r) {
      table_.append();
      table_.setNumber(0, r);
      table_.post();
    }
    table_.hideDeleted = false;
    table_.refresh();
    for (uint32_t r = 1; r <= kRecords; ++r)
      if (MadeDeleted(r)) {
        table_.go(r);
        table_.deleteRecord();
      }
    table_.hideDeleted = true;
    Open(table_);
  }

  void Open(Table& t, bool reader = false) {
    t.close();
    t.databaseName = dir_.path();
    t.tableName = "live.dbf";
    t.readOnly = reader;
    t.withoutOpenLock = reader;
    t.open();
  }

  // What a worker reads of records first..last through its own handle.
  LiveRecords WorkerRead(uint32_t first, uint32_t last) {
    Table reader;
    Open(reader, true);
    return ScanLiveRecords(reader, first, last, nullptr);
  }

  testutil::TempDir dir_;
  Table table_;
};

TEST_F(PartialView, FirstRowsWithoutTheWholeFileThenWorkerPiecesMakeTheWholeView) {
  const std::vector<uint32_t> live = LiveByFlags();
  EXPECT_EQ(table_.recNo(), 1u);
  EXPECT_GE(table_.knownCount(30), 30u);
  EXPECT_FALSE(table_.viewComplete());
  EXPECT_LT(table_.viewScanned(), 700u);  // the walk stopped after the run of deleted records
  EXPECT_EQ(Rows(table_, 30), std::vector<uint32_t>(live.begin(), live.begin() + 30));

  // The worker's pieces overlap what the walk read and each other.
  const uint64_t epoch = table_.viewEpoch();
  for (auto [first, last] : {std::pair<uint32_t, uint32_t>{1, 1000}, {900, 2200}, {2201, kRecords}})
    EXPECT_TRUE(table_.extendView(epoch, WorkerRead(first, last)));
  EXPECT_TRUE(table_.viewComplete());
  EXPECT_EQ(table_.viewEpoch(), epoch);  // grown, not rebuilt
  EXPECT_EQ(Rows(table_, table_.count()), live);
  EXPECT_EQ(table_.rowOf(live.back()), int64_t(live.size()) - 1);
}

TEST_F(PartialView, ReadingTheRestOnEveryCoreGivesTheWholeView) {
  // Before any row is known the worker's list becomes the view itself;
  // after the first rows it is added to them.
  for (uint32_t knownFirst : {0u, 30u}) {
    SCOPED_TRACE(knownFirst);
    Open(table_);
    if (knownFirst) table_.knownCount(knownFirst);
    CompleteLiveView(table_);
    EXPECT_TRUE(table_.viewComplete());
    EXPECT_EQ(Rows(table_, table_.count()), LiveByFlags());
    EXPECT_EQ(table_.rowOf(LiveByFlags()[100]), 100);
    EXPECT_EQ(table_.rowOf(MadeDeleted(45) ? 45 : 0), -1);
  }
}

TEST_F(PartialView, WritesOfTheWindowDuringTheReadAreKept) {
  const LiveRecords early = WorkerRead(1, kRecords);  // read before the writes below
  table_.knownCount(20);
  const uint64_t epoch = table_.viewEpoch();

  // Delete the fifth row and edit the sixth while the worker's result is on its way.
  std::vector<uint32_t> expected = LiveByFlags();
  table_.moveToRow(4);
  const uint32_t gone = table_.recNo();
  table_.deleteRecord();
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(table_.recNo(), expected[4]);  // the cursor is on the next live record
  table_.edit();
  table_.setNumber(0, 999999);
  table_.post();
  const uint32_t edited = table_.recNo();

  ASSERT_TRUE(table_.extendView(epoch, early));
  EXPECT_EQ(Rows(table_, table_.count()), expected);
  EXPECT_EQ(table_.rowOf(gone), -1);
  EXPECT_EQ(table_.recNo(), edited);
  EXPECT_EQ(table_.asString(edited, 0), "999999");
}

TEST_F(PartialView, DeletingTheLastKnownRowReadsOnToTheNextLiveRecord) {
  ASSERT_GE(table_.knownCount(1), 1u);
  const uint32_t known = table_.knownCount();
  table_.moveToRow(known - 1);
  table_.deleteRecord();
  const std::vector<uint32_t> live = LiveByFlags();
  EXPECT_EQ(table_.recNo(), live[known]);
  EXPECT_FALSE(table_.eof());
}

TEST_F(PartialView, AResultForAViewThatIsGoneChangesNothing) {
  table_.knownCount(10);
  const LiveRecords read = WorkerRead(1, kRecords);
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"filter", [&] { Query(table_, "ID > 100"); }},
      {"filter dropped", [&] { Query(table_, ""); }},
      {"refresh", [&] { table_.refresh(); }},
      {"reopen", [&] { Open(table_); }},
      {"append", [&] {
         table_.append();
         table_.setNumber(0, 7);
         table_.post();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(table_);
    table_.knownCount(10);
    const uint64_t epoch = table_.viewEpoch();
    c.change();
    const uint32_t scanned = table_.viewScanned();
    const uint32_t known = table_.knownCount();
    EXPECT_FALSE(table_.extendView(epoch, read));
    EXPECT_EQ(table_.viewScanned(), scanned);
    EXPECT_EQ(table_.knownCount(), known);
  }
  // The append made the view whole first and put the new record last.
  EXPECT_EQ(table_.recnoAt(table_.count() - 1), kRecords + 1);
}

// Dropping a filter or an order, and a refresh, take a worker's read of the
// records up to the current one: the current record's row is known without
// reading further here.
TEST_F(PartialView, AWorkersReadFindsTheCursorWithoutReadingHere) {
  struct Case {
    const char* what;
    std::function<void()> narrow;
    std::function<void(const LiveRecords&)> widen;
  } cases[] = {
      {"filter dropped", [&] { Query(table_, "ID > 2000"); },
       [&](const LiveRecords& read) { table_.setFilter({}, &read); }},
      {"order dropped", [&] { table_.setOrder(std::make_shared<Descending>()); },
       [&](const LiveRecords& read) { table_.closeIndexes(&read); }},
      {"refresh", [] {}, [&](const LiveRecords& read) { table_.refresh(&read); }},
  };
  const std::vector<uint32_t> live = LiveByFlags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(table_);
    c.narrow();
    table_.moveToRow(live.size() - 1 - 2000 / 7 * 6);  // well past the first rows either way
    const uint32_t at = table_.recNo();
    ASSERT_GT(at, 1000u);
    const LiveRecords read = WorkerRead(1, at + 500);
    c.widen(read);
    EXPECT_EQ(table_.recNo(), at);
    EXPECT_EQ(table_.viewScanned(), std::min(at + 500, kRecords));  // the worker's read, nothing more
    EXPECT_EQ(table_.recnoAt(table_.row()), at);
    EXPECT_EQ(Rows(table_, table_.count()), live);
  }
}

TEST_F(PartialView, WorkerReadReportsProgressAndStopsOnCancel) {
  Table reader;
  Open(reader, true);
  TaskProgress progress;
  int steps = 0;
  progress.onStep = [&] {
    if (++steps == 1) progress.cancel();
  };
  try {
    ScanLiveRecords(reader, 1, kRecords, &progress);
    ADD_FAILURE() << "a cancelled read returned";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
  }
  TaskProgress whole;
  const LiveRecords all = ScanLiveRecords(reader, 1, kRecords + 50, &whole);
  EXPECT_EQ(all.last, kRecords);
  EXPECT_EQ(all.recnos, LiveByFlags());
  EXPECT_EQ(whole.done(), whole.total());
}

}  // namespace
}  // namespace xbase
