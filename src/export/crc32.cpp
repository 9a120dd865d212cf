#include "export/crc32.h"

#include <zlib.h>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#define RAVOLIN_CRC_FOLD 1
#include <immintrin.h>
#endif

namespace ravolin::excel {

namespace {

uint32_t ZlibCrc(uint32_t crc, const unsigned char* p, size_t n) {
  // zlib takes lengths as uInt: long buffers go in pieces.
  while (n > 0) {
    const size_t piece = n < 0x40000000u ? n : 0x40000000u;
    crc = static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(piece)));
    p += piece;
    n -= piece;
  }
  return crc;
}

#ifdef RAVOLIN_CRC_FOLD

__m128i Load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// a * x^k folded onto the next 128 bits: the low half times one constant,
// the high half times the other.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i a, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)), next);
}

// The constants are x^k mod P, bit-reflected and shifted left by one, for
// the fold distances used below (k = 4*128 +- 32 across four lanes, 128 +- 32
// across one, 64 for the last 64 bits), and P and floor(x^64 / P) reflected
// for the Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc(uint32_t state, const unsigned char* p, size_t n) {
  // n >= 64 and a multiple of 16; `state` is the running (inverted) CRC.
  const __m128i fold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i fold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i x64 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  __m128i a = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i b = Load(p + 16), c = Load(p + 32), d = Load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    a = Fold(a, fold4, Load(p));
    b = Fold(b, fold4, Load(p + 16));
    c = Fold(c, fold4, Load(p + 32));
    d = Fold(d, fold4, Load(p + 48));
  }
  a = Fold(a, fold1, b);
  a = Fold(a, fold1, c);
  a = Fold(a, fold1, d);
  for (; n >= 16; p += 16, n -= 16) a = Fold(a, fold1, Load(p));
  // 128 bits to 64: the low half times x^96, added to the high half.
  a = _mm_xor_si128(_mm_clmulepi64_si128(a, fold1, 0x10), _mm_srli_si128(a, 8));
  // 64 bits to 32 more: the low 32 bits times x^64, added to the rest.
  a = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(a, low32), x64, 0x00), _mm_srli_si128(a, 4));
  // Barrett reduction of the last 64 bits to the 32-bit remainder.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(a, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(a, t), 1));
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const unsigned char*>(data);
#ifdef RAVOLIN_CRC_FOLD
  if (length >= 64 && CanFold()) {
    const size_t folded = length & ~size_t{15};
    crc = ~FoldCrc(~crc, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  return ZlibCrc(crc, p, length);
}

}  // namespace ravolin::excel
