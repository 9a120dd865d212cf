// bench_import [TABLE.dbf]: `import` of a 1,000,000-row CSV as a ratio to
// `apply` of the same rows as an edit script, in the same run. The rows are
// the benchmark table's (bench/big_table.h) as `dump --format csv` and
// `dump --format jsonl` write them (a dump line is an append to apply), and
// both go into a fresh empty table of the same structure (made untimed
// before each run). Both run as ravolin-cli processes; the best of kRuns
// counts, wall and CPU (the child's) apart, and each command's peak
// resident memory is given too.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 2;

// Runs ravolin-cli with `words`, standard output to `out`.
int RunCli(const std::vector<std::string>& words, const std::string& out = "/dev/null", long* peakKb = nullptr) {
  return bench::RunProgram(RAVOLIN_CLI_PATH, words, out, peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (source.empty()) return 2;
  const std::string dir = fs::path(source).parent_path().string() + "/bench_import";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string structure = dir + "/structure.txt", csv = dir + "/rows.csv", jsonl = dir + "/rows.jsonl";
  const std::string table = dir + "/t.dbf";
  int failures = RunCli({"structure", source}, structure);
  failures += RunCli({"dump", source, "--format", "csv"}, csv) != 0;
  failures += RunCli({"dump", source, "--format", "jsonl"}, jsonl) != 0;
  auto fresh = [&] {
    for (const char* ext : {".dbf", ".fpt", ".dbt", ".smt"}) fs::remove(dir + "/t" + ext);
    failures += RunCli({"create", table, "--from", structure}) != 0;
  };

  long importKb = 0, applyKb = 0;
  const bench::Timing apply =
      bench::Best(kRuns, fresh, [&] { failures += RunCli({"apply", table, jsonl}, "/dev/null", &applyKb) != 0; });
  const bench::Timing import =
      bench::Best(kRuns, fresh, [&] { failures += RunCli({"import", table, csv}, "/dev/null", &importKb) != 0; });
  const double csvMb = static_cast<double>(fs::file_size(csv)) / 1e6, jsonlMb = static_cast<double>(fs::file_size(jsonl)) / 1e6;
  fs::remove_all(dir);

  std::printf("table: %s\n", source.c_str());
  std::printf("apply (reference), %.0f MB script  %7.2f s wall %7.2f s CPU   peak %6.0f MB\n", jsonlMb, apply.wall,
              apply.cpu, static_cast<double>(applyKb) / 1024);
  std::printf("import, %.0f MB CSV                %7.2f s wall %7.2f s CPU   peak %6.0f MB   %.2fx apply (CPU %.2fx)\n",
              csvMb, import.wall, import.cpu, static_cast<double>(importKb) / 1024, import.wall / apply.wall,
              import.cpu / apply.cpu);
  if (failures) std::printf("%d ravolin-cli runs failed\n", failures);
  return failures ? 1 : 0;
}
