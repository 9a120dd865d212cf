// Small summaries of a stream of values that merge without regard to order:
// a 64-bit hash of bytes, a distinct-count estimate (HyperLogLog) and a
// frequency estimate (count-min). A pass split among threads keeps one of
// each per thread and merges them at the end; the merged summary is the one
// a single thread would have built, so the figures never depend on the
// number of threads.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace xbase {

// A 64-bit hash of `bytes`, the same on every platform and in every run.
uint64_t HashBytes(std::string_view bytes);

// HyperLogLog with 2^14 registers: a count of distinct hashes within a few
// percent (standard error 0.8%), in 16 KB, merged by the larger register.
class DistinctSketch {
 public:
  DistinctSketch();
  void add(uint64_t hash);
  void merge(const DistinctSketch& other);
  uint64_t estimate() const;

 private:
  static constexpr int kBits = 14;
  std::vector<uint8_t> registers_;
};

// Count-min: how often each hash occurred, never below the truth and above
// it by at most about 3 / 65536 of all the counts with high likelihood.
// Four rows of 65,536 counters (1 MB), merged by adding.
class FrequencySketch {
 public:
  FrequencySketch();
  void add(uint64_t hash, uint64_t count);
  void merge(const FrequencySketch& other);
  uint64_t estimate(uint64_t hash) const;

 private:
  static constexpr int kRows = 4;
  static constexpr int kWidthBits = 16;
  static size_t cell(int row, uint64_t hash);
  std::vector<uint32_t> counts_;
};

}  // namespace xbase
