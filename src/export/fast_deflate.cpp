#include "export/fast_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ravolin::excel {

static_assert(std::endian::native == std::endian::little, "the bit writer stores 64-bit words as they lie in memory");

namespace {

constexpr int kWindow = 32768;     // farthest distance a match may reach
constexpr int kMinMatch = 4;       // bytes a candidate must share to be a match
constexpr int kHashBytes = 5;      // bytes the hash covers (read as 8, so 7 ahead)
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 16;     // at most: a small input gets a smaller table
constexpr size_t kBlockTokens = size_t(1) << 16;  // tokens of one block at most
constexpr size_t kStoredMax = 65535;               // bytes of one stored block at most
// Inputs are encoded in slices of this size at most, so positions fit in 32
// bits with room for the empty-slot value; each slice is a piece of its own.
constexpr size_t kSlice = size_t(1) << 30;

// Literal/length symbols: 0-255 bytes, 256 end of block, 257-285 lengths;
// 286 and 287 are never sent, but the fixed code gives them codes.
constexpr int kLitLenCodes = 288;
constexpr int kLitLenSent = 286;
constexpr int kDistCodes = 30;
constexpr int kCodeLenCodes = 19;
constexpr int kEndOfBlock = 256;

// ---- The format's fixed tables (RFC 1951, 3.2.5) --------------------------

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths are sent in.
constexpr std::array<uint8_t, kCodeLenCodes> kCodeLenOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length code of each match length (index length - 3), and distance code of
// each distance (index distance - 1 below 256, else 256 + ((distance - 1) >> 7):
// from 257 on every code spans a multiple of 128 distances).
struct SymbolTables {
  std::array<uint8_t, 256> lengthCode{};
  std::array<uint8_t, 512> distCode{};
};

constexpr SymbolTables MakeSymbolTables() {
  SymbolTables t;
  for (int c = 0; c < 29; ++c)
    for (int len = kLengthBase[c]; len < kLengthBase[c] + (1 << kLengthExtra[c]) && len <= kMaxMatch; ++len)
      t.lengthCode[len - 3] = static_cast<uint8_t>(c);
  t.lengthCode[kMaxMatch - 3] = 28;  // 258 has a code of its own (284 + 31 would also say 258)
  for (int c = 0; c < kDistCodes; ++c)
    for (int d = kDistBase[c] - 1; d < kDistBase[c] - 1 + (1 << kDistExtra[c]); ++d)
      t.distCode[d < 256 ? d : 256 + (d >> 7)] = static_cast<uint8_t>(c);
  return t;
}

constexpr SymbolTables kSymbols = MakeSymbolTables();

inline unsigned DistCode(unsigned distMinus1) {
  return kSymbols.distCode[distMinus1 < 256 ? distMinus1 : 256 + (distMinus1 >> 7)];
}

// ---- Huffman codes ----------------------------------------------------------

// A prefix code: per symbol its length in bits (0: unused) and its code, bit
// reversed so that it is sent least significant bit first.
template <int N>
struct Code {
  std::array<uint8_t, N> length{};
  std::array<uint16_t, N> bits{};
};

// Lengths of a Huffman code for `freq`, none longer than `maxBits`. When the
// optimal tree is too deep the counts are halved (a used symbol keeps at
// least 1) and the tree built again: the counts flatten toward all ones,
// whose tree is balanced and shallow enough for every code here. At least
// two symbols get a length, as the format wants a complete code with one bit
// at least.
template <int N>
void BuildLengths(const uint32_t* freqIn, int maxBits, std::array<uint8_t, N>& length) {
  std::array<uint32_t, N> freq;
  std::copy(freqIn, freqIn + N, freq.begin());
  length.fill(0);
  std::array<int, N> used;
  int n = 0;
  for (int s = 0; s < N; ++s)
    if (freq[s]) used[n++] = s;
  if (n < 2) {
    // One symbol or none: two codes of one bit (the second never sent).
    const int a = n ? used[0] : 0;
    length[a] = 1;
    length[a == 0 ? 1 : 0] = 1;
    return;
  }
  // Nodes 0..n-1 are the leaves in increasing weight, n..2n-2 the inner
  // nodes in the order they are made (their weights increase too).
  std::array<uint64_t, 2 * N> weight;
  std::array<int, 2 * N> parent;
  std::array<uint8_t, 2 * N> depth;
  for (;;) {
    std::sort(used.begin(), used.begin() + n, [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
    for (int i = 0; i < n; ++i) weight[i] = freq[used[i]];
    int leaf = 0, inner = n, made = n;
    auto take = [&]() {
      if (leaf < n && (inner == made || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    while (made < 2 * n - 1) {
      const int a = take();
      const int b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    depth[2 * n - 2] = 0;
    int deepest = 0;
    for (int i = 2 * n - 3; i >= 0; --i) {
      depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
      deepest = std::max<int>(deepest, depth[i]);
    }
    if (deepest <= maxBits) {
      for (int i = 0; i < n; ++i) length[used[i]] = depth[i];
      return;
    }
    for (int i = 0; i < n; ++i) freq[used[i]] = std::max<uint32_t>(1, freq[used[i]] >> 1);
  }
}

// The canonical codes of `length` (RFC 1951, 3.2.2), bit reversed.
template <int N>
void AssignCodes(Code<N>& code) {
  std::array<uint16_t, 16> count{}, next{};
  for (uint8_t len : code.length) ++count[len];
  count[0] = 0;
  for (int bits = 1, c = 0; bits < 16; ++bits) {
    c = (c + count[bits - 1]) << 1;
    next[bits] = static_cast<uint16_t>(c);
  }
  for (int s = 0; s < N; ++s) {
    const int len = code.length[s];
    if (!len) continue;
    unsigned c = next[len]++, r = 0;
    for (int i = 0; i < len; ++i, c >>= 1) r = (r << 1) | (c & 1);
    code.bits[s] = static_cast<uint16_t>(r);
  }
}

// ---- Bit output -------------------------------------------------------------

// Bits packed least significant first into a 64-bit word that is stored
// whole, into `out` (emptied first). Before writing, room() is told how many
// bits follow: the vector grows just ahead of the writer, so that no more
// of it is zero-filled than the stream needs. Between two flush() calls at
// most 56 bits may be put.
class BitWriter {
 public:
  explicit BitWriter(std::vector<unsigned char>& out) : vector_(out) {
    vector_.clear();
    out_ = vector_.data();
  }
  void room(uint64_t bits) {
    const size_t at = static_cast<size_t>(out_ - vector_.data());
    // The stored word may spill 8 bytes past the last byte written.
    const size_t need = at + static_cast<size_t>((bits_ + bits + 7) / 8) + 8;
    if (need <= vector_.size()) return;
    if (need > vector_.capacity()) vector_.reserve(std::max(need, vector_.capacity() * 2));
    vector_.resize(need);
    out_ = vector_.data() + at;
  }
  // Ends the output at the last whole byte written.
  void finish() { vector_.resize(static_cast<size_t>(out_ - vector_.data())); }
  void put(uint64_t value, unsigned count) {
    word_ |= value << bits_;
    bits_ += count;
  }
  void flush() {
    std::memcpy(out_, &word_, 8);
    const unsigned bytes = bits_ >> 3;
    out_ += bytes;
    word_ >>= bytes * 8;
    bits_ &= 7;
  }
  // Pads with zero bits to a byte boundary.
  void align() {
    bits_ = (bits_ + 7) & ~7u;
    flush();
  }
  unsigned pendingBits() const { return bits_; }
  // Copies bytes straight out; the writer must be aligned.
  void copy(const unsigned char* bytes, size_t size) {
    std::memcpy(out_, bytes, size);
    out_ += size;
  }

 private:
  std::vector<unsigned char>& vector_;
  unsigned char* out_;
  uint64_t word_ = 0;
  unsigned bits_ = 0;
};

// Bits the stored blocks of `size` bytes take, written from a bit position
// `pending` bits into a byte.
uint64_t StoredBits(size_t size, unsigned pending) {
  const size_t blocks = std::max<size_t>(1, (size + kStoredMax - 1) / kStoredMax);
  const unsigned firstPad = (8 - ((pending + 3) & 7)) & 7;
  return 3 + firstPad + 32 + (blocks - 1) * 40 + uint64_t(size) * 8;
}

// Stored blocks for `size` bytes (one empty block when size is 0), each at
// most kStoredMax long; BFINAL on the last when `final`.
void WriteStored(BitWriter& w, const unsigned char* bytes, size_t size, bool final) {
  w.room(StoredBits(size, w.pendingBits()));
  do {
    const size_t len = std::min(size, kStoredMax);
    const bool end = len == size;
    w.put(final && end ? 1 : 0, 3);  // BFINAL, BTYPE 00
    w.align();
    w.put(len | (uint64_t(~len & 0xFFFF) << 16), 32);
    w.flush();
    w.copy(bytes, len);
    bytes += len;
    size -= len;
  } while (size);
}

// ---- Blocks of tokens -----------------------------------------------------

// A token is a literal byte (below 256) or a match: bit 31 set, bits 13-25
// the distance's extra bits, 8-12 its code, 0-7 the length - 3.
using Token = uint32_t;

inline Token MatchToken(unsigned length, unsigned distCode, unsigned distance) {
  return 1u << 31 | (distance - kDistBase[distCode]) << 13 | distCode << 8 | (length - 3);
}

struct BlockCounts {
  std::array<uint32_t, kLitLenCodes> litLen{};
  std::array<uint32_t, kDistCodes> dist{};
};

// The code lengths of the literal/length and distance codes as the block
// header sends them: run-length coded with symbols 16 (repeat the previous
// 3-6 times), 17 (3-10 zeros) and 18 (11-138 zeros).
struct Header {
  int hlit = 0, hdist = 0, hclen = 0;
  Code<kCodeLenCodes> codeLen;
  std::array<uint8_t, kLitLenCodes + kDistCodes> runs{};       // symbol per run
  std::array<uint8_t, kLitLenCodes + kDistCodes> runExtra{};   // its extra value
  int runCount = 0;
  uint64_t bits = 0;  // the header's size, block type bits included
};

void MakeHeader(const Code<kLitLenCodes>& lit, const Code<kDistCodes>& dist, Header& h) {
  h.hlit = kLitLenSent;
  while (h.hlit > 257 && !lit.length[h.hlit - 1]) --h.hlit;
  h.hdist = kDistCodes;
  while (h.hdist > 1 && !dist.length[h.hdist - 1]) --h.hdist;
  std::array<uint8_t, kLitLenCodes + kDistCodes> lengths;
  std::copy(lit.length.begin(), lit.length.begin() + h.hlit, lengths.begin());
  std::copy(dist.length.begin(), dist.length.begin() + h.hdist, lengths.begin() + h.hlit);
  const int total = h.hlit + h.hdist;
  std::array<uint32_t, kCodeLenCodes> freq{};
  h.runCount = 0;
  auto emit = [&](int symbol, int extra) {
    h.runs[h.runCount] = static_cast<uint8_t>(symbol);
    h.runExtra[h.runCount++] = static_cast<uint8_t>(extra);
    ++freq[symbol];
  };
  for (int i = 0; i < total;) {
    const uint8_t v = lengths[i];
    int run = 1;
    while (i + run < total && lengths[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      while (run >= 11) {
        const int r = std::min(run, 138);
        emit(18, r - 11);
        run -= r;
      }
      if (run >= 3) {
        emit(17, run - 3);
        run = 0;
      }
    } else {
      emit(v, 0);
      --run;
      while (run >= 3) {
        const int r = std::min(run, 6);
        emit(16, r - 3);
        run -= r;
      }
    }
    while (run-- > 0) emit(v, 0);
  }
  BuildLengths<kCodeLenCodes>(freq.data(), 7, h.codeLen.length);
  AssignCodes(h.codeLen);
  h.hclen = kCodeLenCodes;
  while (h.hclen > 4 && !h.codeLen.length[kCodeLenOrder[h.hclen - 1]]) --h.hclen;
  h.bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
  for (int s = 0; s < kCodeLenCodes; ++s)
    h.bits += uint64_t(freq[s]) * (h.codeLen.length[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0));
}

void WriteHeader(BitWriter& w, const Header& h, bool final) {
  w.put(final ? 1 : 0, 1);
  w.put(2, 2);  // dynamic codes
  w.put(h.hlit - 257, 5);
  w.put(h.hdist - 1, 5);
  w.put(h.hclen - 4, 4);
  w.flush();
  for (int i = 0; i < h.hclen; ++i) {
    w.put(h.codeLen.length[kCodeLenOrder[i]], 3);
    w.flush();
  }
  for (int i = 0; i < h.runCount; ++i) {
    const int s = h.runs[i];
    w.put(h.codeLen.bits[s], h.codeLen.length[s]);
    if (s >= 16) w.put(h.runExtra[i], s == 16 ? 2 : s == 17 ? 3 : 7);
    w.flush();
  }
}

// Bits the tokens take with these codes (end of block included).
uint64_t TokenBits(const BlockCounts& n, const Code<kLitLenCodes>& lit, const Code<kDistCodes>& dist) {
  uint64_t bits = 0;
  for (int s = 0; s < kLitLenCodes; ++s) bits += uint64_t(n.litLen[s]) * lit.length[s];
  for (int c = 0; c < 29; ++c) bits += uint64_t(n.litLen[257 + c]) * kLengthExtra[c];
  for (int c = 0; c < kDistCodes; ++c) bits += uint64_t(n.dist[c]) * (dist.length[c] + kDistExtra[c]);
  return bits;
}

void WriteTokens(BitWriter& w, const Token* tokens, size_t count, const Code<kLitLenCodes>& lit,
                 const Code<kDistCodes>& dist) {
  // Length code and extra bits of each length, joined: at most 15 + 5 bits.
  std::array<uint32_t, 256> lengthBits;
  std::array<uint8_t, 256> lengthCount;
  for (int l = 0; l < 256; ++l) {
    const int c = kSymbols.lengthCode[l];
    const unsigned len = lit.length[257 + c];
    lengthBits[l] = lit.bits[257 + c] | uint32_t(l + 3 - kLengthBase[c]) << len;
    lengthCount[l] = static_cast<uint8_t>(len + kLengthExtra[c]);
  }
  for (size_t i = 0; i < count; ++i) {
    const Token t = tokens[i];
    if (t < 256) {
      w.put(lit.bits[t], lit.length[t]);
    } else {
      const unsigned l = t & 0xFF;
      const unsigned c = (t >> 8) & 0x1F;
      w.put(lengthBits[l], lengthCount[l]);
      w.put(dist.bits[c] | uint64_t(t >> 13 & 0x1FFF) << dist.length[c], dist.length[c] + kDistExtra[c]);
    }
    w.flush();
  }
  w.put(lit.bits[kEndOfBlock], lit.length[kEndOfBlock]);
  w.flush();
}

struct FixedCodes {
  Code<kLitLenCodes> lit;
  Code<kDistCodes> dist;
  FixedCodes() {
    for (int s = 0; s < kLitLenCodes; ++s) lit.length[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    dist.length.fill(5);
    AssignCodes(lit);
    AssignCodes(dist);
  }
};

// Writes one block of tokens covering bytes [from, to) of the input: with
// its own codes, the fixed codes or stored, whichever is smallest.
void WriteBlock(BitWriter& w, const Token* tokens, size_t count, BlockCounts& n, const unsigned char* from,
                size_t size, bool final, const FixedCodes& fixed) {
  n.litLen[kEndOfBlock] = 1;
  Code<kLitLenCodes> lit;
  Code<kDistCodes> dist;
  BuildLengths<kLitLenCodes>(n.litLen.data(), 15, lit.length);
  BuildLengths<kDistCodes>(n.dist.data(), 15, dist.length);
  AssignCodes(lit);
  AssignCodes(dist);
  Header h;
  MakeHeader(lit, dist, h);
  const uint64_t dynamicBits = h.bits + TokenBits(n, lit, dist);
  const uint64_t fixedBits = 3 + TokenBits(n, fixed.lit, fixed.dist);
  const uint64_t storedBits = StoredBits(size, w.pendingBits());
  if (storedBits < dynamicBits && storedBits < fixedBits) {
    WriteStored(w, from, size, final);
  } else if (fixedBits <= dynamicBits) {
    w.room(fixedBits);
    w.put(final ? 1 : 0, 1);
    w.put(1, 2);
    WriteTokens(w, tokens, count, fixed.lit, fixed.dist);
  } else {
    w.room(dynamicBits);
    WriteHeader(w, h, final);
    WriteTokens(w, tokens, count, lit, dist);
  }
}

// ---- Matching -------------------------------------------------------------

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// A hash of the kHashBytes bytes at the start of `eightBytes`, `32 - shift`
// bits long. Five bytes rather than four: fewer short matches, and longer
// ones found, for the same work.
inline uint32_t Hash(uint64_t eightBytes, int shift) {
  return static_cast<uint32_t>(((eightBytes << (64 - 8 * kHashBytes)) * 0xCF1BBCDCB7A56463ull) >> (32 + shift));
}

// How many bytes from `a` and `b` agree, at most `limit`.
inline int MatchLength(const unsigned char* a, const unsigned char* b, int limit) {
  int len = 0;
  while (len + 8 <= limit) {
    const uint64_t diff = Load64(a + len) ^ Load64(b + len);
    if (diff) return len + (std::countr_zero(diff) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// The matcher's memory, kept by each thread between calls so that the hash
// table is not filled anew for every piece. A slot holds `base` plus a
// position; each slice takes a base past the last one by its size and the
// window, so a slot written for an earlier slice (or never written: 0 below
// the first base) lies farther back than any match may reach and is never
// followed. The output therefore depends on the input alone.
struct MatchTable {
  std::unique_ptr<int32_t[]> head{new int32_t[size_t(1) << kHashBits]()};
  std::unique_ptr<Token[]> tokens{new Token[kBlockTokens]};
  int32_t next = kWindow + 1;  // the base of the next slice

  // Takes a base for a slice of `size` bytes (at most kSlice).
  int32_t take(size_t size) {
    if (next > INT32_MAX - static_cast<int32_t>(size) - kWindow - 1) {
      std::fill(head.get(), head.get() + (size_t(1) << kHashBits), 0);
      next = kWindow + 1;
    }
    const int32_t base = next;
    next = base + static_cast<int32_t>(size) + kWindow + 1;
    return base;
  }
};

// One slice (below kSlice bytes): the whole of it as deflate blocks, the
// last final when `last`, else followed by the empty stored block.
void EncodeSlice(const unsigned char* in, size_t size, bool last, BitWriter& w, MatchTable& table, int hashBits,
                 const FixedCodes& fixed) {
  if (size == 0) {
    if (last) {
      w.room(10);
      w.put(1 | 1 << 1, 3);  // final block, fixed codes: the end-of-block code only
      w.put(0, 7);
      w.align();
    } else {
      WriteStored(w, in, 0, false);
    }
    return;
  }
  const int32_t base = table.take(size);
  int32_t* const head = table.head.get();
  Token* const tokens = table.tokens.get();
  const int shift = 32 - hashBits;
  const int32_t end = static_cast<int32_t>(size);
  const int32_t matchEnd = end - 7;  // a match may start before this (8 bytes are read for the hash)
  int32_t pos = 0;
  while (pos < end) {
    const int32_t blockStart = pos;
    BlockCounts n;
    Token* t = tokens;
    // Room for one stride of literals is kept. A token covers a byte at
    // least, so a slice shorter than this end never reaches it.
    Token* const tokensEnd = t + kBlockTokens - 64;
    int misses = 0;
    while (pos < matchEnd && t < tokensEnd) {
      const uint32_t seq = Load32(in + pos);
      const uint32_t h = Hash(Load64(in + pos), shift);
      const int32_t candidate = head[h] - base;
      head[h] = base + pos;
      if (pos - candidate <= kWindow && Load32(in + candidate) == seq) {
        const int limit = std::min(kMaxMatch, end - pos);
        const int len = kMinMatch + MatchLength(in + candidate + kMinMatch, in + pos + kMinMatch, limit - kMinMatch);
        const uint32_t dist = static_cast<uint32_t>(pos - candidate);
        const unsigned code = DistCode(dist - 1);
        *t++ = MatchToken(static_cast<unsigned>(len), code, dist);
        ++n.litLen[257 + kSymbols.lengthCode[len - 3]];
        ++n.dist[code];
        // The bytes the match covers are not hashed (it is long and they
        // were just seen), but its last two positions are, as the next
        // repeat often starts where this one ends.
        pos += len;
        if (pos < matchEnd) {
          head[Hash(Load64(in + pos - 2), shift)] = base + pos - 2;
          head[Hash(Load64(in + pos - 1), shift)] = base + pos - 1;
        }
        misses = 0;
      } else {
        // After 64 looks without a match, look at every second byte, after
        // 64 more at every third, and so on (32 at most); the bytes stepped
        // over are literals. The continuation bytes of a UTF-8 character
        // are stepped over too, and a digit after a digit: a repeat seldom
        // starts inside a character or a number, and Korean text is two
        // thirds such bytes.
        int32_t step = std::min<int32_t>(1 + (misses++ >> 6), std::min<int32_t>(32, matchEnd - pos));
        while (step < 32 && pos + step < matchEnd &&
               ((in[pos + step] & 0xC0) == 0x80 ||
                (unsigned(in[pos + step] - '0') < 10 && unsigned(in[pos + step - 1] - '0') < 10)))
          ++step;
        for (int32_t i = 0; i < step; ++i) {
          *t++ = in[pos + i];
          ++n.litLen[in[pos + i]];
        }
        pos += step;
      }
    }
    if (pos >= matchEnd)
      for (; pos < end; ++pos) {
        *t++ = in[pos];
        ++n.litLen[in[pos]];
      }
    const bool final = last && pos == end;
    WriteBlock(w, tokens, static_cast<size_t>(t - tokens), n, in + blockStart,
               static_cast<size_t>(pos - blockStart), final, fixed);
  }
  if (!last) WriteStored(w, in, 0, false);
  w.align();
}

}  // namespace

size_t DeflateFastBound(size_t size) {
  // Every block costs no more than its bytes stored (5 bytes a stored block
  // of at most 64 KiB), and a block covers kBlockTokens - 64 bytes at least
  // unless it ends a slice; each slice adds its end (5 bytes).
  const size_t slices = size / kSlice + 1;
  const size_t blocks = size / (kBlockTokens - 64) + slices;
  return size + 5 * (size / kStoredMax + blocks + slices) + 16;
}

void DeflateFast(std::string_view in, bool last, std::vector<unsigned char>& out) {
  BitWriter w(out);
  // A small input hashes into part of the table, about a slot a byte (1024
  // at least), and so touches less of it.
  const int hashBits = std::clamp(static_cast<int>(std::bit_width(in.size())), 10, kHashBits);
  thread_local MatchTable table;
  static const FixedCodes fixed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
  size_t at = 0;
  do {
    const size_t size = std::min(in.size() - at, kSlice);
    EncodeSlice(bytes + at, size, last && at + size == in.size(), w, table, hashBits, fixed);
    at += size;
  } while (at < in.size());
  w.finish();
}

}  // namespace ravolin::excel
