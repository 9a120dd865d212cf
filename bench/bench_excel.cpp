// bench_excel [PATH]: the Excel export against the benchmark table (made
// first when missing), each as a ratio to `ravolin-cli dump --format csv` of
// the same rows in the same run:
//   .xls   65,535 rows (the most an .xls sheet holds below its title row)
//   .xlsx  every record of the 1,000,000-record table
// Both sides run as ravolin-cli processes (open, view, write), so the ratio
// compares like with like. The .xls side is the best of three runs, the
// .xlsx side of two (warm cache).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "engine/table/table.h"

extern char** environ;

namespace {

// Wall seconds of the fastest of `runs`.
template <typename F>
double Best(int runs, F body) {
  return bench::Best(runs, body).wall;
}

// Runs ravolin-cli with `args`, standard output to /dev/null.
void Cli(std::vector<std::string> args) {
  std::string cli = RAVOLIN_CLI_PATH;
  std::vector<char*> argv = {cli.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = 1;
  if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    std::fprintf(stderr, "ravolin-cli %s failed\n", args[0].c_str());
    std::exit(1);
  }
}

// The last record number of the first `rows` records that are not deleted.
uint32_t RecnoOfRow(const std::string& path, uint32_t rows) {
  xbase::Table t;
  auto slash = path.find_last_of('/');
  t.databaseName = path.substr(0, slash);
  t.tableName = path.substr(slash + 1);
  t.tableType = xbase::TableTypeForFile(path);
  t.readOnly = true;
  t.open();
  uint32_t seen = 0;
  for (uint32_t r = 1; r <= t.recordCount(); ++r)
    if (!t.isDeleted(r) && ++seen == rows) return r;
  return t.recordCount();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : bench::DefaultBigTablePath();
  bench::EnsureBigTable(path, bench::kBigTableRecords);
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string xls = dir + "/bench_export.xls";
  const std::string xlsx = dir + "/bench_export.xlsx";

  const uint32_t lastRecno = RecnoOfRow(path, 65535);
  const std::string filter = "RECNO() <= " + std::to_string(lastRecno);
  const double csvSmall = Best(3, [&] { Cli({"dump", "--format", "csv", path, "--filter", filter}); });
  const double xlsTime = Best(3, [&] { Cli({"export", path, xls, "--filter", filter}); });
  const double csvAll = Best(2, [&] { Cli({"dump", "--format", "csv", path}); });
  const double xlsxTime = Best(2, [&] { Cli({"export", path, xlsx}); });

  std::printf("table: %s\n", path.c_str());
  std::printf(".xls, 65,535 rows        : %7.3f s = %5.2f x csv dump of the same rows (%.3f s); target < 0.8 s\n",
              xlsTime, xlsTime / csvSmall, csvSmall);
  std::printf(".xlsx, the whole table   : %7.3f s = %5.2f x csv dump of the same rows (%.3f s); target < 9 s\n",
              xlsxTime, xlsxTime / csvAll, csvAll);
  std::printf("file sizes: .xls %.1f MB, .xlsx %.1f MB\n",
              std::filesystem::file_size(xls) / 1e6, std::filesystem::file_size(xlsx) / 1e6);
  std::filesystem::remove(xls);
  std::filesystem::remove(xlsx);
  return 0;
}
