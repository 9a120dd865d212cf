#include "engine/base/exact_sum.h"

#include <cmath>
#include <cstring>

namespace xbase {
namespace {

constexpr int64_t kLimbMask = 0xFFFFFFFF;
// Adds of at most 2^32 each before a word could overflow 2^63.
constexpr uint32_t kAddsBeforeCarry = 1u << 30;

}  // namespace

void ExactSum::add(double value) {
  if (!std::isfinite(value)) {
    ++nonFinite_;
    return;
  }
  if (value == 0) return;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = int((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  // value = mantissa x 2^(shift - 1074)
  int shift = 0;
  if (exponent != 0) {
    mantissa |= uint64_t{1} << 52;
    shift = exponent - 1;
  }
  const int limb = shift / 32;
  const unsigned __int128 placed = static_cast<unsigned __int128>(mantissa) << (shift % 32);
  const int64_t parts[3] = {int64_t(uint64_t(placed) & kLimbMask),
                            int64_t(uint64_t(placed >> 32) & kLimbMask), int64_t(uint64_t(placed >> 64))};
  for (int i = 0; i < 3; ++i) limbs_[size_t(limb + i)] += negative ? -parts[i] : parts[i];
  if (++pendingAdds_ >= kAddsBeforeCarry) normalize();
}

// Every word but the top one to 0..2^32-1, the carries moved up; the top
// word keeps the sign.
void ExactSum::normalize() {
  for (int i = 0; i + 1 < kLimbs; ++i) {
    const int64_t carry = limbs_[size_t(i)] >> 32;  // arithmetic: floors negatives
    limbs_[size_t(i)] -= carry * (int64_t{1} << 32);
    limbs_[size_t(i) + 1] += carry;
  }
  pendingAdds_ = 0;
}

void ExactSum::merge(const ExactSum& other) {
  ExactSum settled = other;
  settled.normalize();
  normalize();
  for (int i = 0; i < kLimbs; ++i) limbs_[size_t(i)] += settled.limbs_[size_t(i)];
  normalize();
  nonFinite_ += other.nonFinite_;
}

double ExactSum::value() const {
  ExactSum n = *this;
  n.normalize();
  bool negative = n.limbs_[kLimbs - 1] < 0;
  if (negative) {
    // Two's complement of the whole number: its magnitude, limb by limb.
    for (auto& l : n.limbs_) l = -l;
    n.normalize();
  }
  int top = kLimbs - 1;
  while (top >= 0 && n.limbs_[size_t(top)] == 0) --top;
  if (top < 0) return 0;
  // The three highest limbs carry more bits than a double keeps.
  double result = 0;
  for (int i = top; i >= 0 && i >= top - 2; --i)
    result += std::ldexp(double(n.limbs_[size_t(i)]), 32 * i - 1074);
  return negative ? -result : result;
}

}  // namespace xbase
