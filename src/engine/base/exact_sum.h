// ExactSum: the sum of many doubles kept exactly, so that the total does not
// depend on the order the values were added in or on how a pass split them
// into parts (a sum on one thread equals the sum of the sums of several).
//
// The value is a fixed-point number wide enough for every finite double:
// bit 0 weighs 2^-1074 (the smallest subnormal), the top bits hold what the
// sum of up to 2^64 of the largest doubles needs. It is kept in 32-bit limbs
// stored in signed 64-bit words, so an add touches three words and carries
// wait until a billion adds have gone by.
#pragma once

#include <array>
#include <cstdint>

namespace xbase {

class ExactSum {
 public:
  // Adds a finite value; infinities and NaN are counted apart (nonFinite())
  // and leave the sum as it is.
  void add(double value);
  void merge(const ExactSum& other);
  // The sum rounded to a double: a function of the exact sum alone.
  double value() const;
  uint64_t nonFinite() const { return nonFinite_; }

 private:
  static constexpr int kLimbs = 70;  // 2,240 bits
  void normalize();

  std::array<int64_t, kLimbs> limbs_{};
  uint32_t pendingAdds_ = 0;  // adds since the carries were last settled
  uint64_t nonFinite_ = 0;
};

}  // namespace xbase
