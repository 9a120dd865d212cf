// bench_write [PATH]: the write commands on the 1,000,000-record benchmark
// table (made first when missing), each as a ratio to a plain write or read
// of the same bytes in the same run:
//   apply, 10,000 single-field updates   to 10,000 pwrite()s of the records
//   apply, 10,000 appends with memos     to appending the same record and
//                                         memo bytes to the two files
//   check                                to a sequential read of .dbf + .fpt
// Each `apply` works on a fresh copy of the table (the copy is not timed);
// the fastest of three runs is kept. Wall and CPU time are both given (CPU
// counts the ravolin-cli child); on a shared machine CPU is the steadier.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOperations = 10000;
constexpr int kRecordLength = 125;

using bench::Best;
using bench::PlainRead;
using bench::Timing;

int RunCli(const std::vector<std::string>& words) { return bench::RunProgram(RAVOLIN_CLI_PATH, words); }

std::string WithExtension(const std::string& path, const char* ext) {
  return path.substr(0, path.find_last_of('.')) + ext;
}

void CopyTable(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::copy_file(WithExtension(from, ".fpt"), WithExtension(to, ".fpt"), fs::copy_options::overwrite_existing);
}

std::string Memo(int i) {
  std::string m = "메모 " + std::to_string(i) + ": ";
  while (m.size() < 240) m += "가나다라마바사 memo text ";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : bench::DefaultBigTablePath();
  bench::EnsureBigTable(path, bench::kBigTableRecords);
  const std::string dir = fs::path(path).parent_path().string();
  const std::string copy = dir + "/bench_write_copy.dbf";
  const std::string copyMemo = WithExtension(copy, ".fpt");

  // The scripts.
  std::mt19937 rng(12);
  std::vector<uint32_t> targets(kOperations);
  for (auto& r : targets) r = 1 + rng() % bench::kBigTableRecords;
  const std::string updates = dir + "/bench_write_updates.jsonl";
  const std::string appends = dir + "/bench_write_appends.jsonl";
  {
    std::ofstream u(updates), a(appends);
    for (int i = 0; i < kOperations; ++i) {
      u << "{\"op\":\"update\",\"recno\":" << targets[i] << ",\"values\":{\"QTY\":" << (i % 99999) << "}}\n";
      a << "{\"op\":\"append\",\"values\":{\"ID\":" << (2000000 + i) << ",\"NAME\":\"이름 " << i
        << "\",\"CITY\":\"서울특별시\",\"PRICE\":" << i << ".25,\"NOTE\":\"" << Memo(i) << "\"}}\n";
    }
  }
  auto fresh = [&] { CopyTable(path, copy); };

  // References: the same bytes written plainly.
  const Timing rewrite = Best(3, fresh, [&] {
    int fd = ::open(copy.c_str(), O_WRONLY);
    char rec[kRecordLength];
    std::fill(rec, rec + kRecordLength, ' ');
    const off_t header = 32 + 32 * 10 + 1;
    for (uint32_t r : targets)
      if (::pwrite(fd, rec, sizeof rec, header + off_t{r - 1} * kRecordLength) != sizeof rec) std::perror("pwrite");
    ::close(fd);
  });
  const Timing plainAppend = Best(3, fresh, [&] {
    int fd = ::open(copy.c_str(), O_WRONLY | O_APPEND);
    int mfd = ::open(copyMemo.c_str(), O_WRONLY | O_APPEND);
    char rec[kRecordLength];
    std::fill(rec, rec + kRecordLength, ' ');
    for (int i = 0; i < kOperations; ++i) {
      if (::write(fd, rec, sizeof rec) != sizeof rec) std::perror("write");
      std::string m = Memo(i);
      m.insert(0, 8, '\0');
      m.resize((m.size() + 63) / 64 * 64, '\0');
      if (::write(mfd, m.data(), m.size()) != static_cast<ssize_t>(m.size())) std::perror("write");
    }
    ::close(fd);
    ::close(mfd);
  });
  volatile size_t sink = 0;
  const Timing scan = Best(3, [] {}, [&] { sink = sink + PlainRead(path) + PlainRead(WithExtension(path, ".fpt")); });

  // The commands.
  int failures = 0;
  const Timing update = Best(3, fresh, [&] { failures += RunCli({"apply", copy, updates}) != 0; });
  const Timing append = Best(3, fresh, [&] { failures += RunCli({"apply", copy, appends}) != 0; });
  const Timing check = Best(3, [] {}, [&] { failures += RunCli({"check", path}) != 0; });
  fs::remove(copy);
  fs::remove(copyMemo);

  std::printf("table: %s\n", path.c_str());
  std::printf("%-44s %10s %10s %10s %10s\n", "", "wall ms", "x ref", "cpu ms", "x ref");
  auto line = [&](const char* what, const Timing& t, const Timing& ref) {
    std::printf("%-44s %10.1f %10.2f %10.1f %10.2f\n", what, t.wall * 1e3, t.wall / ref.wall, t.cpu * 1e3,
                ref.cpu > 0 ? t.cpu / ref.cpu : 0.0);
  };
  line("ref: pwrite of the 10,000 updated records", rewrite, rewrite);
  line("apply, 10,000 single-field updates", update, rewrite);
  line("ref: append of the same record + memo bytes", plainAppend, plainAppend);
  line("apply, 10,000 appends with memos", append, plainAppend);
  line("ref: sequential read of .dbf + .fpt", scan, scan);
  line("check", check, scan);
  if (failures) std::printf("%d ravolin-cli runs failed\n", failures);
  return failures ? 1 : 0;
}
