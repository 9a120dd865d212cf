// The window opens a table with its first rows at once and finishes the view
// of every live record on a worker: the grid's rows are live records from the
// start, the scroll range grows to the whole view, the user's deletes and
// edits made meanwhile stay, a close or another open drops the read, and the
// commands that need every row (자료갯수, Ctrl+End, 해제) wait for it behind
// the progress window or read on a worker themselves, with cancel. The
// worker is held at a known step, so nothing here depends on speed.
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/long_task.h"
#include "app/progress_window.h"
#include "app/view_scanner.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

constexpr uint32_t kRecords = 3000;

// One record in seven deleted, and a run of 600 near the start.
bool MadeDeleted(uint32_t r) { return r % 7 == 3 || (r >= 40 && r < 640); }

class BackgroundView : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    std::vector<std::vector<std::string>> rows;
    for (uint32_t r = 1; r <= kRecords; ++r)
      rows.push_back({std::to_string(r), r % 5 == 0 ? "서울" : "부산"});
    MakeTable(Path("live.dbf"), xbase::TableType::SXFOX, {{"ID", "N", 6, 0}, {"CITY", "C", 10, 0}},
              rows);
    xbase::Table t;
    t.databaseName = dir_.path().toStdString();
    t.tableName = "live.dbf";
    t.hideDeleted = false;
    t.open();
    for (uint32_t r = 1; r <= kRecords; ++r)
      if (MadeDeleted(r)) {
        t.go(r);
        t.deleteRecord();
      }
    for (uint32_t r = 1; r <= kRecords; ++r)
      if (!MadeDeleted(r)) live_.push_back(r);
  }
  void TearDown() override {
    release_->store(true);
    WindowTest::TearDown();
  }

  // A window whose background read stops at its `holdAt`-th step until
  // released (or until it is told to stop). Step 1 comes before any record is
  // read; step 2 after all are read, before they are handed over.
  MainWindow& OpenHeld(int holdAt) {
    MainWindow& w = NewWindow();
    auto steps = std::make_shared<std::atomic<int>>(0);
    w.viewScanner().stepHook = [release = release_, steps, holdAt](const xbase::TaskProgress& p) {
      if (++*steps != holdAt) return;
      while (!release->load() && !p.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    w.openTableFile(Path("live.dbf"));
    EXPECT_TRUE(w.openTable().active());
    return w;
  }

  std::vector<uint32_t> ModelRecnos() const {
    std::vector<uint32_t> out;
    for (int row = 0; row < window_->model()->rowCount(); ++row)
      out.push_back(window_->openTable().recnoAt(uint32_t(row)));
    return out;
  }
  QString Cell(int row, int column) const {
    return window_->model()->data(window_->model()->index(row, column)).toString();
  }

  void Release() {
    release_->store(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->viewScanner().running(); }, 10000));
  }

  // Runs `command`; once the progress window shows, `act` runs on it.
  bool WithProgressWindow(const std::function<void()>& command,
                          const std::function<void(ProgressWindow&)>& act) {
    LongTaskRunner& runner = window_->longTasks();
    runner.showAfterMs = 0;
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (acted || !runner.progressWindow()) return;
      acted = true;
      act(*runner.progressWindow());
    });
    poll.start();
    command();
    poll.stop();
    runner.finishLeftovers();
    return acted;
  }

  std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<uint32_t> live_;
};

TEST_F(BackgroundView, FirstRowsAtOnceThenTheWholeViewWithTheCursorKept) {
  MainWindow& w = OpenHeld(1);
  EXPECT_EQ(w.windowTitle(), "live.dbf - Ravolin");
  const int first = w.model()->rowCount();
  ASSERT_GT(first, 30);
  ASSERT_LT(size_t(first), live_.size());
  EXPECT_FALSE(w.openTable().viewComplete());
  EXPECT_EQ(ModelRecnos(), std::vector<uint32_t>(live_.begin(), live_.begin() + first));
  EXPECT_EQ(Cell(39, 0), QString::number(live_[39]));  // past the run of deleted records

  Ui(w).grid->setCurrentIndex(w.model()->index(35, 1));
  const uint32_t current = w.openTable().recNo();
  EXPECT_EQ(current, live_[35]);

  Release();
  EXPECT_TRUE(w.openTable().viewComplete());
  EXPECT_EQ(size_t(w.model()->rowCount()), live_.size());
  EXPECT_EQ(ModelRecnos(), live_);
  EXPECT_EQ(w.openTable().recNo(), current);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 35);
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
}

TEST_F(BackgroundView, DeletesAndEditsMadeWhileTheReadRunsStay) {
  MainWindow& w = OpenHeld(2);  // every record read, not yet handed over
  Ui(w).editModeBox->setChecked(true);
  w.applyEditMode();
  // Delete the fourth row, then edit the row that takes its place.
  Ui(w).grid->setCurrentIndex(w.model()->index(3, 0));
  prompts_.yesNoAnswers.push_back(true);
  w.deleteCurrentRecord();
  EXPECT_EQ(w.openTable().recNo(), live_[4]);
  ASSERT_TRUE(w.model()->setData(w.model()->index(3, 1), QStringLiteral("대구")));
  EXPECT_EQ(w.openTable().recNo(), live_[4]);

  Release();
  std::vector<uint32_t> expected = live_;
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(ModelRecnos(), expected);
  EXPECT_EQ(w.openTable().recNo(), live_[4]);
  EXPECT_EQ(Cell(3, 1), QStringLiteral("대구"));
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
}

TEST_F(BackgroundView, AnotherOpenOrACloseDuringTheReadDropsIt) {
  // Another table opened while the first one's read is held: the held read
  // stops, and the second table's view is its own.
  MakeTable(Path("small.dbf"), xbase::TableType::SXFOX, {{"ID", "N", 6, 0}},
            {{"1"}, {"2"}, {"3"}});
  MainWindow& w = OpenHeld(2);
  w.openTableFile(Path("small.dbf"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.viewScanner().running(); }, 10000));
  QCoreApplication::processEvents();  // a piece handed by the stopped read would land now
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(w.model()->rowCount(), 3);

  // A reopen of the same table: the new view is read again, whole.
  w.openTableFile(Path("live.dbf"));
  Release();
  EXPECT_EQ(ModelRecnos(), live_);

  // A close while a read is held returns (the worker is told to stop).
  release_->store(false);
  MainWindow& again = OpenHeld(1);
  ASSERT_TRUE(again.viewScanner().running());
  again.close();
  EXPECT_FALSE(again.viewScanner().running());
  EXPECT_FALSE(again.openTable().active());
}

TEST_F(BackgroundView, CommandsThatNeedEveryRowWaitForTheReadAndCancel) {
  struct Case {
    const char* what;
    std::function<void(MainWindow&)> run;
    std::function<void(MainWindow&)> check;  // after the read was waited for
  } cases[] = {
      {"count", [](MainWindow& w) { w.countRecords(); },
       [&](MainWindow&) {
         EXPECT_EQ(prompts_.messages, QStringList{QStringLiteral("자료갯수는 %1 개입니다.").arg(live_.size())});
       }},
      {"ctrl+end",
       [](MainWindow& w) { QTest::keyClick(Ui(w).grid, Qt::Key_End, Qt::ControlModifier); },
       [&](MainWindow& w) {
         EXPECT_EQ(w.openTable().recNo(), live_.back());
         EXPECT_EQ(Ui(w).grid->currentIndex().row(), int(live_.size()) - 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_->store(false);
    prompts_.messages.clear();
    MainWindow& w = OpenHeld(1);
    const uint32_t before = w.openTable().recNo();
    // Cancelled: nothing shown, nothing moved, the read goes on.
    bool titled = false;
    ASSERT_TRUE(WithProgressWindow([&] { c.run(w); }, [&](ProgressWindow& p) {
      titled = p.windowTitle() == "진행 중";
      p.cancelButton()->click();
    }));
    EXPECT_TRUE(titled);
    EXPECT_TRUE(prompts_.messages.isEmpty());
    EXPECT_EQ(w.openTable().recNo(), before);
    EXPECT_TRUE(w.viewScanner().running());
    // Waited for: the read is let go once the progress window shows.
    ASSERT_TRUE(WithProgressWindow([&] { c.run(w); }, [&](ProgressWindow&) { release_->store(true); }));
    EXPECT_TRUE(w.openTable().viewComplete());
    EXPECT_EQ(size_t(w.model()->rowCount()), live_.size());
    c.check(w);
    EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  }
}

// 해제 and record-number order make the view every live record again: the
// records up to the current one are read on a worker (cancellable), the rest
// in the background; the current record stays current.
TEST_F(BackgroundView, BackToEveryLiveRecordKeepsTheCurrentRecordAndCancels) {
  release_->store(true);
  struct Case {
    const char* what;
    std::function<void(MainWindow&)> narrow;  // a filter or an order
    std::function<void(MainWindow&)> widen;   // the command under test
    std::function<bool(MainWindow&)> narrowed;
  } cases[] = {
      {"해제",
       [](MainWindow& w) {
         Ui(w).filterEdit->setText(QStringLiteral("CITY = \"서울\""));
         w.applyFilter();
       },
       [](MainWindow& w) { w.clearFilter(); },
       [](MainWindow& w) { return w.openTable().hasFilter(); }},
      {"record-number order",
       [this](MainWindow& w) {
         SelectColumn("CITY");
         w.sortByCurrentColumn();
       },
       [](MainWindow& w) { w.restoreNaturalOrder(); },
       [](MainWindow& w) { return w.openTable().order() != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow& w = OpenInWindow("live.dbf");
    c.narrow(w);
    ASSERT_TRUE(c.narrowed(w));
    w.openTable().moveToRow(100);
    const uint32_t current = w.openTable().recNo();
    const std::vector<uint32_t> narrowed = ViewRecnos();

    // Cancelled: the filter or the order stays.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    w.longTasks().stepHook = [hold] {
      while (hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(WithProgressWindow([&] { c.widen(w); }, [&](ProgressWindow& p) {
      p.cancelButton()->click();
      hold->store(false);
    }));
    w.longTasks().stepHook = nullptr;
    EXPECT_TRUE(c.narrowed(w));
    EXPECT_EQ(ViewRecnos(), narrowed);
    EXPECT_EQ(w.openTable().recNo(), current);

    c.widen(w);
    EXPECT_FALSE(c.narrowed(w));
    EXPECT_EQ(w.openTable().recNo(), current);
    EXPECT_FALSE(w.openTable().viewComplete());  // the rest is left to the background read
    EXPECT_EQ(w.openTable().recnoAt(uint32_t(Ui(w).grid->currentIndex().row())), current);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.viewScanner().running(); }, 10000));
    EXPECT_EQ(ModelRecnos(), live_);
    EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  }
}

// Under an order or a filter the refresh, record-number order (✕) and 해제
// take a view a worker worked out: it is the view the table builds itself,
// with the current record kept, and records another program appends while
// the worker reads are judged too. A cancel leaves the view, the filter, the
// order and the current record as they were.
TEST_F(BackgroundView, RebuildsUnderAnOrderOrAFilterRunOnAWorkerAndCancel) {
  release_->store(true);
  const auto filterOn = [](MainWindow& w, const char* expression) {
    Ui(w).filterEdit->setText(QString::fromUtf8(expression));
    w.applyFilter();
  };
  const auto sortOn = [this](MainWindow& w, const char* column) {
    SelectColumn(column);
    w.sortByCurrentColumn();
  };
  const auto sortedAndFiltered = [&](MainWindow& w) {
    sortOn(w, "CITY");
    filterOn(w, "ID > 500");
  };
  struct Case {
    const char* what;
    std::function<void(MainWindow&)> narrow;
    std::function<void(MainWindow&)> command;
    bool othersAppend;  // the table is shared: another program appends meanwhile
    bool orderAfter, filterAfter;
  } cases[] = {
      {"refresh under a filter", [&](MainWindow& w) { filterOn(w, "ID > 1500"); },
       [](MainWindow& w) { w.navRefresh(); }, true, false, true},
      {"refresh under an order and a filter", sortedAndFiltered,
       [](MainWindow& w) { w.navRefresh(); }, false, true, true},
      {"refresh under an order", [&](MainWindow& w) { sortOn(w, "CITY"); },
       [](MainWindow& w) { w.navRefresh(); }, false, true, false},
      {"record-number order under a filter", sortedAndFiltered,
       [](MainWindow& w) { w.restoreNaturalOrder(); }, false, false, true},
      {"해제 under an order", sortedAndFiltered, [](MainWindow& w) { w.clearFilter(); }, false,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow& w = OpenInWindow("live.dbf");
    c.narrow(w);
    ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    w.openTable().moveToRow(20);
    const uint32_t current = w.openTable().recNo();
    const std::vector<uint32_t> before = ViewRecnos();
    const bool ordered = w.openTable().order() != nullptr;
    const bool filtered = w.openTable().hasFilter();

    // Cancelled while the worker is held: nothing changes.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    w.longTasks().stepHook = [hold] {
      while (hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(WithProgressWindow([&] { c.command(w); }, [&](ProgressWindow& p) {
      p.cancelButton()->click();
      hold->store(false);
    }));
    EXPECT_EQ(ViewRecnos(), before);
    EXPECT_EQ(w.openTable().recNo(), current);
    EXPECT_EQ(w.openTable().order() != nullptr, ordered);
    EXPECT_EQ(w.openTable().hasFilter(), filtered);

    // Completed; another program appends two records (one passing the
    // filter) and deletes a shown one while the worker reads.
    hold->store(true);
    const uint32_t gone = before.back() == current ? before.front() : before.back();
    ASSERT_TRUE(WithProgressWindow([&] { c.command(w); }, [&](ProgressWindow&) {
      if (c.othersAppend) {
        const auto other = AppendAsAnotherProgram(dir_.path(), "live.dbf", "ID", {"9000", "7"});
        other->go(gone);
        other->deleteRecord();
      }
      hold->store(false);
    }));
    w.longTasks().stepHook = nullptr;
    ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    EXPECT_EQ(w.openTable().order() != nullptr, c.orderAfter);
    EXPECT_EQ(w.openTable().hasFilter(), c.filterAfter);
    EXPECT_EQ(w.openTable().recNo(), current);
    EXPECT_EQ(w.openTable().recnoAt(uint32_t(Ui(w).grid->currentIndex().row())), current);
    const std::vector<uint32_t> taken = ViewRecnos();
    if (c.othersAppend) {
      EXPECT_EQ(std::count(taken.begin(), taken.end(), kRecords + 1), 1);
      EXPECT_EQ(std::count(taken.begin(), taken.end(), kRecords + 2), 0);
    }
    w.openTable().refresh();  // the view the table builds itself
    EXPECT_EQ(taken, ViewRecnos());
  }
}

}  // namespace
}  // namespace ravolin::app::testing
