// The long commands run on a worker: the progress window ("진행 중", the
// command's text, a bar, "취소"), a cancel (button or Escape) that leaves the
// view, the filter, the current record and the disk as they were, and a
// window that repaints and takes no input while the work runs. The worker is
// held at its first progress step, so nothing here depends on the speed of
// the machine.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/excel_export_command.h"
#include "app/long_task.h"
#include "app/progress_window.h"
#include "app/dat_export_dialog.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

class LongCommands : public WindowTest {
 protected:
  MainWindow& OpenSample() {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 60; ++i)
      rows.push_back({"N" + std::to_string((i * 37) % 60 + 100), std::to_string(60 - i),
                      i % 7 == 0 ? "서울" : "부산"});
    MakeTable(Path("big.dbf"), xbase::TableType::SXFOX,
              {{"NAME", "C", 10, 0}, {"NUM", "N", 5, 0}, {"CITY", "C", 10, 0}}, rows);
    return OpenInWindow("big.dbf");
  }

  // Runs `command` with the worker held at every progress step; `act` runs
  // on the progress window once it shows. The worker is let go after `act`
  // (letGo) or only once the command has returned (a cancel must not wait
  // for it). With `atTask` n, the command's first n-1 workers run on and the
  // n-th is held and acted on. False when the window never showed.
  bool RunHeld(const std::function<void()>& command,
               const std::function<void(ProgressWindow&)>& act, bool letGo = false,
               int atTask = 1) {
    LongTaskRunner& runner = window_->longTasks();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto tasks = std::make_shared<std::atomic<int>>(0);
    runner.showAfterMs = 0;
    runner.stepHook = [release, tasks, atTask] {
      thread_local int mine = 0;  // every task runs on a thread of its own
      if (mine == 0) mine = ++*tasks;
      if (mine < atTask) return;
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (acted || !runner.progressWindow() || tasks->load() < atTask) return;
      acted = true;
      act(*runner.progressWindow());
      if (letGo) release->store(true);
    });
    poll.start();
    command();
    poll.stop();
    release->store(true);
    runner.stepHook = nullptr;
    runner.finishLeftovers();  // a cancelled worker has wound down
    return acted;
  }

  struct State {
    std::vector<uint32_t> view;
    uint32_t recno;
    bool filtered;
    QStringList files;
    bool operator==(const State&) const = default;
  };
  State Now() const {
    return {ViewRecnos(), window_->openTable().recNo(), window_->openTable().hasFilter(),
            QDir(dir_.path()).entryList(QDir::Files, QDir::Name)};
  }
};

void ClickCancel(ProgressWindow& p) { p.cancelButton()->click(); }
void PressEscape(ProgressWindow& p) { QTest::keyClick(&p, Qt::Key_Escape); }

TEST_F(LongCommands, CancelLeavesEveryCommandWhereItWas) {
  MainWindow& w = OpenSample();
  // A view with an order, a filter and a current record in the middle.
  SelectColumn("NAME");
  w.sortByCurrentColumn();
  Ui(w).filterEdit->setText("NUM > 10");
  w.applyFilter();
  w.openTable().moveToRow(5);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_TRUE(w.openTable().order());
  ASSERT_EQ(w.openTable().count(), 50u);
  const State before = Now();

  struct Case {
    const char* command;
    QString progressText;
    std::function<void()> run;
    void (*cancel)(ProgressWindow&);
  } cases[] = {
      {"sort", kSortProgressText,
       [&] {
         SelectColumn("NUM");
         w.sortByCurrentColumn();
       },
       ClickCancel},
      {"filter", kFilterProgressText,
       [&] {
         Ui(w).filterEdit->setText("CITY = \"서울\"");
         w.applyFilter();
       },
       PressEscape},
      {"find", kFindProgressText,
       [&] {
         Ui(w).findEdit->setText("N1");
         w.findNext();
       },
       ClickCancel},
      {"excel", kExcelProgressText,
       [&] {
         prompts_.fileAnswers.push_back(Path("out.xls"));
         w.saveAsExcel();
       },
       ClickCancel},
      {"dat", kDatProgressText,
       [&] {
         DatExportDialog d(w);
         prompts_.fileAnswers.push_back(Path("out.dat"));
         d.exportToDat();
         EXPECT_NE(d.result(), QDialog::Accepted);
         EXPECT_TRUE(d.progressBar->isHidden());
       },
       PressEscape},
      {"column statistics", kColumnStatsProgressText, [&] { w.showColumnStats(1); }, ClickCancel},
      {"value list", kValueListProgressText, [&] { w.showValueList(2); }, PressEscape},
  };
  const State expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    bool shownRight = false;
    ASSERT_TRUE(RunHeld(c.run, [&](ProgressWindow& p) {
      shownRight = p.windowTitle() == "진행 중" && p.label()->text() == c.progressText &&
                   p.cancelButton()->text() == "취소" && p.isVisible() && p.isModal();
      c.cancel(p);
    }));
    EXPECT_TRUE(shownRight);
    EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join("|").toStdString();
    const State after = Now();
    EXPECT_EQ(after.view, expected.view);
    EXPECT_EQ(after.recno, expected.recno);
    EXPECT_EQ(after.filtered, expected.filtered);
    EXPECT_EQ(after.files, expected.files);  // no output file, partial or whole
    EXPECT_EQ(w.longTasks().progressWindow(), nullptr);
  }
}

// The first sort of a table opened for shared use reopens it for exclusive
// use before the sort's worker starts; the filter's view in record-number
// order is worked out on a worker of its own before the close. A cancel
// there changes nothing (still shared); a cancel of the sort after the
// reopen still leaves the filter's view and the current record as they
// were; a sort that completes keeps the cursor on its record, as a sort of
// a table already held does.
TEST_F(LongCommands, SortAfterTheExclusiveReopenKeepsFilterAndRecord) {
  enum End { CancelAtReopen, CancelAtSort, Complete };
  for (const End end : {CancelAtReopen, CancelAtSort, Complete}) {
    SCOPED_TRACE(end == CancelAtReopen ? "cancelled at the reopen"
                 : end == CancelAtSort ? "cancelled at the sort"
                                       : "completed");
    MainWindow& w = OpenSample();
    ASSERT_FALSE(w.openTable().exclusive);
    Ui(w).filterEdit->setText("NUM > 10");
    w.applyFilter();
    w.openTable().moveToRow(20);
    const State before = Now();
    ASSERT_EQ(before.view.size(), 50u);
    std::vector<uint32_t> expected = before.view;
    if (end == CancelAtSort) {
      // Another program appends a record that passes the filter and one
      // that does not: the reopened table judges them itself.
      AppendAsAnotherProgram(dir_.path(), "big.dbf", "NUM", {"99", "1"});
      expected.push_back(61);
    }
    SelectColumn("NAME");
    ASSERT_TRUE(RunHeld([&] { w.sortByCurrentColumn(); },
                        [&](ProgressWindow& p) {
                          if (end != Complete) ClickCancel(p);
                        },
                        /*letGo=*/end == Complete, end == CancelAtReopen ? 1 : 2));
    EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join("|").toStdString();
    EXPECT_EQ(w.openTable().exclusive, end != CancelAtReopen);
    EXPECT_TRUE(w.openTable().hasFilter());
    EXPECT_EQ(w.openTable().recNo(), before.recno);
    std::vector<uint32_t> view = ViewRecnos();
    if (end != Complete) {
      EXPECT_EQ(view, expected);
      EXPECT_FALSE(w.openTable().order());
      w.openTable().refresh();  // the view the table builds itself
      EXPECT_EQ(ViewRecnos(), expected);
    } else {
      EXPECT_TRUE(w.openTable().order());
      std::sort(view.begin(), view.end());
      EXPECT_EQ(view, before.view);  // the same records, in the new order
    }
    window_.reset();
  }
}

TEST_F(LongCommands, HeldWorkFinishesBehindTheProgressWindow) {
  MainWindow& w = OpenSample();
  SelectColumn("NUM");
  QString shownText;
  ASSERT_TRUE(RunHeld([&] { w.sortByCurrentColumn(); },
                      [&](ProgressWindow& p) { shownText = p.label()->text(); }, true));
  EXPECT_EQ(shownText, kSortProgressText);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  std::vector<double> nums;
  for (uint32_t r : ViewRecnos()) nums.push_back(w.openTable().asNumber(r, 1));
  ASSERT_EQ(nums.size(), 60u);
  EXPECT_TRUE(std::is_sorted(nums.begin(), nums.end()));
  EXPECT_EQ(w.currentFieldName(), "NUM");

  // A filter answered on the worker, then a sort that keeps it.
  ASSERT_TRUE(RunHeld(
      [&] {
        Ui(w).filterEdit->setText("CITY = \"서울\"");
        w.applyFilter();
      },
      [](ProgressWindow&) {}, true));
  EXPECT_EQ(w.openTable().count(), 9u);
  SelectColumn("NAME");
  w.sortByCurrentColumn();
  EXPECT_EQ(w.openTable().count(), 9u);
  std::vector<std::string> names;
  for (uint32_t r : ViewRecnos()) {
    names.push_back(w.openTable().asString(r, 0));
    EXPECT_EQ(Utf8(w.openTable().asString(r, 2)).substr(0, 6), "서울");
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(LongCommands, WindowRepaintsAndTakesNoInputWhileASortRuns) {
  MainWindow& w = OpenSample();
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  Ui(w).grid->viewport()->installEventFilter(&counter);
  const uint32_t recno = w.openTable().recNo();
  Ui(w).findEdit->setText("N1");

  SelectColumn("NUM");
  bool timerFired = false, repainted = false, stillRunning = false;
  ASSERT_TRUE(RunHeld([&] { w.sortByCurrentColumn(); },
                      [&](ProgressWindow& p) {
                        // Events still flow on the window's thread ...
                        QTimer::singleShot(0, &w, [&] { timerFired = true; });
                        const int paints = counter.paints;
                        Ui(w).grid->viewport()->update();
                        repainted = QTest::qWaitFor([&] { return counter.paints > paints; }, 2000);
                        // ... but a click on the toolbar starts nothing.
                        QTest::mouseClick(Ui(w).findNextButton, Qt::LeftButton);
                        QTest::keyClick(Ui(w).findEdit, Qt::Key_Return);
                        stillRunning = w.longTasks().running() && p.isVisible();
                        QTest::qWait(20);
                      },
                      true));
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(repainted);
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(w.openTable().recNo(), recno);  // the find did not run
  EXPECT_FALSE(w.longTasks().running());
  EXPECT_EQ(w.currentFieldName(), "NUM");  // and the sort finished
}

}  // namespace
}  // namespace ravolin::app::testing
