// How fast each long job stops when cancelled: the sort on NAME C(40) (the
// index, its file and the view in the new order), a filter query, a find
// walk over the whole table, and the .xls, .xlsx and .dat exports. Each job
// runs on a worker over its own read-only handle of the table, as the
// window runs it; it is first timed whole, then cancelled at points spread
// over that time (early in the key building, mid-way, late in the merge,
// the file write, the view or the export's finishing), and the time from
// cancel() until the worker has returned is measured, with a check that
// the job left no file behind. Printed per job: the whole run, the latency
// at each point and the worst, beside the ~200 ms the window allows.
//
//   bench_cancel                 the 10,000,000-record table big10m.dbf beside
//                                the benchmark table (generated when missing)
//   bench_cancel TABLE.dbf       another benchmark table
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "engine/base/error.h"
#include "engine/table/find.h"
#include "engine/base/progress.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "engine/table/view_rows.h"
#include "export/dat_export.h"
#include "export/excel_export.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

// A fixed list of record numbers as the order of a worker's handle: the
// window's view handed to an export.
class ListOrder : public xbase::Table::ActiveOrder {
 public:
  explicit ListOrder(std::vector<uint32_t> recnos) : recnos_(std::move(recnos)) {}
  std::vector<uint32_t> recnos(const xbase::Table&) override { return recnos_; }
  void recordWritten(const xbase::Table&, uint32_t, bool) override {}

 private:
  std::vector<uint32_t> recnos_;
};

std::unique_ptr<xbase::Table> OpenReader(const std::string& path) {
  auto t = std::make_unique<xbase::Table>();
  const fs::path p(path);
  t->databaseName = p.parent_path().empty() ? "." : p.parent_path().string();
  t->tableName = p.filename().string();
  t->tableType = xbase::TableTypeForFile(path);
  t->readOnly = true;
  t->withoutOpenLock = true;
  t->open();
  return t;
}

// Removes what a job wrote into `dir`; says whether there was anything.
bool ClearFolder(const fs::path& dir) {
  bool any = false;
  for (const auto& e : fs::directory_iterator(dir)) {
    any = true;
    fs::remove_all(e.path());
  }
  return any;
}

// The Excel export as the window runs it; a cancelled outcome thrown as the
// other jobs throw it.
void ExcelOrCancel(xbase::Table& table, const std::string& path, ravolin::excel::ExcelFormat format,
                   xbase::TaskProgress& p) {
  const auto result = ravolin::excel::ExportToExcel(
      table, path, format, [&p](uint32_t d, uint32_t t) { return p.advance(d, t); });
  if (result.outcome == ravolin::excel::ExcelOutcome::Cancelled)
    throw xbase::Error(xbase::ErrorKind::Cancelled, "cancelled");
}

struct Job {
  const char* name;
  // Runs the job to its end or until `p` is cancelled (Error(Cancelled) or a
  // cancelled outcome both count).
  std::function<void(xbase::TaskProgress& p)> run;
};

struct Point {
  double fraction = 0;    // of the job's done/total when the cancel came
  double latency = 0;     // seconds from cancel() to the worker's return
  bool finished = false;  // the job ended before the cancel came
  bool leftover = false;  // a cancelled job left a file
};

Point CancelAt(const Job& job, double after, const fs::path& out) {
  xbase::TaskProgress progress;
  std::string failure;
  bool cancelled = false;
  const auto start = Clock::now();
  std::thread worker([&] {
    try {
      job.run(progress);
    } catch (const xbase::Error& e) {
      if (e.kind() == xbase::ErrorKind::Cancelled) cancelled = true;
      else failure = e.what();
    }
  });
  std::this_thread::sleep_until(start + std::chrono::duration<double>(after));
  Point point;
  point.fraction = progress.total() ? double(progress.done()) / double(progress.total()) : 0;
  const auto cancelAt = Clock::now();
  progress.cancel();
  worker.join();
  point.latency = Seconds(cancelAt);
  if (!failure.empty()) std::fprintf(stderr, "%s failed: %s\n", job.name, failure.c_str());
  point.finished = !cancelled;
  point.leftover = ClearFolder(out) && cancelled;
  return point;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = bench::TableArgument(
      argc, argv, (fs::path(bench::DefaultBigTablePath()).parent_path() / "big10m.dbf").string(),
      10000000);
  if (path.empty()) return 2;
  const fs::path out = fs::temp_directory_path() / "bench_cancel_out";
  fs::remove_all(out);
  fs::create_directories(out);

  uint32_t records = 0;
  {
    auto probe = OpenReader(path);
    records = probe->recordCount();
  }
  std::vector<uint32_t> all(records);
  for (uint32_t r = 0; r < records; ++r) all[r] = r + 1;
  std::printf("table: %u records; %u hardware threads\n", records,
              std::thread::hardware_concurrency());

  auto exportRows = [&](uint32_t n) {
    return std::vector<uint32_t>(all.begin(), all.begin() + std::min<size_t>(n, all.size()));
  };
  const std::vector<Job> jobs = {
      {"sort on NAME (index, file, view)",
       [&](xbase::TaskProgress& p) {
         auto reader = OpenReader(path);
         auto index = xbase::BuildSortIndex(*reader, (out / "sort.idx").string(), "NAME", false,
                                            "", &p, xbase::SortIndex::FileWrite::Later);
         xbase::ViewRowsInOrder(*reader, index->order(), true, {}, &p);
         index->save(&p);
       }},
      {"filter query",
       [&](xbase::TaskProgress& p) {
         auto reader = OpenReader(path);
         xbase::AnswerQuery(*reader, "PRICE * QTY > 1000 .AND. DTOS(BIRTH) > '1980'", &p);
       }},
      {"find walk (no match)",
       [&](xbase::TaskProgress& p) {
         auto reader = OpenReader(path);
         xbase::FindInRecords(*reader, all, "no such text anywhere", &p);
       }},
      {".xls export (65,535 rows)",
       [&](xbase::TaskProgress& p) {
         auto reader = OpenReader(path);
         reader->setOrder(std::make_shared<ListOrder>(exportRows(65535)));
         ExcelOrCancel(*reader, (out / "e.xls").string(), ravolin::excel::ExcelFormat::Xls, p);
       }},
      {".xlsx export (1,000,000 rows)",
       [&](xbase::TaskProgress& p) {
         auto reader = OpenReader(path);
         reader->setOrder(std::make_shared<ListOrder>(exportRows(1000000)));
         ExcelOrCancel(*reader, (out / "e.xlsx").string(), ravolin::excel::ExcelFormat::Xlsx, p);
       }},
      {".dat export (1,000,000 rows, 3 indexes)",
       [&](xbase::TaskProgress& p) {
         auto reader = OpenReader(path);
         reader->setOrder(std::make_shared<ListOrder>(exportRows(1000000)));
         ravolin::dat::DatExportOptions options;
         options.path = (out / "e.dat").string();
         options.addNo = true;
         options.indexLines = {"NAME", "CITY"};
         ravolin::dat::ExportToDat(*reader, options,
                                   [&p](uint32_t d, uint32_t t) { p.step(d, t); });
       }},
  };

  const double fractions[] = {0.02, 0.2, 0.45, 0.7, 0.85, 0.93, 0.97, 0.99};
  double worstAll = 0;
  for (const Job& job : jobs) {
    // The whole run, twice (the first warms the page cache).
    double whole = 1e9;
    for (int i = 0; i < 2; ++i) {
      xbase::TaskProgress p;
      const auto t0 = Clock::now();
      job.run(p);
      whole = std::min(whole, Seconds(t0));
      ClearFolder(out);
    }
    std::printf("%-40s whole run %.3f s; cancelled at time%%/progress%%: latency\n   ", job.name,
                whole);
    double worst = 0, worstAt = 0;
    bool leftover = false;
    for (double f : fractions) {
      const Point p = CancelAt(job, f * whole, out);
      if (p.finished) {
        std::printf(" %.0f%%: done first", f * 100);
        continue;
      }
      std::printf(" %.0f%%/%.0f%%: %.0f ms", f * 100, p.fraction * 100, p.latency * 1e3);
      if (p.latency > worst) worst = p.latency, worstAt = f;
      leftover = leftover || p.leftover;
    }
    std::printf("\n    worst %.0f ms (%.2fx the 200 ms allowed; at %.0f%% of the run)%s\n",
                worst * 1e3, worst / 0.2, worstAt * 100, leftover ? "; FILES LEFT BEHIND" : "");
    std::fflush(stdout);
    worstAll = std::max(worstAll, worst);
  }
  std::printf("worst of all jobs: %.0f ms (%.2fx the 200 ms allowed)\n", worstAll * 1e3,
              worstAll / 0.2);
  fs::remove_all(out);
  return 0;
}
