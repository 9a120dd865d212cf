// InsertIntoLeaf / RemoveFromLeaf (nsx_page.h): one entry of an .nsx leaf
// changed without decoding the page into strings.
//
// Leaf layout (nsx_page.h): +1 record-number bytes R, +2 entry count, +4
// bytes used; from +6 entries of [recno (R bytes)][size][dup][rest], each
// key stored against the key before it. An entry added before entry i (or
// entry i taken away) changes that entry and the stored form of the entry
// after it; the entries after those keep their bytes and move as one block.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "engine/base/byte_order.h"
#include "engine/index/nsx_page.h"

namespace xbase::index::nsx {

namespace {

constexpr uint8_t kRun = 0xFF;
constexpr size_t kMaxEntries = (kPageSize - kLeafHeaderSize) / 2;

// Every entry's place, size and record number, when the bytes hold
// together.
struct Leaf {
  size_t recnoBytes = 0, count = 0, used = 0;
  std::array<uint16_t, kMaxEntries> pos, size;
  std::array<uint32_t, kMaxEntries> recno;

  bool read(const uint8_t* p, const KeyFormat& format, std::string_view previous) {
    if (p[0] > (kNodeLeaf | kNodeRoot) || !(p[0] & kNodeLeaf)) return false;
    recnoBytes = p[1];
    count = Le16(p + 2);
    used = Le16(p + 4);
    if (recnoBytes < 1 || recnoBytes > 4 || used < kLeafHeaderSize || used > kPageSize || count > kMaxEntries)
      return false;
    if (format.keyLength == 0 || format.keyLength > kMaxKeyLength) return false;
    if (!previous.empty() && previous.size() != format.keyLength) return false;
    size_t at = kLeafHeaderSize;
    for (size_t j = 0; j < count; ++j) {
      if (at + recnoBytes + 1 > used) return false;
      uint32_t r = 0;
      for (size_t b = recnoBytes; b-- > 0;) r = (r << 8) | p[at + b];
      const size_t s = p[at + recnoBytes];
      if (s < recnoBytes + 1 || at + s > used) return false;
      pos[j] = static_cast<uint16_t>(at);
      size[j] = static_cast<uint16_t>(s);
      recno[j] = r;
      at += s;
    }
    return at == used;
  }

  // Rebuilds entry j's key into `key`, which holds the key before it
  // (`hasPrevious` false: there is none). False when the bytes are damaged.
  bool key(const uint8_t* p, size_t j, const KeyFormat& format, bool hasPrevious, char* key) const {
    const size_t n = format.keyLength;
    if (size[j] == recnoBytes + 1) return hasPrevious;
    const size_t dup = p[pos[j] + recnoBytes + 1];
    const uint8_t* rest = p + pos[j] + recnoBytes + 2;
    const size_t restLength = size[j] - recnoBytes - 2;
    if (dup > n || (!hasPrevious && dup > 0)) return false;
    if (restLength + dup == n) {
      std::memcpy(key + dup, rest, restLength);
      return true;
    }
    size_t out = dup;
    for (size_t k = 0; k < restLength;) {
      if (rest[k] != kRun) {
        if (out >= n) return false;
        key[out++] = static_cast<char>(rest[k++]);
      } else if (k + 1 < restLength && rest[k + 1] == 1) {
        if (out >= n) return false;
        key[out++] = static_cast<char>(kRun);
        k += 2;
      } else if (k + 2 < restLength && rest[k + 1] >= 2) {
        const size_t run = rest[k + 1];
        if (out + run > n) return false;
        std::memset(key + out, rest[k + 2], run);
        out += run;
        k += 3;
      } else {
        return false;
      }
    }
    std::memset(key + out, format.pad, n - out);
    return true;
  }
};

// Keys rebuilt one after the other, the last three kept. A key repeating
// the one before shares its slot instead of being copied, and a new key
// copies only the bytes it shares with the one before (runs of equal keys
// are common).
class Keys {
 public:
  Keys(std::string_view previous, size_t length) : length_(length), hasPrevious_(!previous.empty()) {
    if (hasPrevious_) std::memcpy(slots_[0].data(), previous.data(), length);
  }
  // Rebuilds entry j (the one after the last rebuilt).
  bool next(const uint8_t* p, const Leaf& leaf, size_t j, const KeyFormat& format) {
    const bool hasPrevious = j > 0 || hasPrevious_;
    const int before = at(j);  // the slot of the key before entry j
    if (leaf.size[j] == leaf.recnoBytes + 1) {
      if (!hasPrevious) return false;
      slot_[(j + 1) % 3] = before;
      return true;
    }
    // A slot holding neither of the two keys before this one.
    const int older = j > 0 ? at(j - 1) : -1;
    int free = 0;
    while (free == before || free == older) ++free;
    char* key = slots_[static_cast<size_t>(free)].data();
    const size_t dup = p[leaf.pos[j] + leaf.recnoBytes + 1];
    if (hasPrevious && dup <= length_) std::memcpy(key, slots_[static_cast<size_t>(before)].data(), dup);
    slot_[(j + 1) % 3] = free;
    return leaf.key(p, j, format, hasPrevious, key);
  }
  std::string_view of(size_t j) const { return view(at(j + 1)); }
  // The key before entry j ("" for the first entry of a page without one).
  std::string_view before(size_t j) const {
    return j == 0 && !hasPrevious_ ? std::string_view() : view(at(j));
  }

 private:
  // The slot holding the key at position `pos` of the sequence: position 0
  // is the key before the page, position j + 1 entry j.
  int at(size_t pos) const { return slot_[pos % 3]; }
  std::string_view view(int slot) const { return {slots_[static_cast<size_t>(slot)].data(), length_}; }

  size_t length_;
  bool hasPrevious_;
  std::array<int, 3> slot_{0, 0, 0};
  std::array<std::array<char, kMaxKeyLength>, 3> slots_;
};

// Compares the entries of a leaf, one after the other, with (key, recno).
// `match_` is the length of the prefix the entry before shares with the key:
// an entry sharing more than that with its predecessor is below the key as
// its predecessor was, one sharing less or as much is compared from its
// shared part on only (so a run of equal keys costs nothing).
class Comparer {
 public:
  Comparer(std::string_view key, uint32_t recno) : key_(key), recno_(recno) {}
  int next(const uint8_t* p, const Leaf& leaf, size_t j, std::string_view entryKey) {
    const bool repeat = leaf.size[j] == leaf.recnoBytes + 1;
    const size_t shared = repeat ? key_.size() : p[leaf.pos[j] + leaf.recnoBytes + 1];
    if (j > 0 && shared > match_) return -1;
    size_t at = j > 0 ? std::min(shared, match_) : 0;
    while (at < key_.size() && entryKey[at] == key_[at]) ++at;
    match_ = at;
    if (at < key_.size()) {
      return static_cast<uint8_t>(entryKey[at]) < static_cast<uint8_t>(key_[at]) ? -1 : 1;
    }
    const uint32_t recno = leaf.recno[j];
    return recno < recno_ ? -1 : recno > recno_ ? 1 : 0;
  }

 private:
  std::string_view key_;
  uint32_t recno_;
  size_t match_ = 0;
};

// The first entry not below (key, recno), with the keys up to it rebuilt in
// `keys`: its index (leaf.count when every entry is below) and whether it is
// that very entry. Nothing when an entry's bytes are damaged.
struct Place {
  size_t index;
  bool equal;
};
std::optional<Place> Seek(const uint8_t* page, const Leaf& leaf, std::string_view key, uint32_t recno,
                          const KeyFormat& format, Keys& keys) {
  Comparer compare(key, recno);
  for (size_t i = 0; i < leaf.count; ++i) {
    if (!keys.next(page, leaf, i, format)) return std::nullopt;
    const int c = compare.next(page, leaf, i, keys.of(i));
    if (c >= 0) return Place{i, c == 0};
  }
  return Place{leaf.count, false};
}

// Appends one entry in stored form to `out` at `at`; returns the new end.
size_t PutEntry(uint8_t* out, size_t at, uint32_t recno, size_t recnoBytes, std::string_view key,
                std::string_view previous, const KeyFormat& format) {
  for (size_t b = 0; b < recnoBytes; ++b) out[at + b] = static_cast<uint8_t>(recno >> (8 * b));
  const size_t tail = EncodeLeafEntryTail(key, previous, format, out + at + recnoBytes + 1);
  out[at + recnoBytes] = static_cast<uint8_t>(recnoBytes + 1 + tail);
  return at + recnoBytes + 1 + tail;
}

// Replaces the bytes [from, to) of the leaf's entries with `middle` (length
// `middleLength`), `countChange` entries more or fewer; false when the page
// would overflow.
bool Splice(uint8_t* page, const Leaf& leaf, size_t from, size_t to, const uint8_t* middle,
            size_t middleLength, int countChange) {
  const size_t used = leaf.used - (to - from) + middleLength;
  if (used > kPageSize) return false;
  std::memmove(page + from + middleLength, page + to, leaf.used - to);
  std::memcpy(page + from, middle, middleLength);
  if (used < leaf.used) std::memset(page + used, 0, leaf.used - used);
  PutLe16(page + 2, static_cast<uint16_t>(static_cast<int>(leaf.count) + countChange));
  PutLe16(page + 4, static_cast<uint16_t>(used));
  return true;
}

}  // namespace

std::optional<KeyEntry> FirstLeafEntry(const uint8_t* page, const KeyFormat& format, std::string_view previous) {
  Leaf leaf;
  if (!leaf.read(page, format, previous) || leaf.count == 0) return std::nullopt;
  Keys keys(previous, format.keyLength);
  if (!keys.next(page, leaf, 0, format)) return std::nullopt;
  return KeyEntry{std::string(keys.of(0)), leaf.recno[0]};
}

bool InsertIntoLeaf(uint8_t* page, std::string_view key, uint32_t recno, std::string_view previous,
                    const KeyFormat& format) {
  Leaf leaf;
  if (key.size() != format.keyLength || !leaf.read(page, format, previous)) return false;
  uint32_t highest = recno;
  for (size_t j = 0; j < leaf.count; ++j) highest = std::max(highest, leaf.recno[j]);
  if (RecnoBytesFor(highest) != leaf.recnoBytes) return false;
  Keys keys(previous, format.keyLength);
  const std::optional<Place> place = Seek(page, leaf, key, recno, format, keys);
  if (!place || place->equal) return false;
  const size_t i = place->index;
  // The new entry, then entry i stored against it.
  std::array<uint8_t, 2 * (4 + 1 + kLeafTailRoom)> middle;
  size_t length = PutEntry(middle.data(), 0, recno, leaf.recnoBytes, key, keys.before(i), format);
  size_t from = i < leaf.count ? leaf.pos[i] : leaf.used, to = from;
  if (i < leaf.count) {
    length = PutEntry(middle.data(), length, leaf.recno[i], leaf.recnoBytes, keys.of(i), key, format);
    to = from + leaf.size[i];
  }
  return Splice(page, leaf, from, to, middle.data(), length, 1);
}

bool RemoveFromLeaf(uint8_t* page, std::string_view key, uint32_t recno, std::string_view previous,
                    const KeyFormat& format, bool root) {
  Leaf leaf;
  if (key.size() != format.keyLength || !leaf.read(page, format, previous)) return false;
  Keys keys(previous, format.keyLength);
  const std::optional<Place> place = Seek(page, leaf, key, recno, format, keys);
  if (!place || !place->equal) return false;
  const size_t i = place->index;
  uint32_t highest = 0;
  for (size_t j = 0; j < leaf.count; ++j) {
    if (j != i) highest = std::max(highest, leaf.recno[j]);
  }
  if (RecnoBytesFor(highest) != leaf.recnoBytes) return false;
  // Entry i + 1 stored against the key before entry i.
  std::array<uint8_t, 4 + 1 + kLeafTailRoom> middle;
  size_t length = 0;
  const size_t from = leaf.pos[i];
  size_t to = from + leaf.size[i];
  if (i + 1 < leaf.count) {
    if (!keys.next(page, leaf, i + 1, format)) return false;
    length = PutEntry(middle.data(), 0, leaf.recno[i + 1], leaf.recnoBytes, keys.of(i + 1), keys.before(i),
                      format);
    to = leaf.pos[i + 1] + leaf.size[i + 1];
  }
  const size_t used = leaf.used - (to - from) + length;
  if (!root && used < kPageSize / 2) return false;
  return Splice(page, leaf, from, to, middle.data(), length, -1);
}

}  // namespace xbase::index::nsx
