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

// A leaf page's header, when it reads as one.
struct Leaf {
  size_t recnoBytes = 0, count = 0, used = 0;

  bool read(const uint8_t* p, const KeyFormat& format, std::string_view previous) {
    if (p[0] > (kNodeLeaf | kNodeRoot) || !(p[0] & kNodeLeaf)) return false;
    recnoBytes = p[1];
    count = Le16(p + 2);
    used = Le16(p + 4);
    if (recnoBytes < 1 || recnoBytes > 4 || used < kLeafHeaderSize || used > kPageSize || count > kMaxEntries)
      return false;
    if (format.keyLength == 0 || format.keyLength > kMaxKeyLength) return false;
    return previous.empty() || previous.size() == format.keyLength;
  }
};

// One entry's place, size and record number.
struct Slot {
  size_t pos = 0, size = 0;
  uint32_t recno = 0;
};

// The record number of `r` bytes at `p`.
uint32_t ReadRecno(const uint8_t* p, size_t r) {
  switch (r) {
    case 1: return p[0];
    case 2: return Le16(p);
    case 3: return Le16(p) | uint32_t{p[2]} << 16;
    default: return Le32(p);
  }
}

// The entry at byte `at` of the leaf; false when it runs past the used
// bytes.
bool ReadSlot(const uint8_t* p, const Leaf& leaf, size_t at, Slot& slot) {
  const size_t r = leaf.recnoBytes;
  if (at + r + 1 > leaf.used) return false;
  const uint32_t recno = ReadRecno(p + at, r);
  const size_t size = p[at + r];
  if (size < r + 1 || at + size > leaf.used) return false;
  slot = Slot{at, size, recno};
  return true;
}

// Walks entries [j, count) from byte `at` without reading their keys:
// each must fit the used bytes, and together fill them exactly. Entry j's
// slot goes to `first` (when there is one).
bool CheckRest(const uint8_t* p, const Leaf& leaf, size_t j, size_t at, Slot& first) {
  if (j < leaf.count) {
    if (!ReadSlot(p, leaf, at, first)) return false;
    at += first.size;
    ++j;
  }
  // Only the sizes: an entry running past the used bytes leaves the walk
  // past them at the end.
  const size_t r = leaf.recnoBytes;
  for (; j < leaf.count; ++j) {
    if (at + r >= leaf.used) return false;
    const size_t size = p[at + r];
    if (size < r + 1) return false;
    at += size;
  }
  return at == leaf.used;
}

// Whether an entry of the (checked) leaf other than the one at byte
// `except` has a record number that needs all the leaf's record-number
// bytes (3 or more: its top byte is not 0).
bool HasWideEntry(const uint8_t* p, const Leaf& leaf, size_t except) {
  const size_t r = leaf.recnoBytes;
  size_t at = kLeafHeaderSize;
  for (size_t j = 0; j < leaf.count; ++j) {
    if (at != except && p[at + r - 1] != 0) return true;
    at += p[at + r];
  }
  return false;
}

// Whether the leaf's record-number width (RecnoBytesFor of its highest
// record number, as the encoder chooses it) stays what it is with `added`
// among the entries, or with the entry at byte `removed` taken away. Record
// numbers read from R bytes need at most R, so only a narrower one needs a
// look at the others.
bool WidthStaysWith(const uint8_t* p, const Leaf& leaf, uint32_t added) {
  const size_t r = leaf.recnoBytes, width = RecnoBytesFor(added);
  if (r < 2 || width > r) return false;
  return width == r || HasWideEntry(p, leaf, 0);
}
bool WidthStaysWithout(const uint8_t* p, const Leaf& leaf, size_t removed) {
  const size_t r = leaf.recnoBytes;
  if (r < 2) return false;
  return r == 2 || HasWideEntry(p, leaf, removed);
}

// The keys of a leaf's entries read one after the other in one buffer
// holding the last key accepted (at first the key before the page). An
// entry is read as the bytes it shares with that key and its own decoded
// bytes (`tail_`, before the trailing pad), so that reading it costs only
// its stored bytes; accept() then writes those into the buffer, and only
// the pad bytes the previous key had past the new one's end are cleared.
class Run {
 public:
  Run(std::string_view previous, const KeyFormat& format)
      : n_(format.keyLength), pad_(format.pad), hasPrevious_(!previous.empty()) {
    if (hasPrevious_) {
      std::memcpy(key_.data(), previous.data(), n_);
    } else {
      std::memset(key_.data(), pad_, n_);
    }
    end_ = n_;
  }

  // Reads entry j (the one after the last accepted; `slot` its place in
  // `p`). False when its bytes are damaged.
  bool read(const uint8_t* p, const Leaf& leaf, const Slot& slot, size_t j) {
    const bool hasPrevious = j > 0 || hasPrevious_;
    const size_t r = leaf.recnoBytes;
    if (slot.size == r + 1) {
      repeat_ = true;
      return hasPrevious;
    }
    repeat_ = false;
    dup_ = p[slot.pos + r + 1];
    const uint8_t* rest = p + slot.pos + r + 2;
    const size_t restLength = slot.size - r - 2;
    if (dup_ > n_ || (!hasPrevious && dup_ > 0)) return false;
    if (restLength + dup_ == n_) {
      std::memcpy(tail_.data(), rest, restLength);
      tailLength_ = restLength;
      return true;
    }
    const size_t room = n_ - dup_;
    size_t out = 0;
    for (size_t k = 0; k < restLength;) {
      if (rest[k] != kRun) {
        if (out >= room) return false;
        tail_[out++] = static_cast<char>(rest[k++]);
      } else if (k + 1 < restLength && rest[k + 1] == 1) {
        if (out >= room) return false;
        tail_[out++] = static_cast<char>(kRun);
        k += 2;
      } else if (k + 2 < restLength && rest[k + 1] >= 2) {
        const size_t run = rest[k + 1];
        if (out + run > room) return false;
        std::memset(tail_.data() + out, rest[k + 2], run);
        out += run;
        k += 3;
      } else {
        return false;
      }
    }
    tailLength_ = out;
    return true;
  }

  // Leading bytes the entry read shares with the last key.
  size_t shared() const { return repeat_ ? n_ : dup_; }
  // Byte `i` of the entry read.
  char at(size_t i) const {
    if (repeat_ || i < dup_) return key_[i];
    return i - dup_ < tailLength_ ? tail_[i - dup_] : pad_;
  }
  // The entry read becomes the last key.
  void accept() {
    if (repeat_) return;
    std::memcpy(key_.data() + dup_, tail_.data(), tailLength_);
    const size_t end = dup_ + tailLength_;
    if (end < end_) std::memset(key_.data() + end, pad_, end_ - end);
    end_ = end;
  }
  // The entry read, whole, into `out` (keyLength bytes).
  std::string_view build(char* out) const {
    if (repeat_) {
      std::memcpy(out, key_.data(), n_);
    } else {
      std::memcpy(out, key_.data(), dup_);
      std::memcpy(out + dup_, tail_.data(), tailLength_);
      std::memset(out + dup_ + tailLength_, pad_, n_ - dup_ - tailLength_);
    }
    return {out, n_};
  }
  // The last key accepted: the key before entry j when j entries were
  // accepted ("" for the first entry of a page without one).
  std::string_view last(size_t j) const {
    return j == 0 && !hasPrevious_ ? std::string_view() : std::string_view(key_.data(), n_);
  }

 private:
  size_t n_;
  char pad_;
  bool hasPrevious_;
  std::array<char, kMaxKeyLength> key_;
  size_t end_;  // key_ holds pad bytes from here on
  bool repeat_ = false;
  size_t dup_ = 0, tailLength_ = 0;
  std::array<char, kMaxKeyLength> tail_;
};

// Compares the entries of a leaf, one after the other, with (key, recno).
// `match_` is the length of the prefix the entry before shares with the key:
// an entry sharing more than that with its predecessor is below the key as
// its predecessor was, one sharing less or as much is compared from its
// shared part on only (so a run of equal keys costs nothing).
class Comparer {
 public:
  Comparer(std::string_view key, uint32_t recno) : key_(key), recno_(recno) {}
  int next(const Run& run, size_t j, uint32_t recno) {
    const size_t shared = run.shared();
    if (j > 0 && shared > match_) return -1;
    size_t at = j > 0 ? std::min(shared, match_) : 0;
    while (at < key_.size() && run.at(at) == key_[at]) ++at;
    match_ = at;
    if (at < key_.size()) {
      return static_cast<uint8_t>(run.at(at)) < static_cast<uint8_t>(key_[at]) ? -1 : 1;
    }
    return recno < recno_ ? -1 : recno > recno_ ? 1 : 0;
  }
  // After next() found an entry below: whether its key is (not only its
  // record number).
  bool keyBelow() const { return match_ < key_.size(); }

 private:
  std::string_view key_;
  uint32_t recno_;
  size_t match_ = 0;
};

// Where (key, recno) stands in a leaf: the first entry not below it
// (`index`, leaf.count when every entry is below), whether it is that very
// entry, and the slots of that entry and the one after. One walk over the
// entries, which also checks them all as CheckRest does; `run` is left with
// the entries before `index` accepted and that entry read.
struct Place {
  size_t index = 0;
  bool equal = false;
  Slot at, next;
};
bool Locate(const uint8_t* page, const Leaf& leaf, std::string_view key, uint32_t recno, Run& run,
            Place& place) {
  Comparer compare(key, recno);
  const size_t r = leaf.recnoBytes;
  size_t pos = kLeafHeaderSize;
  // How the last entry read is below (key, recno): by its key, or by its
  // record number under the same key.
  enum class Below { No, Key, Recno } below = Below::No;
  place.index = leaf.count;
  for (size_t i = 0; i < leaf.count; ++i) {
    // A repeat of the last key is below (key, recno) when that key is, or
    // when it is `key` and the record number is lower: passed over without
    // reading it further (its key is the one `run` holds already).
    if (below != Below::No && pos + r < leaf.used && page[pos + r] == r + 1 &&
        (below == Below::Key || ReadRecno(page + pos, r) < recno)) {
      pos += r + 1;
      continue;
    }
    Slot& slot = place.at;
    if (!ReadSlot(page, leaf, pos, slot) || !run.read(page, leaf, slot, i)) return false;
    pos += slot.size;
    const int c = compare.next(run, i, slot.recno);
    if (c >= 0) {
      place.index = i;
      place.equal = c == 0;
      return CheckRest(page, leaf, i + 1, pos, place.next);
    }
    below = compare.keyBelow() ? Below::Key : Below::Recno;
    run.accept();
  }
  return pos == leaf.used;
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
  Slot first;
  if (!leaf.read(page, format, previous) || leaf.count == 0 || !CheckRest(page, leaf, 0, kLeafHeaderSize, first))
    return std::nullopt;
  Run run(previous, format);
  if (!run.read(page, leaf, first, 0)) return std::nullopt;
  std::array<char, kMaxKeyLength> key;
  return KeyEntry{std::string(run.build(key.data())), first.recno};
}

bool InsertIntoLeaf(uint8_t* page, std::string_view key, uint32_t recno, std::string_view previous,
                    const KeyFormat& format) {
  Leaf leaf;
  if (key.size() != format.keyLength || !leaf.read(page, format, previous)) return false;
  Run run(previous, format);
  Place place;
  if (!Locate(page, leaf, key, recno, run, place) || place.equal) return false;
  if (!WidthStaysWith(page, leaf, recno)) return false;
  const size_t i = place.index;
  // The new entry, then entry i stored against it.
  std::array<uint8_t, 2 * (4 + 1 + kLeafTailRoom)> middle;
  size_t length = PutEntry(middle.data(), 0, recno, leaf.recnoBytes, key, run.last(i), format);
  size_t from = i < leaf.count ? place.at.pos : leaf.used, to = from;
  if (i < leaf.count) {
    std::array<char, kMaxKeyLength> entry;
    length = PutEntry(middle.data(), length, place.at.recno, leaf.recnoBytes, run.build(entry.data()), key, format);
    to = from + place.at.size;
  }
  return Splice(page, leaf, from, to, middle.data(), length, 1);
}

bool RemoveFromLeaf(uint8_t* page, std::string_view key, uint32_t recno, std::string_view previous,
                    const KeyFormat& format, bool root) {
  Leaf leaf;
  if (key.size() != format.keyLength || !leaf.read(page, format, previous)) return false;
  Run run(previous, format);
  Place place;
  if (!Locate(page, leaf, key, recno, run, place) || !place.equal) return false;
  const size_t i = place.index;
  if (!WidthStaysWithout(page, leaf, place.at.pos)) return false;
  // Entry i + 1 stored against the key before entry i.
  std::array<uint8_t, 4 + 1 + kLeafTailRoom> middle;
  size_t length = 0;
  const size_t from = place.at.pos;
  size_t to = from + place.at.size;
  if (i + 1 < leaf.count) {
    std::array<char, kMaxKeyLength> before, next;
    const std::string_view beforeKey = run.last(i);
    // (An empty key may have no bytes behind it at all.)
    if (!beforeKey.empty()) std::memcpy(before.data(), beforeKey.data(), beforeKey.size());
    run.accept();
    if (!run.read(page, leaf, place.next, i + 1)) return false;
    length = PutEntry(middle.data(), 0, place.next.recno, leaf.recnoBytes, run.build(next.data()),
                      std::string_view(before.data(), beforeKey.size()), format);
    to = place.next.pos + place.next.size;
  }
  const size_t used = leaf.used - (to - from) + length;
  if (!root && used < kPageSize / 2) return false;
  return Splice(page, leaf, from, to, middle.data(), length, -1);
}

}  // namespace xbase::index::nsx
