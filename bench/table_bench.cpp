// table_bench [PATH]: times against the benchmark table (made first when
// missing), each as a ratio to a plain sequential read of the same .dbf in
// the same run, so the figures do not depend on the machine's speed:
//   open-to-first-record  open + first() + every field of record 1 as text
//   full walk             first()..next() over the view, every field as text
//   CSV dump              `ravolin-cli dump --format csv` as a process
// Every measurement is repeated and the fastest run is kept (warm cache).
// Besides wall-clock time the CPU time is given: on a machine shared with
// other work the CPU ratios are the steadier figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "engine/table/table.h"

extern char** environ;

namespace {


using bench::Best;
using bench::PlainRead;
using bench::Timing;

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
  bench::EnsureBigTable(path, bench::kBigTableRecords);
  volatile size_t sink = 0;
  const Timing plain = Best(5, [&] { sink = sink + PlainRead(path); });

  const Timing open = Best(20, [&] {
    xbase::Table t;
    OpenTable(t, path);
    t.first();
    std::string s;
    for (int f = 0; f < t.fieldCount(); ++f) t.appendAsString(t.recNo(), f, s);
    sink = sink + s.size();
  });

  uint32_t rows = 0;
  const Timing walk = Best(3, [&] {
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

  Timing dump;
  bool dumped = false;
#ifdef RAVOLIN_CLI_PATH
  dumped = true;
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
  std::printf("%-34s %10s %10s %10s %10s\n", "", "wall ms", "x read", "cpu ms", "x read");
  auto line = [&](const char* what, const Timing& t) {
    std::printf("%-34s %10.3f %10.4f %10.3f %10.4f\n", what, t.wall * 1e3, t.wall / plain.wall, t.cpu * 1e3,
                plain.cpu > 0 ? t.cpu / plain.cpu : 0.0);
  };
  line("plain sequential read of the .dbf", plain);
  line("open to first record (< 0.01)", open);
  line("full walk, every field as text (<= 3)", walk);
  if (dumped) line("ravolin-cli dump --format csv", dump);
  return 0;
}
