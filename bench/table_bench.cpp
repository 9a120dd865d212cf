// table_bench [PATH]: times against the benchmark table (made first when
// missing), each as a ratio to a plain sequential read of the same .dbf in
// the same run, so the figures do not depend on the machine's speed:
//   open-to-first-record  open + first() + every field of record 1 as text
//   full walk             first()..next() over the view, every field as text
//   CSV dump              `ravolin-cli dump --format csv` as a process
// Every measurement is repeated and the fastest run is kept (warm cache).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "big_table.h"
#include "engine/table.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double Best(int runs, F body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

size_t PlainRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

void OpenTable(xbase::Table& t, const std::string& path) {
  size_t slash = path.find_last_of('/');
  t.databaseName = path.substr(0, slash);
  t.tableName = path.substr(slash + 1);
  t.tableType = xbase::TableTypeForFile(path);
  t.readOnly = true;
  t.open();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : bench::DefaultBigTablePath();
  if (!bench::BigTableExists(path, bench::kBigTableRecords)) {
    std::printf("generating %s ...\n", path.c_str());
    bench::GenerateBigTable(path, bench::kBigTableRecords);
  }
  volatile size_t sink = 0;
  const double plain = Best(5, [&] { sink = sink + PlainRead(path); });

  const double open = Best(20, [&] {
    xbase::Table t;
    OpenTable(t, path);
    t.first();
    std::string s;
    for (int f = 0; f < t.fieldCount(); ++f) t.appendAsString(t.recNo(), f, s);
    sink = sink + s.size();
  });

  uint32_t rows = 0;
  const double walk = Best(3, [&] {
    xbase::Table t;
    OpenTable(t, path);
    std::string s;
    rows = 0;
    const int fields = t.fieldCount();
    for (t.first(); !t.eof(); t.next()) {
      s.clear();
      for (int f = 0; f < fields; ++f) t.appendAsString(t.recNo(), f, s);
      sink = sink + s.size();
      ++rows;
    }
  });

  double dump = -1;
#ifdef RAVOLIN_CLI_PATH
  dump = Best(3, [&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string cli = RAVOLIN_CLI_PATH;
    std::vector<char*> args = {cli.data(), const_cast<char*>("dump"), const_cast<char*>("--format"),
                               const_cast<char*>("csv"), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, args.data(), environ) == 0) {
      int status;
      waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
  });
#endif

  std::printf("table: %s (%u rows in the view)\n", path.c_str(), rows);
  std::printf("plain sequential read of the .dbf : %8.1f ms (reference)\n", plain * 1e3);
  std::printf("open to first record              : %8.3f ms = %.4f x plain read (target < 0.01)\n", open * 1e3,
              open / plain);
  std::printf("full walk, every field as text    : %8.1f ms = %.2f x plain read (target <= 3)\n", walk * 1e3,
              walk / plain);
  if (dump >= 0)
    std::printf("ravolin-cli dump --format csv     : %8.1f ms = %.2f x plain read (target < 900 ms)\n", dump * 1e3,
                dump / plain);
  return 0;
}
