// Sort keys packed into 64-bit words, so that millions of records sort in
// 8 bytes each.
//
// A sort entry is one unsigned 64-bit word: a chunk of the record's key in
// the high `chunkBits` bits, the record number in the low `recnoBits` bits
// (just enough for the largest record number). Plain unsigned order of the
// words is key order with the record number breaking ties: the sort is
// stable for free. Keys longer than one chunk are cut into levels: level 0
// is what the entries hold first; records whose level-0 chunks are equal and
// whose keys may go on are ordered by level 1, computed again from the
// record, and so on (refinement).
//
// Chunks by key type:
//   character  each character is its rank among the characters the keys use
//              (ordered by collation weight, engine/sort/collation.h; rank 0 is
//              the end of the key), the characters of a chunk the digits of
//              one number in base (characters in use + 1): keys of 40
//              distinct characters pack 7 characters in a 40-bit chunk.
//              Trailing blanks do not count. The ranks need every key's
//              characters first (noteCharacters).
//   numeric    the double's ordered bits (-0 is 0): level 0 the high bits,
//              level 1 the rest.
//   date       the day number (0, the empty date, first), one level.
//   logical    0 for F, 1 for T, one level.
// Descending keys store each chunk complemented; record numbers stay
// ascending, so equal keys keep record order either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expression.h"

namespace xbase {

class Collation;

// The characters the keys of a table use: one bit per collation weight.
using CharacterSet = std::vector<uint64_t>;
CharacterSet EmptyCharacterSet();
void MergeCharacters(CharacterSet& into, const CharacterSet& from);

class KeyPacker {
 public:
  // `records`: the largest record number an entry will hold (at least 1).
  KeyPacker(ValueType type, const Collation& collation, bool descending, uint32_t records);

  ValueType type() const { return type_; }

  // Character keys: adds the characters of `text` to `set` and gives their
  // number; then, once every key was seen, setCharacters with the union and
  // the most characters of one key, before chunk() is used.
  size_t noteCharacters(std::string_view text, CharacterSet& set) const;
  void setCharacters(const CharacterSet& set, size_t longestKey);

  // Chunk `level` of `key` evaluated on `record` (complemented when
  // descending). `key` must be of type(). Reads the record, so it is safe
  // from several threads with one `key` per thread.
  uint64_t chunk(const Expression& key, const RecordRef& record, unsigned level) const;
  // Whether keys whose chunk `level` is `chunk` may still differ at a later
  // level (when not, entries with equal chunks are equal keys).
  bool continues(uint64_t chunk, unsigned level) const;

  uint64_t entry(uint64_t chunk, uint32_t recno) const { return (chunk << recnoBits_) | recno; }
  uint64_t chunkOf(uint64_t entry) const { return entry >> recnoBits_; }
  uint32_t recnoOf(uint64_t entry) const { return uint32_t(entry & recnoMask_); }

 private:
  uint64_t characterChunk(std::string_view text, unsigned level) const;

  ValueType type_;
  const Collation& collation_;
  bool descending_;
  unsigned recnoBits_;
  uint64_t recnoMask_;
  unsigned chunkBits_;
  uint64_t chunkMask_;
  // Character keys.
  std::vector<uint16_t> rank_;  // by weight: 1.. in weight order, 0 unused
  uint64_t charBase_ = 2;  // characters in use + 1
  unsigned charsPerChunk_ = 1;
  size_t longestKey_ = 0;  // characters
};

// The whole key of `record` as bytes that compare (memcmp, shorter first) in
// ascending key order: the collation key for character keys, big-endian
// ordered bits for the others. For keeping an order up to date one record
// at a time, where no packing pays.
std::string FullSortKey(const Expression& key, const RecordRef& record, const Collation& collation);

}  // namespace xbase
