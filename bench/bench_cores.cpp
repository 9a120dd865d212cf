// bench_cores [TABLE.dbf]: the full passes of ravolin-cli against references
// run in the same process, as whole processes, pair by pair: each round runs
// the command and its reference one after the other, and the figure is the
// ratio of the two wall times; the medians of the rounds are printed with
// their spread (lowest and highest), on one thread (RAVOLIN_THREADS=1) and
// on the hardware's threads.
//
//   dump        dump of the table to CSV / iconv -c -f CP949 -t UTF-8 of it
//   filter      count --filter '"서연" $ NAME' / the per-record memmem loop
//               of name_memmem (NAME bytes only)
//   order       count --order NAME minus count: seconds of sort on top
//   xls         export of 65,535 rows to .xls / dump of the same rows
//   xlsx        export of the table to .xlsx / dump of the table
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "big_table.h"
#include "bench_support.h"

namespace {

constexpr int kRounds = 5;

double RunTimed(const std::string& command) {
  const auto t0 = bench::Clock::now();
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  const double s = bench::Seconds(t0);
  if (rc == -1 || !WIFEXITED(rc) || (WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 3))
    std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
  return s;
}

struct Figure {
  double median, low, high;
};

Figure Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// Rounds of `command` and `reference`; ratios (or differences) of wall times.
Figure Paired(const std::string& command, const std::string& reference, bool difference) {
  std::vector<double> figures;
  RunTimed(command);  // page cache and first-run costs out of the rounds
  for (int i = 0; i < kRounds; ++i) {
    const double c = RunTimed(command), r = RunTimed(reference);
    figures.push_back(difference ? c - r : c / r);
  }
  return Summary(figures);
}

void Print(const char* name, const char* unit, Figure f) {
  std::printf("  %-8s %6.2f%s (%.2f-%.2f)\n", name, f.median, unit, f.low, f.high);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string table = bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (table.empty()) return 2;
  const std::string cli = RAVOLIN_CLI_PATH;
  const std::string memmemLoop = NAME_MEMMEM_PATH;
  const std::string out = (std::filesystem::temp_directory_path() / ("bench-cores-" + std::to_string(::getpid()))).string();
  const std::string first = " --filter 'RECNO() <= 65535'";
  std::printf("bench_cores %s (%u hardware threads)\n", table.c_str(), std::thread::hardware_concurrency());
  for (const char* threads : {"1", ""}) {
    const std::string env = *threads ? std::string("RAVOLIN_THREADS=") + threads + " " : std::string("");
    std::printf("%s:\n", *threads ? "one thread" : "every thread");
    Print("dump", "x", Paired(env + cli + " dump " + table, "iconv -c -f CP949 -t UTF-8 " + table, false));
    Print("filter", "x",
          Paired(env + cli + " count " + table + " --filter '\"서연\" $ NAME'",
                 memmemLoop + " " + table + " \"$(printf '서연' | iconv -f UTF-8 -t CP949)\"", false));
    Print("order", " s", Paired(env + cli + " count " + table + " --order NAME", env + cli + " count " + table, true));
    Print("xls", "x",
          Paired(env + cli + " export " + table + " " + out + ".xls" + first, env + cli + " dump " + table + first,
                 false));
    Print("xlsx", "x", Paired(env + cli + " export " + table + " " + out + ".xlsx", env + cli + " dump " + table, false));
  }
  std::filesystem::remove(out + ".xls");
  std::filesystem::remove(out + ".xlsx");
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
