// Page codec of nsx_page.h (byte layout described there).
#include "engine/index/nsx_page.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"

namespace xbase::index::nsx {

namespace {

// Marks a run in the coded rest; a literal FF is written as FF 01, so no FF byte stands for
// itself.
constexpr uint8_t kRun = 0xFF;
// A run's count must fit in one byte, so a run of 300 equal bytes is written as FF FF b followed
// by FF 2D b.
constexpr size_t kMaxRun = 255;
// FF n b takes 3 bytes, so shorter runs of an ordinary byte are copied as they are; runs of 4 or
// more get shorter.
constexpr size_t kShortestRun = 4;
// Room for dup and the longest run-length coding of a key (every byte FF).
constexpr size_t kTailRoom = kLeafTailRoom;

// Every decoding check fails through here as a Corruption error, with the page named by `where`
// before the message.
[[noreturn]] void Bad(const std::string& where, const std::string& fault) {
  throw Error(ErrorKind::Corruption, where + ": " + fault);
}

// Writes the coding of `bytes` into `out` and returns its length; `out` must have room for the
// longest coding. Example: "AAAAAB" becomes FF 05 41 42, and "xxx" stays xxx.
size_t RunLengthEncode(std::string_view bytes, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    size_t j = i;
    while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) == b && j - i < kMaxRun) ++j;
    const size_t run = j - i;
    // A single FF gets the two-byte form that DecodeLeaf reads as one literal FF.
    if (b == kRun && run == 1) {
      out[n++] = kRun;
      out[n++] = 1;
    } else if (b == kRun || run >= kShortestRun) {
      out[n++] = kRun;
      out[n++] = static_cast<uint8_t>(run);
      out[n++] = b;
    } else {
      for (size_t k = 0; k < run; ++k) out[n++] = b;
    }
    i = j;
  }
  return n;
}

// Writes dup and rest of `key` into `out` (kTailRoom bytes); returns how many,
// 0 when the key repeats `previous`.
size_t EncodeKeyTail(std::string_view key, std::string_view previous, const KeyFormat& format,
                     uint8_t* out) {
  const size_t n = format.keyLength;
  // The equal-key case returns before any dup byte is written, so the caller stores only record
  // number and size. With no previous key, equal keys are stored in full.
  if (!previous.empty() && key == previous) return 0;
  size_t dup = 0;
  if (!previous.empty()) {
    while (dup < n && key[dup] == previous[dup]) ++dup;
  }
  size_t end = n;
  while (end > dup && key[end - 1] == format.pad) --end;
  // With no previous key, dup is 0. Example: keyLength 10, key "AB" plus 8 spaces, no previous
  // key: dup 0, rest 41 42, 3 bytes returned.
  out[0] = static_cast<uint8_t>(dup);
  // Trailing pad bytes are dropped only after the shared prefix, so end never falls below dup.
  size_t rest = RunLengthEncode(key.substr(dup, end - dup), out + 1);
  // A rest as long as the key's remainder would read as raw bytes: store it raw.
  if (rest >= n - dup) {
    // The decoder sees the raw form by restLength + dup == keyLength, so a coding of exactly that
    // length has to be replaced by the raw bytes. This also caps the tail at 1 + keyLength - dup
    // bytes.
    std::memcpy(out + 1, key.data() + dup, n - dup);
    rest = n - dup;
  }
  return 1 + rest;
}

// Keeps every entry within the one-byte size field and within kTailRoom.
void CheckFormat(const KeyFormat& format) {
  if (format.keyLength == 0 || format.keyLength > kMaxKeyLength)
    throw Error(ErrorKind::InvalidArgument,
                "NSX key length " + std::to_string(format.keyLength) + " is outside 1.." +
                    std::to_string(kMaxKeyLength));
}

Node DecodeLeaf(const uint8_t* p, const KeyFormat& format, std::string_view previous,
                const std::string& where) {
  const size_t n = format.keyLength;
  // This width applies to every entry of the page. Its range is checked before any entry is read.
  const uint8_t recnoBytes = p[1];
  const size_t count = Le16(p + 2);
  const size_t used = Le16(p + 4);
  if (recnoBytes < 1 || recnoBytes > 4) Bad(where, "leaf record-number size " + std::to_string(recnoBytes));
  if (used < kLeafHeaderSize || used > kPageSize) Bad(where, "leaf claims " + std::to_string(used) + " bytes");
  if (!previous.empty() && previous.size() != n) Bad(where, "key before the page has the wrong length");
  // Each entry takes at least recnoBytes + 1 bytes. This limits count before the reserve below, so
  // a damaged count cannot ask for a huge vector.
  if (count * (recnoBytes + 1u) > used - kLeafHeaderSize)
    Bad(where, std::to_string(count) + " entries cannot fit " + std::to_string(used) + " bytes");
  Node node;
  node.leaf = true;
  node.entries.reserve(count);  // no reallocation: `prev` views the last entry's key
  std::string_view prev = previous;
  size_t pos = kLeafHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    if (pos + recnoBytes + 1 > used) Bad(where, "entry " + std::to_string(i) + " runs past the used bytes");
    uint32_t recno = 0;
    // Record numbers are little-endian, so the bytes are read from the highest down.
    for (int b = recnoBytes - 1; b >= 0; --b) recno = (recno << 8) | p[pos + b];
    const size_t size = p[pos + recnoBytes];
    if (size < recnoBytes + 1u || pos + size > used)
      Bad(where, "entry " + std::to_string(i) + " has size " + std::to_string(size));
    KeyEntry entry;
    entry.recno = recno;
    // Size recnoBytes + 1 means no dup byte and no rest: the key repeats the one before.
    if (size == recnoBytes + 1u) {
      if (prev.empty()) Bad(where, "entry " + std::to_string(i) + " repeats a key that is not there");
      entry.key = prev;
    } else {
      const size_t dup = p[pos + recnoBytes + 1];
      const uint8_t* rest = p + pos + recnoBytes + 2;
      const size_t restLength = size - recnoBytes - 2;
      if (dup > prev.size() || dup > n)
        Bad(where, "entry " + std::to_string(i) + " shares more bytes than the previous key has");
      entry.key.reserve(n);
      entry.key.assign(prev.substr(0, dup));
      // This is the same test the encoder uses to choose the raw form.
      if (restLength + dup == n) {
        entry.key.append(reinterpret_cast<const char*>(rest), restLength);
      } else {
        // Reads FF 01 as one FF and FF n b as n copies of b. An FF whose count byte or value byte
        // is missing, or FF 00, is corruption. The length check after each step stops a run from
        // writing past keyLength.
        for (size_t k = 0; k < restLength;) {
          if (rest[k] != kRun) {
            entry.key.push_back(static_cast<char>(rest[k++]));
          } else if (k + 1 < restLength && rest[k + 1] == 1) {
            entry.key.push_back(static_cast<char>(kRun));
            k += 2;
          } else if (k + 2 < restLength && rest[k + 1] >= 2) {
            entry.key.append(rest[k + 1], static_cast<char>(rest[k + 2]));
            k += 3;
          } else {
            Bad(where, "entry " + std::to_string(i) + " has a broken run");
          }
          if (entry.key.size() > n) Bad(where, "entry " + std::to_string(i) + " is longer than the key");
        }
        // Puts back the pad bytes the encoder dropped. Example: "AB" in a 10-byte key gets 8 pads.
        entry.key.append(n - entry.key.size(), format.pad);
      }
    }
    node.entries.push_back(std::move(entry));
    prev = node.entries.back().key;
    pos += size;
  }
  return node;
}

Node DecodeBranch(const uint8_t* p, const KeyFormat& format, const std::string& where) {
  const size_t n = format.keyLength;
  const size_t count = Le16(p + 2);
  if (count == 0) Bad(where, "branch page without entries");
  // With count bounded like this, every entry lies inside the page. Example: keyLength 10 gives at
  // most 56 entries, ending at 8 + 56*18 = 1016.
  if (count > MaxBranchEntries(format))
    Bad(where, "branch page claims " + std::to_string(count) + " entries");
  Node node;
  node.leaf = false;
  node.entries.resize(count);
  node.children.reserve(count + 1);
  // The lower page comes first. Children follow in entry order, so there is always one more child
  // than entries.
  node.children.push_back(Le32(p + 4));
  const uint8_t* e = p + kBranchHeaderSize;
  for (size_t i = 0; i < count; ++i, e += 8 + n) {
    node.children.push_back(Le32(e));
    node.entries[i].recno = Le32(e + 4);
    node.entries[i].key.assign(reinterpret_cast<const char*>(e + 8), n);
  }
  return node;
}

}  // namespace

Node DecodePage(const uint8_t* page, const KeyFormat& format, std::string_view previous,
                const std::string& where) {
  CheckFormat(format);
  // Only kinds 0 to 3 are accepted. The leaf bit picks the decoder; the root bit plays no part in
  // decoding.
  if (page[0] > (kNodeLeaf | kNodeRoot)) Bad(where, "unknown page kind " + std::to_string(page[0]));
  return (page[0] & kNodeLeaf) ? DecodeLeaf(page, format, previous, where)
                               : DecodeBranch(page, format, where);
}

// Never returns 1, so a record-number field is at least 2 bytes. Example: 70000 needs 3.
uint8_t RecnoBytesFor(uint32_t maxRecno) {
  if (maxRecno <= 0xFFFFu) return 2;
  if (maxRecno <= 0xFFFFFFu) return 3;
  return 4;
}

size_t EncodeLeafEntryTail(std::string_view key, std::string_view previous, const KeyFormat& format,
                           uint8_t* out) {
  return EncodeKeyTail(key, previous, format, out);
}

// The leading 1 is the size byte, which EncodeKeyTail does not write. A repeated key therefore
// costs 1.
size_t LeafEntryTailSize(std::string_view key, std::string_view previous, const KeyFormat& format) {
  uint8_t tail[kTailRoom];
  return 1 + EncodeKeyTail(key, previous, format, tail);
}

void LeafSizer::add(const KeyEntry& entry) {
  // Each tail is sized against the key added before it, so entries must be added in page order.
  tails_ += LeafEntryTailSize(entry.key, previous_, format_);
  maxRecno_ = std::max(maxRecno_, entry.recno);
  ++count_;
  previous_ = entry.key;
}

// The widest record number sets the width for all entries. Example: 100 entries whose largest
// record is 70000 need 300 bytes of record numbers.
size_t LeafSizer::size() const { return kLeafHeaderSize + tails_ + count_ * RecnoBytesFor(maxRecno_); }

size_t LeafSize(const std::vector<KeyEntry>& entries, std::string_view previous,
                const KeyFormat& format) {
  LeafSizer sizer(previous, format);
  for (const KeyEntry& e : entries) sizer.add(e);
  return sizer.size();
}

// Each branch entry is a child page, a record number and the full key: 8 + keyLength bytes after
// the 8-byte header.
size_t MaxBranchEntries(const KeyFormat& format) {
  return (kPageSize - kBranchHeaderSize) / (8 + format.keyLength);
}

void EncodePage(const Node& node, bool root, std::string_view previous, const KeyFormat& format,
                uint8_t* page) {
  CheckFormat(format);
  const size_t n = format.keyLength;
  // Zeroes the whole page, which leaves the bytes past the data as 00 the way the layout requires.
  std::memset(page, 0, kPageSize);
  page[0] = static_cast<uint8_t>((node.leaf ? kNodeLeaf : 0) | (root ? kNodeRoot : 0));
  PutLe16(page + 2, static_cast<uint16_t>(node.entries.size()));
  if (!node.leaf) {
    if (node.entries.size() > MaxBranchEntries(format) || node.children.size() != node.entries.size() + 1)
      throw Error(ErrorKind::InvalidArgument, "NSX branch page overfilled");
    // Branch entries always use a 4-byte record number, whatever the values.
    page[1] = 4;
    PutLe32(page + 4, node.children[0]);
    uint8_t* e = page + kBranchHeaderSize;
    for (size_t i = 0; i < node.entries.size(); ++i, e += 8 + n) {
      PutLe32(e, node.children[i + 1]);
      PutLe32(e + 4, node.entries[i].recno);
      std::memcpy(e + 8, node.entries[i].key.data(), n);
    }
    return;
  }
  uint32_t maxRecno = 0;
  for (const KeyEntry& e : node.entries) maxRecno = std::max(maxRecno, e.recno);
  // The width is fixed before any entry is written, because every entry of the page shares it.
  const uint8_t recnoBytes = RecnoBytesFor(maxRecno);
  page[1] = recnoBytes;
  size_t pos = kLeafHeaderSize;
  uint8_t tail[kTailRoom];
  for (const KeyEntry& e : node.entries) {
    if (e.key.size() != n) throw Error(ErrorKind::InvalidArgument, "NSX key of the wrong length");
    const size_t tailSize = EncodeKeyTail(e.key, previous, format, tail);
    // At most 4 + 1 + 1 + kMaxKeyLength = 255 bytes, so the size fits its byte.
    const size_t size = recnoBytes + 1 + tailSize;
    if (pos + size > kPageSize) throw Error(ErrorKind::InvalidArgument, "NSX leaf page overfilled");
    for (int b = 0; b < recnoBytes; ++b) page[pos + b] = static_cast<uint8_t>(e.recno >> (8 * b));
    page[pos + recnoBytes] = static_cast<uint8_t>(size);
    std::memcpy(page + pos + recnoBytes + 1, tail, tailSize);
    pos += size;
    previous = e.key;
  }
  // The used count includes the 6-byte header, since pos started at kLeafHeaderSize.
  PutLe16(page + 4, static_cast<uint16_t>(pos));
}

}  // namespace xbase::index::nsx
