// WriteCdx: a whole .cdx bag built bottom-up from sorted entries (layout in
// cdx_page.h).
//
// File order: the directory header at 0; then per tag its 1024-byte header
// followed by its leaf pages (left to right) and interior levels up to the
// root; last the directory's pages. Leaves are filled to about four fifths
// of their room, so that the first keys inserted later do not split every
// leaf they land in; interior pages take as many entries as fit. Siblings
// are linked on every level. An empty tag is one empty root leaf.
#include <algorithm>
#include <cstring>

#include "engine/base/error.h"
#include "engine/index/cdx_page.h"
#include "engine/index/structural_index.h"
#include "engine/base/platform_file.h"

namespace xbase::index {

namespace {

using namespace cdx;

class Builder {
 public:
  explicit Builder(std::string path) : path_(std::move(path)) {
    bytes_.resize(kHeaderSize);
  }

  uint32_t end() const { return static_cast<uint32_t>(bytes_.size()); }

  void checkSize(size_t more) const {
    if (bytes_.size() + more > 0xFFFFFFFFull) {
      throw Error(ErrorKind::NotSupported, path_ + " would grow beyond 4 GB");
    }
  }

  void putHeader(uint32_t at, const TagHeader& h, bool directory) {
    auto b = BuildTagHeader(h, directory);
    std::memcpy(&bytes_[at], b.data(), kHeaderSize);
  }

  uint32_t reserveHeader() {
    checkSize(kHeaderSize);
    uint32_t at = end();
    bytes_.resize(bytes_.size() + kHeaderSize);
    return at;
  }

  // Writes the tree of `entries` (sorted); returns the root page offset.
  uint32_t tree(const FlatEntries& entries, int keyLength, uint8_t pad) {
    const size_t length = static_cast<size_t>(keyLength);
    const size_t total = entries.recnos.size();
    // The leaves, each a run of entries, placed one after the other.
    std::vector<size_t> starts = leafStarts(entries, keyLength, pad);
    const size_t leafCount = starts.size();
    starts.push_back(total);
    const uint32_t first = end();
    checkSize(leafCount * kPageSize);
    bytes_.resize(bytes_.size() + leafCount * kPageSize);
    std::vector<Node> level(leafCount);
    Page page;
    for (size_t i = 0; i < leafCount; ++i) {
      const uint32_t offset = first + static_cast<uint32_t>(i * kPageSize);
      const uint32_t left = i == 0 ? kNone : offset - kPageSize;
      const uint32_t right = i + 1 == leafCount ? kNone : offset + kPageSize;
      const uint16_t attributes = kAttrLeaf | (leafCount == 1 ? kAttrRoot : 0);
      const size_t count = starts[i + 1] - starts[i];
      if (!EncodeLeaf(entries.keys.data() + starts[i] * length, entries.recnos.data() + starts[i], count,
                      attributes, left, right, keyLength, pad, page)) {
        throw Error(ErrorKind::InvalidArgument, path_ + ": a key does not fit in an index page");
      }
      std::memcpy(&bytes_[offset], page.data(), kPageSize);
      level[i].offset = offset;
      if (count > 0) {
        const size_t last = starts[i + 1] - 1;
        level[i].items.push_back(Item{entries.keys.substr(last * length, length), entries.recnos[last], offset});
      }
    }
    if (leafCount == 1) return first;
    // Interior levels up to the root.
    const size_t perPage = (kPageSize - 12) / (static_cast<size_t>(keyLength) + 8);
    for (;;) {
      std::vector<Node> up((level.size() + perPage - 1) / perPage);
      for (size_t i = 0; i < level.size(); ++i) {
        Item highest = level[i].items.back();
        highest.child = level[i].offset;
        up[i / perPage].items.push_back(std::move(highest));
      }
      const uint32_t at = end();
      checkSize(up.size() * kPageSize);
      bytes_.resize(bytes_.size() + up.size() * kPageSize);
      for (size_t i = 0; i < up.size(); ++i) {
        up[i].offset = at + static_cast<uint32_t>(i * kPageSize);
        up[i].left = i == 0 ? kNone : up[i].offset - kPageSize;
        up[i].right = i + 1 == up.size() ? kNone : up[i].offset + kPageSize;
        up[i].attributes = up.size() == 1 ? kAttrRoot : 0;
        if (!EncodeNode(up[i], keyLength, pad, page)) {
          throw Error(ErrorKind::InvalidArgument, path_ + ": a key does not fit in an index page");
        }
        std::memcpy(&bytes_[up[i].offset], page.data(), kPageSize);
        // The level above needs each page's highest entry only.
        Item highest = std::move(up[i].items.back());
        up[i].items.assign(1, std::move(highest));
      }
      if (up.size() == 1) return up[0].offset;
      level = std::move(up);
    }
  }

  void save() {
    PlatformFile file;
    file.create(path_);
    file.write(0, bytes_.data(), bytes_.size());
    file.sync();
  }

 private:
  // Room used in a bulk-built leaf, out of the 488 bytes after its header.
  static constexpr size_t kLeafFill = 400;

  // Where each leaf's run of entries starts: leaves filled up to kLeafFill
  // (one leaf, empty, for no entries).
  static std::vector<size_t> leafStarts(const FlatEntries& entries, int keyLength, uint8_t pad) {
    std::vector<size_t> starts{0};
    int countBits = 0;
    while ((1 << countBits) <= keyLength) ++countBits;
    auto entryBytes = [&](uint32_t recno) {
      int bits = 1;
      while (bits < 32 && (recno >> bits) != 0) ++bits;
      return static_cast<size_t>(std::max(3, (bits + 2 * countBits + 7) / 8));
    };
    size_t used = 0, inLeaf = 0;  // key bytes and entries in the current leaf
    uint32_t maxRecno = 0;
    const char* prev = nullptr;
    for (size_t i = 0; i < entries.recnos.size(); ++i) {
      const char* key = entries.keys.data() + i * static_cast<size_t>(keyLength);
      int trail = 0;
      while (trail < keyLength && static_cast<uint8_t>(key[keyLength - 1 - trail]) == pad) ++trail;
      auto freshBytes = [&](const char* before) {
        int dup = 0;
        if (before) {
          while (dup < keyLength - trail && before[dup] == key[dup]) ++dup;
        }
        return static_cast<size_t>(keyLength - dup - trail);
      };
      size_t fresh = freshBytes(prev);
      uint32_t newMax = std::max(maxRecno, entries.recnos[i]);
      if (inLeaf > 0 && (inLeaf + 1) * entryBytes(newMax) + used + fresh > kLeafFill) {
        starts.push_back(i);
        used = 0;
        inLeaf = 0;
        fresh = freshBytes(nullptr);
        newMax = entries.recnos[i];
      }
      ++inLeaf;
      used += fresh;
      maxRecno = newMax;
      prev = key;
    }
    return starts;
  }

  std::string path_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

namespace {

FlatEntries Flatten(const std::vector<KeyEntry>& entries, int keyLength, const std::string& path,
                    const std::string& tag) {
  FlatEntries flat;
  flat.keys.reserve(entries.size() * static_cast<size_t>(keyLength));
  flat.recnos.reserve(entries.size());
  for (const KeyEntry& e : entries) {
    if (static_cast<int>(e.key.size()) != keyLength) {
      throw Error(ErrorKind::InvalidArgument, path + ": a key of tag " + tag + " is not " +
                                                  std::to_string(keyLength) + " bytes long");
    }
    flat.keys += e.key;
    flat.recnos.push_back(e.recno);
  }
  return flat;
}

}  // namespace

void WriteCdxFlat(const std::string& path, const std::vector<TagDefinition>& tags,
                  const std::vector<FlatEntries>& sortedEntries) {
  if (sortedEntries.size() != tags.size()) {
    throw Error(ErrorKind::InvalidArgument, "WriteCdx: one entry list per tag is needed");
  }
  Builder out(path);
  std::vector<KeyEntry> directory;
  for (size_t t = 0; t < tags.size(); ++t) {
    const TagDefinition& def = tags[t];
    if (def.keyLength <= 0 || 12 + def.keyLength + 8 > static_cast<int>(kPageSize)) {
      throw Error(ErrorKind::InvalidArgument,
                  path + ": tag " + def.name + " has a key length the format cannot hold");
    }
    const FlatEntries& entries = sortedEntries[t];
    if (entries.keys.size() != entries.recnos.size() * static_cast<size_t>(def.keyLength)) {
      throw Error(ErrorKind::InvalidArgument, path + ": the keys of tag " + def.name + " are not " +
                                                  std::to_string(def.keyLength) + " bytes long");
    }
    uint32_t at = out.reserveHeader();
    TagHeader h;
    h.root = out.tree(entries, def.keyLength, PadOf(def.keyType));
    h.keyLength = static_cast<uint16_t>(def.keyLength);
    h.options = kOptCompact | kOptCompound | (def.unique ? kOptUnique : 0) |
                (def.forExpression.empty() ? 0 : kOptFor);
    h.descending = def.descending;
    h.keyExpression = def.keyExpression;
    h.forExpression = def.forExpression;
    out.putHeader(at, h, false);
    std::string name = def.name.substr(0, kDirectoryKeyLength);
    name.resize(kDirectoryKeyLength, ' ');
    directory.push_back(KeyEntry{name, at});
  }
  std::sort(directory.begin(), directory.end(), EntryLess);
  TagHeader dir;
  dir.root = out.tree(Flatten(directory, kDirectoryKeyLength, path, "directory"), kDirectoryKeyLength, ' ');
  dir.keyLength = kDirectoryKeyLength;
  dir.options = kOptCompact | kOptCompound | kOptStructure;
  out.putHeader(0, dir, true);
  out.save();
}

void WriteCdx(const std::string& path, const std::vector<TagDefinition>& tags,
              const std::vector<std::vector<KeyEntry>>& sortedEntries) {
  if (sortedEntries.size() != tags.size()) {
    throw Error(ErrorKind::InvalidArgument, "WriteCdx: one entry list per tag is needed");
  }
  std::vector<FlatEntries> flat;
  for (size_t t = 0; t < tags.size(); ++t) {
    flat.push_back(Flatten(sortedEntries[t], tags[t].keyLength, path, tags[t].name));
  }
  WriteCdxFlat(path, tags, flat);
}

}  // namespace xbase::index
