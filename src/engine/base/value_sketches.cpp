/*
 * Hashes byte strings and keeps two summaries of hashes, a HyperLogLog register array for distinct
 * counts and a count-min table for frequencies. Both merge cell by cell (larger register,
 * saturating sum), so the order of merges does not change the result.
 */
#include "engine/base/value_sketches.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace xbase {
namespace {

uint64_t Mix(uint64_t x) {  // splitmix64's finalizer
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t Load64(const char* p) {
  // Little-endian whatever the machine, so the hash is the same everywhere.
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(p[i]);
  return v;
}

}  // namespace

uint64_t HashBytes(std::string_view bytes) {
  // Each full 8-byte word is mixed in turn; the 0 to 7 leftover bytes go into tail, and the length
  // enters both the seed and the final mix.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (bytes.size() * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) h = Mix(h ^ Load64(bytes.data() + i)) * 0x9E3779B97F4A7C15ull;
  uint64_t tail = 0;
  for (size_t j = bytes.size(); j > i; --j) tail = (tail << 8) | uint8_t(bytes[j - 1]);
  return Mix(h ^ tail ^ (uint64_t(bytes.size()) << 56));
}

DistinctSketch::DistinctSketch() : registers_(size_t(1) << kBits, 0) {}

void DistinctSketch::add(uint64_t hash) {
  // The top 14 bits pick one of the 16,384 registers.
  const size_t at = size_t(hash >> (64 - kBits));
  // The rank of the first one bit in the rest (a marker bit bounds it).
  const uint64_t rest = (hash << kBits) | (uint64_t{1} << (kBits - 1));
  // Rank lies in 1..51: a rest starting with a one bit gives 1, while all 50 rest bits zero leave
  // only the marker at bit 13, giving 50 + 1.
  const uint8_t rank = uint8_t(std::countl_zero(rest) + 1);
  if (rank > registers_[at]) registers_[at] = rank;
}

void DistinctSketch::merge(const DistinctSketch& other) {
  for (size_t i = 0; i < registers_.size(); ++i)
    registers_[i] = std::max(registers_[i], other.registers_[i]);
}

uint64_t DistinctSketch::estimate() const {
  const double m = double(registers_.size());
  double inverse = 0;
  size_t zeros = 0;
  for (uint8_t r : registers_) {
    inverse += std::ldexp(1.0, -int(r));
    zeros += r == 0;
  }
  const double alpha = 0.7213 / (1 + 1.079 / m);
  double e = alpha * m * m / inverse;
  // Few values: linear counting over the empty registers is closer.
  if (e <= 2.5 * m && zeros > 0) e = m * std::log(m / double(zeros));
  return uint64_t(std::llround(e));
}

FrequencySketch::FrequencySketch() : counts_(size_t(kRows) << kWidthBits, 0) {}

size_t FrequencySketch::cell(int row, uint64_t hash) {
  // A different multiple of the constant per row gives each row its own hash; the low 16 bits pick
  // the column.
  const uint64_t h = Mix(hash + 0x9E3779B97F4A7C15ull * uint64_t(row + 1));
  return (size_t(row) << kWidthBits) | size_t(h & ((uint64_t{1} << kWidthBits) - 1));
}

void FrequencySketch::add(uint64_t hash, uint64_t count) {
  for (int row = 0; row < kRows; ++row) {
    uint32_t& c = counts_[cell(row, hash)];
    // Counters stop at UINT32_MAX instead of wrapping around.
    c = uint32_t(std::min<uint64_t>(uint64_t{c} + count, UINT32_MAX));
  }
}

void FrequencySketch::merge(const FrequencySketch& other) {
  for (size_t i = 0; i < counts_.size(); ++i)
    counts_[i] = uint32_t(std::min<uint64_t>(uint64_t{counts_[i]} + other.counts_[i], UINT32_MAX));
}

uint64_t FrequencySketch::estimate(uint64_t hash) const {
  uint64_t least = UINT64_MAX;
  // Every row's cell holds at least the hash's own count, so the smallest row is the tightest
  // estimate.
  for (int row = 0; row < kRows; ++row) least = std::min<uint64_t>(least, counts_[cell(row, hash)]);
  return least;
}

}  // namespace xbase
