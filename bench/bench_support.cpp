/*
 * POSIX implementations of the benchmark helpers. CPU time comes from getrusage, and wall time
 * from the steady clock. MapAndScan maps a file, faults every page in and times memmem over it,
 * and its result must later be handed to Unmap. RunProgram spawns a child with standard output
 * redirected and reaps it with wait4 so that its resource usage is collected.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "big_table.h"

extern char** environ;

namespace bench {

namespace {

// Adds user and system time of `who`, with microseconds scaled: 1 s + 250000 µs user and 0 s +
// 500000 µs system give 1.75.
double CpuSecondsOf(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double CpuSeconds() { return CpuSecondsOf(RUSAGE_SELF); }

// Children count only once waited for, as RunProgram does with wait4.
double CpuSecondsWithChildren() { return CpuSecondsOf(RUSAGE_SELF) + CpuSecondsOf(RUSAGE_CHILDREN); }

size_t PlainRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<char> buf(1 << 20);
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

ByteScan MapAndScan(const std::string& path) {
  ByteScan scan;
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st;
  ::fstat(fd, &st);
  scan.size = static_cast<size_t>(st.st_size);
  scan.bytes = static_cast<const char*>(::mmap(nullptr, scan.size, PROT_READ, MAP_PRIVATE, fd, 0));
  ::close(fd);  // the mapping stays valid without the descriptor
  // Touch every page first so no measurement pays for reading the disk.
  size_t sum = 0;
  // One byte per 4096-byte page faults the whole mapping in; the sum feeds the test below so the
  // reads have an observable use.
  for (size_t i = 0; i < scan.size; i += 4096) sum += static_cast<uint8_t>(scan.bytes[i]);
  if (sum == 1) std::printf(" ");
  const char absent[] = "\xBE\xF8\xB4\xC2\xB8\xBB\x97\xCD";  // 없는말쀍 in code page 949
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds();
    // The volatile result keeps the call from being dropped; sizeof minus one leaves the
    // terminating NUL out of the needle.
    const void* volatile hit = memmem(scan.bytes, scan.size, absent, sizeof absent - 1);
    if (hit) std::printf("the absent needle was found\n");
    // wall and cpu start at 1e9, so the first run sets them and the fastest of five remains.
    scan.wall = std::min(scan.wall, Seconds(t0));
    scan.cpu = std::min(scan.cpu, CpuSeconds() - c0);
  }
  return scan;
}

void Unmap(const ByteScan& scan) { ::munmap(const_cast<char*>(scan.bytes), scan.size); }

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // uordblks counts arena bytes allocated, and hblkhd counts bytes in blocks malloc got from mmap.
  return m.uordblks + m.hblkhd;
}

void EnsureBigTable(const std::string& path, uint32_t records) {
  if (BigTableExists(path, records)) return;
  std::printf("generating %s ...\n", path.c_str());
  std::fflush(stdout);
  const auto t0 = Clock::now();
  GenerateBigTable(path, records);
  std::printf("made %s in %.2f s\n", path.c_str(), Seconds(t0));
}

std::string TableArgument(int argc, char** argv, const std::string& defaultPath, uint32_t records) {
  // A lone argument is returned as the path unchecked; only the default table gets generated.
  if (argc == 2) return argv[1];
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [TABLE.dbf]\n", argv[0]);
    return {};
  }
  EnsureBigTable(defaultPath, records);
  return defaultPath;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& out,
               long* peakKb) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptor 1 is opened on `out`, created or truncated.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int status = -1;
  struct rusage usage {};
  // ru_maxrss from wait4 is the child's peak resident set in kilobytes on Linux.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) wait4(pid, &status, 0, &usage);
  posix_spawn_file_actions_destroy(&actions);
  if (peakKb) *peakKb = std::max(*peakKb, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
