// Timing and memory of the sort on a big table: the packed-key sort of every
// record on NAME C(40) (ascending and descending), the whole Index command
// (sort, index file, view), and the heap the sort holds at its peak, per
// record. Times are printed as ratios to a plain byte scan of the same file
// (memmem over the whole file, needle absent) measured in the same run.
//
//   bench_sort                 the 10,000,000-record table big10m.dbf beside
//                              the benchmark table (bench/big_table.h;
//                              generated when missing: 1.25 GB)
//   bench_sort TABLE.dbf       another table with a NAME character field
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_support.h"
#include "big_table.h"
#include "engine/sort/parallel_sort.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "engine/table/view_rows.h"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::HeapInUse;
using bench::PeakHeap;
using bench::Seconds;

}  // namespace

int main(int argc, char** argv) {
  const std::string path = bench::TableArgument(
      argc, argv, (std::filesystem::path(bench::DefaultBigTablePath()).parent_path() / "big10m.dbf").string(),
      10000000);
  if (path.empty()) return 2;

  const bench::ByteScan reference = bench::MapAndScan(path);
  const size_t size = reference.size;
  const double scan = reference.wall, scanCpu = reference.cpu;

  xbase::Table table;
  const std::filesystem::path p(path);
  table.databaseName = p.parent_path().empty() ? "." : p.parent_path().string();
  table.tableName = p.filename().string();
  table.tableType = xbase::TableTypeForFile(path);
  table.open();
  const uint32_t records = table.recordCount();
  std::printf("table: %u records, %.1f MB; %u hardware threads\n", records, double(size) / 1e6,
              std::thread::hardware_concurrency());
  std::printf("reference: memmem over the file (no match) wall %.3f s, cpu %.3f s\n", scan, scanCpu);

  auto report = [&](const char* what, double wall, double cpu, const std::string& extra) {
    std::printf("%-36s wall %7.3f s (%6.2fx scan)  cpu %7.3f s (%6.2fx scan)  %s\n", what, wall,
                wall / scan, cpu, cpu / scanCpu, extra.c_str());
  };

  double sortAlone = 0;
  for (bool descending : {false, true}) {
    xbase::RecordSortJob job;
    job.records = records;
    job.recordBytes = [&table](uint32_t r) { return table.recordBytes(r); };
    job.compileKey = [&table] { return xbase::Expression::compile("NAME", table.layout(), table.codePage()); };
    job.descending = descending;
    job.codePage = table.codePage();
    double wall = 1e9, cpu = 1e9;
    size_t peak = 0, sorted = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t before = HeapInUse();
      auto t0 = Clock::now();
      double c0 = CpuSeconds();
      size_t top = PeakHeap([&] { sorted = SortRecords(job)->order.size(); });
      wall = std::min(wall, Seconds(t0));
      cpu = std::min(cpu, CpuSeconds() - c0);
      peak = std::max(peak, top - before);
    }
    char extra[96];
    std::snprintf(extra, sizeof extra, "%zu records; peak heap %.2f bytes per record", sorted,
                  double(peak) / double(records));
    report(descending ? "sort on NAME C(40), descending" : "sort on NAME C(40)", wall, cpu, extra);
    if (!descending) sortAlone = wall;
  }

  const std::string file = (std::filesystem::temp_directory_path() / "bench_sort.idx").string();
  double wall = 1e9, cpu = 1e9;
  size_t peak = 0;
  for (int i = 0; i < 2; ++i) {
    table.closeIndexes();
    const size_t before = HeapInUse();
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    size_t top = PeakHeap([&] { xbase::Index(table, file, "NAME", 0, false, ""); });
    wall = std::min(wall, Seconds(t0));
    cpu = std::min(cpu, CpuSeconds() - c0);
    peak = std::max(peak, top - before);
  }
  char extra[96];
  std::snprintf(extra, sizeof extra, "view %u rows; peak heap %.2f bytes per record", table.count(),
                double(peak) / double(records));
  report("Index on NAME (sort, file, view)", wall, cpu, extra);

  // The sort command as the window runs it: on a worker, a read-only handle,
  // the index (sort and file) and the view in the new order; on the window's
  // thread, taking the index and that view (the cursor kept on its record).
  {
    table.closeIndexes();
    table.moveToRow(table.count() / 3);
    double whole = 1e9, window = 1e9, wholeCpu = 1e9;
    for (int i = 0; i < 2; ++i) {
      table.closeIndexes();
      const auto t0 = Clock::now();
      const double c0 = CpuSeconds();
      std::shared_ptr<xbase::SortIndex> index;
      std::vector<uint32_t> rows;
      std::thread worker([&] {
        xbase::Table reader;
        reader.databaseName = table.databaseName;
        reader.tableName = table.tableName;
        reader.tableType = table.tableType;
        reader.readOnly = true;
        reader.withoutOpenLock = true;
        reader.open();
        xbase::TaskProgress progress;
        index = xbase::BuildSortIndex(reader, file, "NAME", false, "", &progress);
        rows = xbase::ViewRowsInOrder(reader, index->order(), table.hideDeleted, {}, &progress);
      });
      worker.join();
      const auto w0 = Clock::now();
      index->attachTo(table);
      table.setOrder(index, std::move(rows));
      (void)table.count();
      window = std::min(window, Seconds(w0));
      whole = std::min(whole, Seconds(t0));
      wholeCpu = std::min(wholeCpu, CpuSeconds() - c0);
    }
    std::printf("%-36s wall %7.3f s (%6.2fx scan, %5.2fx the sort alone)  cpu %7.3f s; "
                "on the window's thread %.3f s (%.2fx scan)\n",
                "the sort command (worker + window)", whole, whole / scan, whole / sortAlone,
                wholeCpu, window, window / scan);
    // The window's table building the view in the new order itself.
    auto index = std::static_pointer_cast<xbase::SortIndex>(table.order());
    table.closeIndexes();
    const bench::Timing build = bench::Best(2, [&] { table.closeIndexes(); }, [&] {
      table.setOrder(index);
      (void)table.count();
    });
    std::printf("%-36s wall %7.3f s (%6.2fx scan)\n", "  the view built on the window's thread",
                build.wall, build.wall / scan);
  }

  // One edit of NAME on a record spread over the table, posted: in the
  // sorted table (the order moves the record, the view follows) against the
  // same edits in record-number order.
  auto edits = [&](int count) {
    const uint32_t n = table.count();
    for (int i = 0; i < count; ++i) {
      table.moveToRow(uint32_t(uint64_t(n) * uint64_t(2 * i + 1) / uint64_t(2 * count)));
      table.edit();
      table.setField(1, i % 2 ? "KIM" : "LEE");
      table.post();
    }
  };
  constexpr int kEdits = 40;
  const bench::Timing sortedEdits = bench::Best(3, [&] { edits(kEdits); });
  table.closeIndexes();
  const bench::Timing plainEdits = bench::Best(3, [&] { edits(kEdits); });
  std::printf("%-36s wall %7.3f ms per edit (%6.2fx the same post without an order, %.3f ms)\n",
              "post in the sorted table", sortedEdits.wall * 1e3 / kEdits,
              sortedEdits.wall / plainEdits.wall, plainEdits.wall * 1e3 / kEdits);
  table.closeIndexes();
  std::filesystem::remove(file);
  bench::Unmap(reference);
  return 0;
}
