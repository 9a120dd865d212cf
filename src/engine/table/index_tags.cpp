/*
 * Reads the tag names of a structural index without opening the tags themselves. For CDX,
 * ReadCdxTagNames goes down the tag directory's tree by first children to its leftmost leaf. It
 * then follows right-sibling links through the leaves, expands each compressed key into a name,
 * and orders the names by the record number stored with them. For NSX, ReadNsxTagNames reads the
 * table of names near the start of the file. Counts, sizes and page offsets taken from the file
 * are checked before use, and a bad one throws Error(Corruption) naming the file.
 */
#include "engine/base/byte_order.h"
#include "engine/table/index_tags.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "engine/base/error.h"
#include "engine/base/platform_file.h"

namespace xbase {

namespace {


// The name is cut at the first NUL and then trailing blanks are dropped, so "NAME\0\0" and "NAME
// " both give "NAME".
std::string CleanName(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

constexpr uint32_t kPage = 512;
constexpr uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

std::vector<std::string> ReadCdxTagNames(const std::string& path) {
  PlatformFile f;
  f.open(path, false, OpenLock::None);
  const uint8_t* data = f.data();
  const uint64_t size = f.mappedSize();
  auto bad = [&](const std::string& fault) -> Error {
    return Error(ErrorKind::Corruption, path + " is not a valid compound index: " + fault);
  };
  // The directory header alone takes 1024 bytes.
  if (size < 1024) throw bad("shorter than its header");
  const uint16_t keyLength = Le16(data + 12);
  if (keyLength == 0 || keyLength > 240) throw bad("tag directory key length " + std::to_string(keyLength));
  // A page must start on a 512-byte boundary and lie wholly inside the file.
  auto page = [&](uint64_t offset) -> const uint8_t* {
    if (offset + kPage > size || offset % kPage != 0)
      throw bad("page offset " + std::to_string(offset) + " is outside the file");
    return data + offset;
  };

  // Descend by first children to the leftmost leaf.
  uint64_t offset = Le32(data);
  // Visited offsets are kept so that a chain pointing back at a page ends with a fault instead of
  // looping forever.
  std::set<uint64_t> seen;
  for (;;) {
    const uint8_t* p = page(offset);
    if (!seen.insert(offset).second) throw bad("the tag directory loops");
    if (Le16(p) & 0x02) break;
    if (Le16(p + 2) == 0) throw bad("empty interior page");
    if (12u + keyLength + 8u > kPage) throw bad("interior entry larger than a page");
    // An interior entry is the key, then a 4-byte record number, then the child page, both numbers
    // big-endian. With key length 10 the child is read at +26.
    offset = Be32(p + 12 + keyLength + 4);
  }

  std::vector<std::pair<uint32_t, std::string>> tags;
  seen.clear();
  while (offset != kNone) {
    if (!seen.insert(offset).second) throw bad("the tag directory's leaves loop");
    const uint8_t* p = page(offset);
    if (!(Le16(p) & 0x02)) throw bad("a sibling of a leaf is not a leaf");
    const uint16_t count = Le16(p + 2);
    const uint32_t recMask = Le32(p + 14);
    const uint8_t dupMask = p[18], trailMask = p[19];
    const uint8_t rnBits = p[20], dcBits = p[21];
    const uint8_t entryBytes = p[23];
    const uint8_t tcBits = p[22];
    if (entryBytes < 1 || entryBytes > 8 || rnBits > 32 || dcBits > 16 || tcBits > 16 ||
        24u + uint32_t{count} * entryBytes > kPage)
      throw bad("leaf page " + std::to_string(offset) + " has an impossible layout");
    std::string key(keyLength, ' '), previous(keyLength, ' ');
    size_t cursor = kPage;
    for (uint16_t i = 0; i < count; ++i) {
      uint64_t v = 0;
      // Entries are little-endian over entryBytes bytes. The record number is masked from the low
      // bits; above rnBits comes the duplicate count, and dcBits above that the trailing count.
      // With rnBits 16, dcBits 4 and masks 0xFFFF, 0x0F and 0x0F, the bytes 00 04 23 00 give
      // record 1024, duplicate 3 and trailing 2.
      for (int b = entryBytes - 1; b >= 0; --b) v = (v << 8) | p[24 + i * entryBytes + b];
      const uint32_t recno = static_cast<uint32_t>(v & recMask);
      const uint64_t t = v >> rnBits;
      // The first key of a page has no previous key here, so it shares no bytes.
      const size_t dup = i == 0 ? 0 : static_cast<size_t>(t & dupMask);
      const size_t trail = static_cast<size_t>((t >> dcBits) & trailMask);
      if (dup + trail > keyLength) throw bad("a directory key is longer than the key length");
      const size_t fresh = keyLength - dup - trail;
      // Fresh key bytes are taken backwards from the page end, and they must stay clear of the
      // entry area, which ends at 24 + count * entryBytes.
      if (fresh > cursor - (24u + count * entryBytes)) throw bad("directory keys overlap the entries");
      cursor -= fresh;
      // A key is the first dup bytes of the previous key, then its fresh bytes, then trail blanks.
      key.assign(previous, 0, dup);
      key.append(reinterpret_cast<const char*>(p + cursor), fresh);
      key.append(trail, ' ');
      previous = key;
      tags.emplace_back(recno, CleanName(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    }
    // This is the right sibling; 0xFFFFFFFF after the last leaf ends the walk.
    offset = Le32(p + 8);
  }
  // The engine's order: the order the tags were made in = header offsets.
  std::stable_sort(tags.begin(), tags.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (auto& t : tags) names.push_back(std::move(t.second));
  return names;
}

std::vector<std::string> ReadNsxTagNames(const std::string& path) {
  PlatformFile f;
  f.open(path, false, OpenLock::None);
  const uint8_t* data = f.data();
  const uint64_t size = f.mappedSize();
  // The signature byte must be there, and the count must allow at most 50 entries of 16 bytes from
  // +14, all within the file, before any name is read.
  if (size < 14 || (data[0] != 'i' && data[0] != 'I'))
    throw Error(ErrorKind::Corruption, path + " is not a valid NSX index: bad signature");
  const uint16_t count = Le16(data + 2);
  if (count > 50 || 14u + 16u * count > size)
    throw Error(ErrorKind::Corruption,
                path + " is not a valid NSX index: tag count " + std::to_string(count));
  std::vector<std::string> names;
  // Only the 12 name bytes of each entry are read. The header offset after them is not needed,
  // since the entries are stored in creation order already.
  for (uint16_t i = 0; i < count; ++i) names.push_back(CleanName(data + 14 + 16 * i, 12));
  return names;
}

}  // namespace xbase
