// bench_cores [TABLE.dbf]: the full passes of ravolin-cli against references
// run in the same process, as whole processes, pair by pair: each round runs
// the command and its reference one after the other, and the figure is the
// ratio of the two wall times; the medians of the rounds are printed with
// their spread (lowest and highest), on one thread (RAVOLIN_THREADS=1) and
// on the hardware's threads; beside them the same ratios of processor time.
//
//   dump        dump of the table to CSV / iconv -c -f CP949 -t UTF-8 of it
//   filter      count --filter '"서연" $ NAME' / the per-record memmem loop
//               of name_memmem (NAME bytes only)
//   order       count --order NAME minus count: seconds of sort on top
//   xls         export of 65,535 rows to .xls / dump of the same rows
//   xlsx        export of the table to .xlsx / dump of the table
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "big_table.h"
#include "bench_support.h"

namespace {

constexpr int kRounds = 5;

// Wall time and processor time (user + system, of every thread) of a run.
struct Times {
  double wall = 0, cpu = 0;
};

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Times RunTimed(const std::string& command) {
  const double cpu0 = ChildrenCpuSeconds();
  const auto t0 = bench::Clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double s = bench::Seconds(t0);
  if (rc == -1 || !WIFEXITED(rc) || (WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 3))
    std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
  return {s, ChildrenCpuSeconds() - cpu0};
}

struct Figure {
  double median, low, high;
};

Figure Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// Rounds of `command` and `reference`; ratios (or differences) of wall
// times, and of processor times (which a machine busy with other work
// changes less: on one thread they are what the wall ratio is on an idle
// machine).
std::pair<Figure, Figure> Paired(const std::string& command, const std::string& reference, bool difference) {
  std::vector<double> wall, cpu;
  RunTimed(command);  // page cache and first-run costs out of the rounds
  for (int i = 0; i < kRounds; ++i) {
    const Times c = RunTimed(command), r = RunTimed(reference);
    wall.push_back(difference ? c.wall - r.wall : c.wall / r.wall);
    cpu.push_back(difference ? c.cpu - r.cpu : c.cpu / r.cpu);
  }
  return {Summary(wall), Summary(cpu)};
}

void Print(const char* name, const char* unit, std::pair<Figure, Figure> f) {
  std::printf("  %-8s %6.2f%s (%.2f-%.2f)   processor time %6.2f%s (%.2f-%.2f)\n", name, f.first.median, unit,
              f.first.low, f.first.high, f.second.median, unit, f.second.low, f.second.high);
  std::fflush(stdout);
}

// The record count in a table's header.
uint32_t RecordsOf(const std::string& table) {
  unsigned char h[8] = {};
  if (std::FILE* f = std::fopen(table.c_str(), "rb")) {
    if (std::fread(h, 1, 8, f) != 8) h[4] = h[5] = h[6] = h[7] = 0;
    std::fclose(f);
  }
  return uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
}

void PrintLoad() {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string table = bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (table.empty()) return 2;
  const std::string cli = RAVOLIN_CLI_PATH;
  const std::string memmemLoop = NAME_MEMMEM_PATH;
  const std::string out = (std::filesystem::temp_directory_path() / ("bench-cores-" + std::to_string(::getpid()))).string();
  const std::string first = " --filter 'RECNO() <= 65535'";
  const bool fitsXlsx = RecordsOf(table) < 1048576;
  std::printf("bench_cores %s (%u hardware threads)\n", table.c_str(), std::thread::hardware_concurrency());
  PrintLoad();
  for (const char* threads : {"1", ""}) {
    const std::string env = *threads ? std::string("RAVOLIN_THREADS=") + threads + " " : std::string("");
    std::printf("%s:\n", *threads ? "one thread" : "every thread");
    std::fflush(stdout);
    Print("dump", "x", Paired(env + cli + " dump " + table, "iconv -c -f CP949 -t UTF-8 " + table, false));
    Print("filter", "x",
          Paired(env + cli + " count " + table + " --filter '\"서연\" $ NAME'",
                 memmemLoop + " " + table + " \"$(printf '서연' | iconv -f UTF-8 -t CP949)\"", false));
    Print("order", " s", Paired(env + cli + " count " + table + " --order NAME", env + cli + " count " + table, true));
    Print("xls", "x",
          Paired(env + cli + " export " + table + " " + out + ".xls" + first, env + cli + " dump " + table + first,
                 false));
    if (fitsXlsx)
      Print("xlsx", "x", Paired(env + cli + " export " + table + " " + out + ".xlsx", env + cli + " dump " + table, false));
    else
      std::printf("  xlsx     (more records than a worksheet holds)\n");
  }
  std::filesystem::remove(out + ".xls");
  std::filesystem::remove(out + ".xlsx");
  PrintLoad();
  return 0;
}
