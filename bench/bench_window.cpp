// The main window's commands on the 1,000,000-record table, each against the
// engine alone doing the same work in the same run: open and show the first
// screen, jump to the last record, apply a filter, sort by a C column. The
// window's figure includes painting the grid (offscreen platform).
//
//   bench_window [TABLE.dbf]   (default: the big table in the build dir,
//                               written first when missing)
//
//   bench_window --first-screen BIG.dbf
//     The time from openTableFile to the titled window with its first rows
//     painted, for BIG.dbf (make_big_table BIG.dbf 10000000: 10 million
//     records, 1.25 GB) against a 1,000-record table of the same kind written
//     beside it, in the same run; and the time until the scroll range of BIG
//     settles (the background read of its view has ended).
#include <QApplication>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>

#include "app/record_grid.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/view_scanner.h"
#include "ui/prompts.h"
#include "bench_support.h"
#include "big_table.h"
#include "common/codepage.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"

namespace {

// Wall seconds of the fastest of `runs`; `setup` runs untimed before each.
double Best(int runs, const std::function<void()>& setup, const std::function<void()>& body) {
  return bench::Best(runs, setup, body).wall;
}

// What the grid reads for one screen: every field of `rows` rows from `row`.
size_t ReadScreen(const xbase::Table& t, uint32_t row, uint32_t rows) {
  size_t bytes = 0;
  for (uint32_t r = row; r < row + rows && r < t.count(); ++r)
    for (int f = 0; f < t.fieldCount(); ++f) {
      const xbase::FieldDescriptor& fd = t.field(f);
      if (fd.isMemo())
        bytes += t.memo(t.recnoAt(r), f).size();
      else
        bytes += t.asString(t.recnoAt(r), f).size();
    }
  return bytes;
}

void Paint(ravolin::app::MainWindow& w) {
  w.findChild<ravolin::app::RecordGrid*>(QStringLiteral("grid"))->viewport()->repaint();
  QApplication::processEvents();
}

void Report(const char* what, double window, double engine) {
  std::printf("%-34s window %8.1f ms   engine %8.1f ms   ratio %.2f\n", what, window * 1e3,
              engine * 1e3, window / engine);
}

// Opens `path` and paints the grid's first rows; seconds. The window's title
// names the table once openTableFile returns.
double OpenAndPaint(ravolin::app::MainWindow& w, const QString& path) {
  QElapsedTimer clock;
  clock.start();
  w.openTableFile(path);
  Paint(w);
  const double s = double(clock.nsecsElapsed()) * 1e-9;
  if (!w.openTable().active() || w.model()->rowCount() == 0 ||
      !w.windowTitle().startsWith(QFileInfo(path).fileName())) {
    std::fprintf(stderr, "bench_window: %s did not open with rows\n", qPrintable(path));
    std::exit(1);
  }
  return s;
}

int FirstScreen(const std::string& big) {
  const std::string small = big.substr(0, big.rfind('/')) + "/bench_first_screen_1000.dbf";
  bench::GenerateBigTable(small, 1000);
  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::MainWindow w(prompts, {});
  w.resize(1024, 768);
  w.show();
  QApplication::processEvents();
  const QString bigPath = QString::fromStdString(big), smallPath = QString::fromStdString(small);
  const int runs = 5;
  double bigBest = 1e30, smallBest = 1e30, settleBest = 1e30;
  for (int run = 0; run < runs; ++run) {
    // The small table between the runs of the big one: same window, same
    // cache state, the big table's read stopped by the next open.
    smallBest = std::min(smallBest, OpenAndPaint(w, smallPath));
    QElapsedTimer clock;
    clock.start();
    bigBest = std::min(bigBest, OpenAndPaint(w, bigPath));
    while (w.viewScanner().running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    settleBest = std::min(settleBest, double(clock.nsecsElapsed()) * 1e-9);
  }
  std::printf("records: big %u of %u live, small %u\n", w.openTable().count(),
              w.openTable().recordCount(), 1000u);
  std::printf("open + first rows painted: big %.1f ms   1,000 records %.1f ms   ratio %.2f\n",
              bigBest * 1e3, smallBest * 1e3, bigBest / smallBest);
  std::printf("open until the scroll range settles (big): %.1f ms (%.1f x the first screen)\n",
              settleBest * 1e3, settleBest / bigBest);
  w.close();
  std::remove(small.c_str());
  std::remove((small.substr(0, small.size() - 4) + ".fpt").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 2 && std::string(argv[1]) == "--first-screen") return FirstScreen(argv[2]);
  std::string path = argc > 1 ? argv[1] : bench::DefaultBigTablePath();
  if (argc <= 1) bench::EnsureBigTable(path, bench::kBigTableRecords);
  const size_t slash = path.rfind('/');
  const std::string dir = path.substr(0, slash), name = path.substr(slash + 1);
  const int runs = 3;
  constexpr uint32_t kScreen = 30;

  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::MainWindow w(prompts, {});
  ravolin::app::ProgramDir = QString::fromStdString(dir);
  w.show();
  QApplication::processEvents();

  xbase::Table t;
  auto engineOpen = [&](bool exclusive) {
    t.close();
    t.databaseName = dir;
    t.tableName = name;
    t.tableType = xbase::TableType::SXFOX;
    t.exclusive = exclusive;
    t.open();
    t.closeIndexes();
  };

  // 1. Open and show the first screen.
  const QString qpath = QString::fromStdString(path);
  const double wOpen = Best(
      runs, [&] { w.openTable().close(); },
      [&] {
        w.openTableFile(qpath);
        Paint(w);
      });
  const double eOpen = Best(runs, [&] { t.close(); }, [&] {
    engineOpen(false);
    ReadScreen(t, 0, kScreen);
  });
  std::printf("records in view: %u\n", w.openTable().count());
  Report("open + first screen", wOpen, eOpen);

  // 2. Jump to the last record.
  const double wLast = Best(
      runs,
      [&] {
        w.navFirst();
        Paint(w);
      },
      [&] {
        w.navLast();
        Paint(w);
      });
  const double eLast = Best(runs, [&] { t.first(); }, [&] {
    t.last();
    ReadScreen(t, t.count() > kScreen ? t.count() - kScreen : 0, kScreen);
  });
  Report("jump to the last record", wLast, eLast);

  // 3. Apply a filter.
  const std::string expr = "city like \"%서울%\"";
  w.findChild<QLineEdit*>(QStringLiteral("filterEdit"))->setText(QString::fromStdString(expr));
  const double wFilter = Best(
      runs, [&] { xbase::Query(w.openTable(), ""); },
      [&] {
        w.applyFilter();
        Paint(w);
      });
  const std::string exprBytes = ravolin::FromUtf8(expr, 949);
  const double eFilter = Best(runs, [&] { xbase::Query(t, ""); }, [&] {
    xbase::Query(t, exprBytes);
    ReadScreen(t, 0, kScreen);
  });
  std::printf("records passing the filter: %u\n", w.openTable().count());
  Report("apply a filter", wFilter, eFilter);
  w.clearFilter();
  xbase::Query(t, "");

  // 4. Sort by a C column (the window reopens the table exclusively first).
  const std::string indexFile = dir + "/bench_window_sort.idx";
  const double wSort = Best(
      runs,
      [&] {
        t.close();
        w.openTableFile(qpath);
        w.selectFieldColumn(QStringLiteral("NAME"));
      },
      [&] {
        w.sortByCurrentColumn();
        Paint(w);
      });
  const double eSort = Best(runs, [&] {
    w.openTable().close();
    engineOpen(false);
  }, [&] {
    engineOpen(true);
    xbase::Index(t, indexFile, "NAME", 0, false, "");
    ReadScreen(t, 0, kScreen);
  });
  Report("sort by NAME C(40)", wSort, eSort);
  if (!prompts.errors.isEmpty()) std::printf("errors: %s\n", qPrintable(prompts.errors.join(" | ")));
  t.close();
  std::remove(indexFile.c_str());
  w.close();
  return 0;
}
