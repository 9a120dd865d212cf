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

#include "big_table.h"
#include "engine/parallel_sort.h"
#include "engine/sort_index.h"
#include "engine/table.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU seconds of this process (all threads): the machine is shared, so wall
// time alone says as much about the neighbours as about the code.
double CpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The largest heap in use while `run` runs, sampled every millisecond.
template <typename Run>
size_t PeakHeap(Run&& run) {
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{HeapInUse()};
  std::thread sampler([&] {
    while (!done) {
      size_t now = HeapInUse();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  run();
  done = true;
  sampler.join();
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc == 2) {
    path = argv[1];
  } else if (argc == 1) {
    path = (std::filesystem::path(bench::DefaultBigTablePath()).parent_path() / "big10m.dbf").string();
    if (!bench::BigTableExists(path, 10000000)) {
      auto t0 = Clock::now();
      bench::GenerateBigTable(path, 10000000);
      std::printf("made %s in %.1f s\n", path.c_str(), Seconds(t0));
    }
  } else {
    std::fprintf(stderr, "usage: bench_sort [TABLE.dbf]\n");
    return 2;
  }

  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  const size_t size = size_t(st.st_size);
  auto* bytes = static_cast<const char*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
  size_t sum = 0;
  for (size_t i = 0; i < size; i += 4096) sum += uint8_t(bytes[i]);
  if (sum == 1) std::printf(" ");
  const char absent[] = "\xBE\xF8\xB4\xC2\xB8\xBB\x97\xCD";  // 없는말쀍 in code page 949
  double scan = 1e9, scanCpu = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    const void* volatile hit = memmem(bytes, size, absent, sizeof absent - 1);
    if (hit) std::printf("the absent needle was found\n");
    scan = std::min(scan, Seconds(t0));
    scanCpu = std::min(scanCpu, CpuSeconds() - c0);
  }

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
  table.closeIndexes();
  std::filesystem::remove(file);
  munmap(const_cast<char*>(bytes), size);
  close(fd);
  return 0;
}
