// Timing of the views over a big table: Query with LIKE and with a compound
// .and./.not., find with no match (a walk over every record), Index on a
// C(40) and on a N field, and the memory a view adds per record. Every figure
// is printed as a ratio to a plain byte scan of the same file (memmem over the
// whole file, needle absent) measured in the same run.
//
//   bench_views               the 1,000,000-record benchmark table
//                             (bench/big_table.h; generated when missing)
//   bench_views TABLE.dbf     another table with a CITY text field, a NAME
//                             C(40) field and a PRICE numeric field
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "common/codepage.h"
#include "engine/table/find.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::HeapInUse;
using bench::Seconds;

std::string Cp(const char* utf8) { return ravolin::FromUtf8(utf8, 949); }

}  // namespace

int main(int argc, char** argv) {
  const std::string path =
      bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (path.empty()) return 2;

  // The reference: memmem over the whole file for a needle it does not hold.
  const bench::ByteScan reference = bench::MapAndScan(path);
  const char* bytes = reference.bytes;
  const size_t size = reference.size;
  const double scan = reference.wall, scanCpu = reference.cpu;
  const std::string absent = Cp("없는말쀍");
  const std::string seoul = Cp("서울");
  size_t grepCount = 0;
  auto tg = Clock::now();
  for (const char* p = bytes; (p = static_cast<const char*>(
                                   memmem(p, size_t(bytes + size - p), seoul.data(), seoul.size())));
       p += seoul.size())
    ++grepCount;
  double grep = Seconds(tg);

  xbase::Table table;
  const size_t slash = path.find_last_of('/');
  table.databaseName = slash == std::string::npos ? "." : path.substr(0, slash);
  table.tableName = slash == std::string::npos ? path : path.substr(slash + 1);
  table.tableType = xbase::TableTypeForFile(path);
  table.exclusive = false;
  table.open();
  const uint32_t records = table.recordCount();
  std::printf("table: %u records, %.1f MB\n", records, double(size) / 1e6);
  std::printf("reference: memmem over the file (no match) wall %.3f s, cpu %.3f s; counting 서울 with memmem %.3f s (%zu hits)\n",
              scan, scanCpu, grep, grepCount);

  struct Timing {
    double wall, cpu;
  };
  auto report = [&](const char* what, Timing t, const std::string& extra) {
    std::printf("%-44s wall %7.3f s (%6.2fx scan)  cpu %7.3f s (%6.2fx scan)  %s\n", what, t.wall,
                t.wall / scan, t.cpu, t.cpu / scanCpu, extra.c_str());
  };
  auto best = [&](auto&& run) {
    Timing b{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      double c0 = CpuSeconds();
      run();
      b.wall = std::min(b.wall, Seconds(t0));
      b.cpu = std::min(b.cpu, CpuSeconds() - c0);
    }
    return b;
  };

  // The view's own memory: heap in use before any query (record-number
  // order needs no list) and with a query in force.
  const size_t heapBefore = HeapInUse();
  xbase::Query(table, Cp("city like \"%서울%\""));
  (void)table.count();
  const size_t heapWithView = HeapInUse();
  const uint32_t viewRows = table.count();
  uint32_t count = 0;
  Timing q1 = best([&] {
    xbase::Query(table, Cp("city like \"%서울%\""));
    count = table.count();
  });
  report("Query city like \"%서울%\"", q1, std::to_string(count) + " records");
  Timing q2 = best([&] {
    xbase::Query(table, Cp("(city like \"%서울%\") .and. .not. (city like \"%중앙%\")"));
    count = table.count();
  });
  report("Query (like 서울) .and. .not. (like 중앙)", q2, std::to_string(count) + " records");
  Timing q3 = best([&] {
    xbase::Query(table, Cp("city = \"부산\" .or. trim(city) == \"대구광역시 수성구\""));
    count = table.count();
  });
  report("Query city = \"부산\" .or. trim(city) == ...", q3, std::to_string(count) + " records");
  xbase::Query(table, "");
  (void)table.count();

  int64_t row = 0;
  Timing f = best([&] { row = xbase::FindNextRow(table, -1, absent); });
  report("find, no match (walk of the whole view)", f, row < 0 ? "no match" : "MATCHED?");

  const std::string dir = std::filesystem::temp_directory_path().string();
  Timing i1 = best([&] {
    xbase::Index(table, dir + "/bench_views.idx", "NAME", 0, false, "");
    table.closeIndexes();
  });
  report("Index on NAME C(40)", i1, "");
  Timing i2 = best([&] {
    xbase::Index(table, dir + "/bench_views.idx", "PRICE", 0, false, "");
    table.closeIndexes();
  });
  report("Index on PRICE N(12,2)", i2, "");
  Timing i3 = best([&] {
    xbase::Index(table, dir + "/bench_views.idx", "CITY + NAME", 0, false, "");
    table.closeIndexes();
  });
  report("Index on CITY + NAME (60 bytes)", i3, "");
  // What an active sort index keeps beside the view (its keys, for upkeep).
  const size_t heapNoIndex = HeapInUse();
  xbase::Index(table, dir + "/bench_views.idx", "NAME", 0, false, "");
  const size_t heapNameIndex = HeapInUse();
  table.closeIndexes();
  xbase::Index(table, dir + "/bench_views.idx", "PRICE", 0, false, "");
  const size_t heapPriceIndex = HeapInUse();
  table.closeIndexes();
  std::printf("sort index memory: NAME %.1f, PRICE %.1f bytes per record\n",
              double(heapNameIndex - heapNoIndex) / double(records),
              double(heapPriceIndex - heapNoIndex) / double(records));
  unlink((dir + "/bench_views.idx").c_str());

  const size_t viewBytes = heapWithView - heapBefore;
  std::printf("view memory: %zu bytes for a view of %u rows over %u records: %.2f bytes per record of the table\n",
              viewBytes, viewRows, records, double(viewBytes) / double(records));
  bench::Unmap(reference);
  return 0;
}
