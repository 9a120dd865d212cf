// What the window's long commands do on a worker: a second, read-only handle
// without the open lock beside an exclusive one; a sort index built there and
// made the order of the first handle; query answers worked out there and
// taken by the first handle's view; a find over a snapshot of rows; and the
// cancel of each, which leaves no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/table/find.h"
#include "engine/base/progress.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "engine/table/view_rows.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Cp949;
using testing::FixtureCopy;

std::vector<uint32_t> View(const Table& t) {
  std::vector<uint32_t> out;
  for (uint32_t r = 0; r < t.count(); ++r) out.push_back(t.recnoAt(r));
  return out;
}

// The window's handle: exclusive, as after the sort's reopen.
struct Window : FixtureCopy {
  Window() {
    table.close();
    table.exclusive = true;
    table.open();
  }
  std::unique_ptr<Table> reader(bool withoutOpenLock = true) const {
    auto r = std::make_unique<Table>();
    r->tableType = table.tableType;
    r->databaseName = table.databaseName;
    r->tableName = table.tableName;
    r->readOnly = true;
    r->withoutOpenLock = withoutOpenLock;
    r->open();
    return r;
  }
};

TEST(WorkerReads, ASecondHandleOpensBesideTheExclusiveOneOnlyWithoutTheLock) {
  Window w;
  try {
    w.reader(false);
    ADD_FAILURE() << "a locked second open beside an exclusive one must be refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Locked) << e.what();
  }
  auto r = w.reader();
  EXPECT_EQ(r->recordCount(), w.table.recordCount());
  EXPECT_EQ(View(*r), View(w.table));
  // It cannot write.
  r->first();
  EXPECT_THROW(r->edit(), Error);
}

TEST(WorkerReads, SortBuiltOnTheWorkerBecomesTheWindowsOrder) {
  Window w;
  const std::string file = w.dir.file("i1.ntx");
  Index(w.table, file, "NAME", 0, false, "");
  const std::vector<uint32_t> expected = View(w.table);
  const std::string expectedFile = testutil::ReadFile(file);
  w.table.closeIndexes();
  std::filesystem::remove(file);

  // A cancelled build throws and writes nothing.
  auto reader = w.reader();
  TaskProgress cancelled;
  cancelled.cancel();
  try {
    BuildSortIndex(*reader, file, "NAME", false, "", &cancelled);
    ADD_FAILURE() << "no cancel";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  TaskProgress progress;
  int steps = 0;
  progress.onStep = [&] { ++steps; };
  auto index = BuildSortIndex(*reader, file, "NAME", false, "", &progress);
  EXPECT_GE(steps, 1);  // at least as the sort starts
  reader.reset();  // the worker's handle is gone before the index is used
  index->attachTo(w.table);
  w.table.setOrder(index);
  EXPECT_EQ(View(w.table), expected);
  EXPECT_EQ(testutil::ReadFile(file), expectedFile);

  // The order keeps itself correct through a write on the window's handle.
  w.table.first();
  const uint32_t first = w.table.recNo();
  w.table.edit();
  w.table.setField(w.table.fieldIndex("NAME"), Cp949("힣힣"));  // last in Korean order
  w.table.post();
  EXPECT_EQ(View(w.table).back(), first);
}

TEST(WorkerReads, QueryAnswersFromTheWorkerBuildTheViewUntilForgotten) {
  Window w;
  const std::string expression = Cp949("PRICE > 5000 .AND. CITY = \"서울\"");
  Query(w.table, expression);
  const std::vector<uint32_t> evaluated = View(w.table);
  ASSERT_FALSE(evaluated.empty());
  Query(w.table, "");

  auto answers = std::make_shared<std::vector<uint8_t>>(
      AnswerQuery(*w.reader(), expression, nullptr));
  ASSERT_EQ(answers->size(), size_t(w.table.recordCount()) + 1);
  // Taken as given: a record the answers let through shows although the
  // expression would refuse it.
  uint32_t refused = 1;
  while (w.table.isDeleted(refused) ||
         std::find(evaluated.begin(), evaluated.end(), refused) != evaluated.end())
    ++refused;
  (*answers)[refused] = 1;
  Query(w.table, expression, answers);
  std::vector<uint32_t> withExtra = evaluated;
  withExtra.insert(std::lower_bound(withExtra.begin(), withExtra.end(), refused), refused);
  EXPECT_EQ(View(w.table), withExtra);
  // Forgotten: the next view evaluates the expression again.
  answers->clear();
  w.table.refresh();
  EXPECT_EQ(View(w.table), evaluated);

  EXPECT_THROW(AnswerQuery(*w.reader(), "NAME", nullptr), Error);  // not logical
  TaskProgress cancelled;
  cancelled.cancel();
  EXPECT_THROW(AnswerQuery(*w.reader(), expression, &cancelled), Error);
  EXPECT_TRUE(AnswerQuery(*w.reader(), "  ", nullptr).empty());
}

// The rows of a query in record order, worked out in one pass on every core
// (deleted records shown or hidden, a filter or none), are the view the
// window's table builds itself; a cancel throws.
TEST(WorkerReads, QueryRowsAreTheViewTheTableBuilds) {
  for (bool hideDeleted : {true, false}) {
    for (const char* filter : {"", "PRICE > 5000 .AND. CITY = \"서울\""}) {
      SCOPED_TRACE(std::string(hideDeleted ? "hidden" : "shown") + " deleted; filter " + filter);
      Window w;
      w.table.hideDeleted = hideDeleted;
      const std::string expression = Cp949(filter);
      Query(w.table, expression);
      EXPECT_EQ(QueryRows(*w.reader(), expression, hideDeleted, nullptr), View(w.table));
      TaskProgress cancelled;
      cancelled.cancel();
      EXPECT_THROW(QueryRows(*w.reader(), expression, hideDeleted, &cancelled), Error);
    }
  }
}

// The view in the new order worked out on the worker (deleted records shown
// or hidden, a filter's answers or none) is the view the window's table
// builds itself, and taking it keeps the cursor on its record. A cancel
// throws before anything reaches the window's table.
TEST(WorkerReads, ViewInTheNewOrderWorkedOutOnTheWorker) {
  for (bool hideDeleted : {true, false}) {
    for (const char* filter : {"", "PRICE > 5000 .AND. CITY = \"서울\""}) {
      SCOPED_TRACE(std::string(hideDeleted ? "hidden" : "shown") + " deleted; filter " + filter);
      Window w;
      bool anyDeleted = false;
      for (uint32_t r = 1; r <= w.table.recordCount(); ++r) anyDeleted |= w.table.isDeleted(r);
      ASSERT_TRUE(anyDeleted);  // so that hiding them shows
      w.table.hideDeleted = hideDeleted;
      const std::string expression = Cp949(filter);
      Query(w.table, expression);  // also rebuilds the view with hideDeleted
      auto reader = w.reader();
      reader->hideDeleted = hideDeleted;
      const std::vector<uint8_t> answers = AnswerQuery(*reader, expression, nullptr);
      auto index = BuildSortIndex(*reader, w.dir.file("i.ntx"), "NAME", false, "", nullptr);
      std::vector<uint32_t> rows =
          ViewRowsInOrder(*reader, index->order(), hideDeleted, answers, nullptr);

      TaskProgress cancelled;
      cancelled.cancel();
      EXPECT_THROW(ViewRowsInOrder(*reader, index->order(), hideDeleted, answers, &cancelled),
                   Error);
      reader.reset();

      const std::vector<uint32_t> before = View(w.table);
      ASSERT_GT(before.size(), 2u);
      const uint32_t current = before[before.size() / 2];
      w.table.go(current);
      index->attachTo(w.table);
      w.table.setOrder(index, std::move(rows));
      EXPECT_EQ(w.table.recNo(), current);
      const std::vector<uint32_t> taken = View(w.table);
      EXPECT_EQ(w.table.rowOf(current), std::find(taken.begin(), taken.end(), current) - taken.begin());
      w.table.refresh();  // built here, from the order and the filter
      EXPECT_EQ(taken, View(w.table));
      std::vector<uint32_t> same = before;
      std::sort(same.begin(), same.end());
      std::vector<uint32_t> sortedTaken = taken;
      std::sort(sortedTaken.begin(), sortedTaken.end());
      EXPECT_EQ(sortedTaken, same);  // the same records, in the new order
    }
  }
}

// A view worked out on the worker for the records it found is taken by the
// window's table, in an order or in record-number order, after records were
// appended that the worker did not see: those are judged and placed there,
// and the result is the view the table builds itself, cursor kept.
TEST(WorkerReads, WorkedOutViewTakesRecordsAppendedAfterTheRead) {
  for (const bool inOrder : {true, false}) {
    SCOPED_TRACE(inOrder ? "in an order" : "in record-number order");
    Window w;
    const std::string expression = Cp949("PRICE > 5000");
    Query(w.table, expression);
    std::shared_ptr<SortIndex> index;
    if (inOrder) {
      index = BuildSortIndex(w.table, w.dir.file("i.ntx"), "NAME", false, "", nullptr);
      index->attachTo(w.table);
      w.table.setOrder(index);
    }
    auto reader = w.reader();
    const std::vector<uint8_t> answers = AnswerQuery(*reader, expression, nullptr);
    WorkedView view;
    view.last = reader->recordCount();
    view.rows = inOrder ? ViewRowsInOrder(*reader, index->order(), true, answers, nullptr)
                        : ViewRowsInRecordOrder(*reader, true, answers, nullptr);
    reader.reset();

    const std::vector<uint32_t> before = View(w.table);
    ASSERT_GT(before.size(), 2u);
    const uint32_t current = before[before.size() / 2];
    w.table.go(current);
    const int name = w.table.fieldIndex("NAME");
    const int price = w.table.fieldIndex("PRICE");
    for (const char* p : {"9999", "1"}) {  // the first passes, the second not
      w.table.append();
      w.table.setField(name, "AAA");  // placed among the others by the order
      w.table.setField(price, p);
      w.table.post();
    }
    w.table.go(current);
    const uint32_t passing = view.last + 1;

    if (inOrder)
      w.table.refresh(std::move(view));
    else
      w.table.closeIndexes(std::move(view));
    EXPECT_EQ(w.table.recNo(), current);
    const std::vector<uint32_t> taken = View(w.table);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), passing), 1);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), passing + 1), 0);
    w.table.refresh();  // built here; taken rows past the end would differ
    EXPECT_EQ(taken, View(w.table));
  }
}

TEST(WorkerReads, FindWalksASnapshotInItsOrder) {
  Window w;
  auto r = w.reader();
  const std::string text = r->asString(30, r->fieldIndex("NAME")).substr(0, 5);
  ASSERT_EQ(text.size(), 5u);
  // The snapshot's order decides which match comes first.
  const std::vector<uint32_t> rows = {7, 30, 12, 30};
  EXPECT_EQ(FindInRecords(*r, rows, text, nullptr), 1);
  EXPECT_EQ(FindInRecords(*r, rows, "", nullptr), -1);
  EXPECT_EQ(FindInRecords(*r, std::vector<uint32_t>{7, 12}, "\x01\x02never", nullptr), -1);
  TaskProgress cancelled;
  cancelled.cancel();
  EXPECT_THROW(FindInRecords(*r, rows, text, &cancelled), Error);
}

}  // namespace
}  // namespace xbase
