/*
 * Packs record keys into 64-bit sort entries, and builds whole-key byte strings for updating an
 * order one record at a time. For character keys, run noteCharacters over every key and merge the
 * sets, then call setCharacters once. Only after that do chunk and continues give usable results,
 * because both read rank_, charBase_ and charsPerChunk_.
 */
#include "engine/sort/sort_keys.h"

#include <bit>
#include <cstring>

#include "engine/sort/collation.h"

namespace xbase {

namespace {

constexpr size_t kWeights = 65536;

// A double as an unsigned integer that sorts in numeric order.
uint64_t OrderedBits(double v) {
  if (v == 0) v = 0;  // -0 and 0 are one key
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Negative values are complemented, so larger magnitudes sort lower; non-negative values get the
  // sign bit set and sort above every negative.
  return (bits >> 63) ? ~bits : (bits | (uint64_t(1) << 63));
}

}  // namespace

CharacterSet EmptyCharacterSet() { return CharacterSet(kWeights / 64, 0); }

void MergeCharacters(CharacterSet& into, const CharacterSet& from) {
  for (size_t i = 0; i < into.size() && i < from.size(); ++i) into[i] |= from[i];
}

KeyPacker::KeyPacker(ValueType type, const Collation& collation, bool descending,
                     uint32_t records)
    : type_(type), collation_(collation), descending_(descending) {
  // Example: 1,000,000 records give a bit_width of 20, leaving a 44-bit chunk; zero records count
  // as one.
  recnoBits_ = unsigned(std::bit_width(records > 0 ? records : 1u));
  recnoMask_ = (uint64_t(1) << recnoBits_) - 1;
  chunkBits_ = 64 - recnoBits_;
  chunkMask_ = chunkBits_ >= 64 ? ~uint64_t(0) : (uint64_t(1) << chunkBits_) - 1;
}

size_t KeyPacker::noteCharacters(std::string_view text, CharacterSet& set) const {
  size_t count = 0;
  collation_.forEachWeight(text, [&](uint16_t w) {
    set[w >> 6] |= uint64_t(1) << (w & 63);
    ++count;
  });
  return count;
}

void KeyPacker::setCharacters(const CharacterSet& set, size_t longestKey) {
  longestKey_ = longestKey;
  rank_.assign(kWeights, 0);
  uint32_t next = 0;
  for (size_t w = 0; w < kWeights; ++w)
    if (set[w >> 6] >> (w & 63) & 1) rank_[w] = uint16_t(++next);
  // As many characters as base^k fits in the chunk.
  charBase_ = uint64_t(next) + 1;
  charsPerChunk_ = 0;
  // Counts the largest k with base^k <= 2^chunkBits; 128-bit arithmetic keeps room*base from
  // overflowing. Example: base 41 with a 40-bit chunk fits 41^7 but not 41^8, so 7.
  for (unsigned __int128 room = 1;
       room * charBase_ <= (unsigned __int128)(1) << chunkBits_; room *= charBase_)
    ++charsPerChunk_;
}

uint64_t KeyPacker::characterChunk(std::string_view text, unsigned level) const {
  const size_t skip = size_t(level) * charsPerChunk_;
  size_t index = 0;
  unsigned slots = 0;
  uint64_t v = 0;
  collation_.forEachWeight(text, [&](uint16_t w) {
    // Level n skips the first n*charsPerChunk_ weights.
    if (index++ < skip || slots == charsPerChunk_) return;
    v = v * charBase_ + rank_[w];
    ++slots;
  });
  // Characters past the end of the key are rank 0 and sort first.
  for (; slots < charsPerChunk_; ++slots) v *= charBase_;
  return v;
}

uint64_t KeyPacker::chunk(const Expression& key, const RecordRef& record, unsigned level) const {
  uint64_t c = 0;
  switch (type_) {
    case ValueType::Character: c = characterChunk(key.text(record), level); break;
    case ValueType::Numeric: {
      const uint64_t bits = OrderedBits(key.number(record));
      if (level == 0) c = bits >> (64 - chunkBits_);
      else if (level == 1) c = (bits << chunkBits_) >> (64 - chunkBits_);
      break;
    }
    case ValueType::Date: c = level == 0 ? uint64_t(uint32_t(key.date(record))) : 0; break;
    case ValueType::Logical: c = level == 0 && key.logical(record) ? 1 : 0; break;
  }
  // Complementing within chunkMask_ reverses key order and leaves the record-number bits of
  // entry() untouched.
  return descending_ ? (~c & chunkMask_) : c;
}

bool KeyPacker::continues(uint64_t chunk, unsigned level) const {
  const uint64_t c = descending_ ? (~chunk & chunkMask_) : chunk;
  switch (type_) {
    // A zero last slot means the key ended in this chunk; otherwise it continues only while some
    // key is longer than the characters consumed so far.
    case ValueType::Character:
      // A key that ended inside the chunk has rank 0 in its last slot; no
      // key goes past the longest.
      return c % charBase_ != 0 &&
             (size_t(level) + 1) * charsPerChunk_ < longestKey_;
    case ValueType::Numeric: return level == 0 && chunkBits_ < 64;
    case ValueType::Date:
    case ValueType::Logical: return false;
  }
  return false;
}

std::string FullSortKey(const Expression& key, const RecordRef& record, const Collation& collation) {
  uint64_t bits = 0;
  int bytes = 8;
  switch (key.type()) {
    case ValueType::Character: return collation.key(key.text(record));
    case ValueType::Numeric: bits = OrderedBits(key.number(record)); break;
    case ValueType::Date: bits = uint32_t(key.date(record)); bytes = 4; break;
    case ValueType::Logical: bits = key.logical(record) ? 1 : 0; bytes = 1; break;
  }
  std::string out(size_t(bytes), '\0');
  // Big-endian, so memcmp order matches numeric order.
  for (int i = 0; i < bytes; ++i) out[size_t(i)] = char(uint8_t(bits >> (8 * (bytes - 1 - i))));
  return out;
}

}  // namespace xbase
