// Pieces the benchmark programs share: timers (wall and CPU), the plain-read
// and byte-scan references the figures are divided by, heap readings, and
// making the benchmark table when it is missing.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Wall seconds since `since`.
double Seconds(Clock::time_point since);

// CPU seconds of this process (all threads): the machine is shared, so wall
// time alone says as much about the neighbours as about the code.
double CpuSeconds();

// CPU seconds of this process plus its waited-for children (ravolin-cli).
double CpuSecondsWithChildren();

struct Timing {
  double wall = 1e30;
  double cpu = 1e30;
};

// Fastest of `runs` (wall and CPU, the CPU counting waited-for children);
// `prepare` runs untimed before each.
template <typename P, typename F>
Timing Best(int runs, P prepare, F body) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const double c0 = CpuSecondsWithChildren();
    const auto t0 = Clock::now();
    body();
    best.wall = std::min(best.wall, Seconds(t0));
    best.cpu = std::min(best.cpu, CpuSecondsWithChildren() - c0);
  }
  return best;
}

template <typename F>
Timing Best(int runs, F body) {
  return Best(runs, [] {}, body);
}

// Reads the whole file with read() in 1 MB blocks; returns the bytes read.
// The plain-read reference.
size_t PlainRead(const std::string& path);

// The file mapped into memory with every page touched, and the byte-scan
// reference over it: the fastest of five memmem()s over the whole file for a
// needle it does not hold.
struct ByteScan {
  const char* bytes = nullptr;
  size_t size = 0;
  double wall = 1e9;
  double cpu = 1e9;
};
ByteScan MapAndScan(const std::string& path);
void Unmap(const ByteScan& scan);

// Heap bytes in use now (malloc arenas and mmapped blocks).
size_t HeapInUse();

// The largest heap in use while `run` runs, sampled every millisecond.
template <typename Run>
size_t PeakHeap(Run&& run) {
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{HeapInUse()};
  std::thread sampler([&] {
    while (!done) {
      const size_t now = HeapInUse();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  run();
  done = true;
  sampler.join();
  return peak;
}

// Runs `program` with `args` and waits for it, its standard output going to
// `out` (created or emptied); returns its exit status (-1 when it could not
// run or did not exit), and raises `*peakKb` to its peak resident set.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& out = "/dev/null", long* peakKb = nullptr);

// Generates the benchmark table of `records` records at `path` unless it is
// there already, saying so and how long it took.
void EnsureBigTable(const std::string& path, uint32_t records);

// The table of a `PROGRAM [TABLE.dbf]` command line: the one named, or else
// `defaultPath`, made with `records` records when missing. With more
// arguments, prints the usage and returns an empty string.
std::string TableArgument(int argc, char** argv, const std::string& defaultPath, uint32_t records);

}  // namespace bench
