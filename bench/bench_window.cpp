// The main window's commands on the 1,000,000-record table, each against the
// engine alone doing the same work in the same run: open and show the first
// screen, jump to the last record, apply a filter, sort by a C column. The
// window's figure includes painting the grid (offscreen platform).
//
//   bench_window [TABLE.dbf]   (default: the big table in the build dir,
//                               written first when missing)
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "app/db_grid.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "ui/prompts.h"
#include "bench_support.h"
#include "big_table.h"
#include "common/codepage.h"
#include "engine/query.h"
#include "engine/sort_index.h"
#include "engine/table.h"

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

void Paint(ravolin::app::TfmViewDBF& w) {
  w.DBGridEh1->viewport()->repaint();
  QApplication::processEvents();
}

void Report(const char* what, double window, double engine) {
  std::printf("%-34s window %8.1f ms   engine %8.1f ms   ratio %.2f\n", what, window * 1e3,
              engine * 1e3, window / engine);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string path = argc > 1 ? argv[1] : bench::DefaultBigTablePath();
  if (argc <= 1) bench::EnsureBigTable(path, bench::kBigTableRecords);
  const size_t slash = path.rfind('/');
  const std::string dir = path.substr(0, slash), name = path.substr(slash + 1);
  const int runs = 3;
  constexpr uint32_t kScreen = 30;

  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::TfmViewDBF w(prompts, {});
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
  const double wOpen = Best(runs, [&] { w.ApolloTable1.close(); }, [&] {
    w.OpenTable(qpath);
    Paint(w);
  });
  const double eOpen = Best(runs, [&] { t.close(); }, [&] {
    engineOpen(false);
    ReadScreen(t, 0, kScreen);
  });
  std::printf("records in view: %u\n", w.ApolloTable1.count());
  Report("open + first screen", wOpen, eOpen);

  // 2. Jump to the last record.
  const double wLast = Best(runs, [&] { w.NavFirst(); Paint(w); }, [&] {
    w.NavLast();
    Paint(w);
  });
  const double eLast = Best(runs, [&] { t.first(); }, [&] {
    t.last();
    ReadScreen(t, t.count() > kScreen ? t.count() - kScreen : 0, kScreen);
  });
  Report("jump to the last record", wLast, eLast);

  // 3. Apply a filter.
  const std::string expr = "city like \"%서울%\"";
  w.eQ->setText(QString::fromStdString(expr));
  const double wFilter = Best(runs, [&] { xbase::Query(w.ApolloTable1, ""); }, [&] {
    w.btnQueryClick();
    Paint(w);
  });
  const std::string exprBytes = ravolin::FromUtf8(expr, 949);
  const double eFilter = Best(runs, [&] { xbase::Query(t, ""); }, [&] {
    xbase::Query(t, exprBytes);
    ReadScreen(t, 0, kScreen);
  });
  std::printf("records passing the filter: %u\n", w.ApolloTable1.count());
  Report("apply a filter", wFilter, eFilter);
  w.suiButton1Click();
  xbase::Query(t, "");

  // 4. Sort by a C column (the window reopens the table exclusively first).
  const std::string indexFile = dir + "/bench_window_sort.idx";
  const double wSort = Best(runs, [&] {
    t.close();
    w.OpenTable(qpath);
    w.SelectFieldColumn(QStringLiteral("NAME"));
  }, [&] {
    w.SpeedButton4Click();
    Paint(w);
  });
  const double eSort = Best(runs, [&] {
    w.ApolloTable1.close();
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
