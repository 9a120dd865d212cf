// Column statistics ("열 통계") of a big table as ratios to a byte scan of the
// same file (memmem over the whole file, needle absent) measured in the same
// run: NAME C(40) (a few thousand distinct values: the exact path), ID N(8)
// (every value distinct: the estimating path with its second pass) and
// PRICE N(12,2) (sums), on all threads and on one, and the value list's
// 10,000 values of NAME.
//
//   bench_stats                the 1,000,000-record benchmark table
//                              (bench/big_table.h; generated when missing)
//   bench_stats TABLE.dbf      another table with those fields, e.g. one made
//                              by `make_big_table BIG.dbf 10000000`
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_support.h"
#include "big_table.h"
#include "engine/base/record_ranges.h"
#include "engine/sort/column_stats.h"
#include "engine/table/table.h"

int main(int argc, char** argv) {
  const std::string path =
      bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (path.empty()) return 2;
  const bench::ByteScan reference = bench::MapAndScan(path);
  xbase::Table table;
  xbase::SetTableFile(table, path);
  table.readOnly = true;
  table.open();
  std::printf("table: %u records, %.1f MB; %u threads\n", table.recordCount(),
              double(reference.size) / 1e6, xbase::PassThreads());
  std::printf("reference: memmem over the file (no match) wall %.3f s, cpu %.3f s\n", reference.wall,
              reference.cpu);

  struct Case {
    const char* what;
    const char* field;
    unsigned threads;
    size_t top;
  } cases[] = {
      {"NAME C(40), all threads", "NAME", 0, 20},
      {"NAME C(40), one thread", "NAME", 1, 20},
      {"NAME C(40), value list (10,000)", "NAME", 0, 10000},
      {"ID N(8) (all distinct), all threads", "ID", 0, 20},
      {"PRICE N(12,2), all threads", "PRICE", 0, 20},
  };
  for (const Case& c : cases) {
    const int field = table.fieldIndex(c.field);
    if (field < 0) continue;
    xbase::ColumnStatsOptions options;
    options.threads = c.threads;
    options.topValues = c.top;
    xbase::ColumnStats stats;
    const bench::Timing t =
        bench::Best(3, [&] { stats = xbase::ComputeColumnStats(table, field, options); });
    std::printf("%-38s wall %7.3f s (%6.2fx scan)  cpu %7.3f s (%6.2fx scan)  %llu values, %llu distinct%s\n",
                c.what, t.wall, t.wall / reference.wall, t.cpu, t.cpu / reference.cpu,
                static_cast<unsigned long long>(stats.values),
                static_cast<unsigned long long>(stats.distinct), stats.distinctEstimated ? " (estimated)" : "");
  }
  bench::Unmap(reference);
  return 0;
}
