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

#include "engine/error.h"
#include "engine/index/cdx_page.h"
#include "engine/index/structural_index.h"
#include "engine/platform_file.h"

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

  // Writes the tree of `items` (sorted); returns the root page offset.
  uint32_t tree(const std::vector<Item>& items, int keyLength, uint8_t pad) {
    std::vector<Node> level = leaves(items, keyLength, pad);
    bool leaf = true;
    for (;;) {
      // Place and link this level.
      for (size_t i = 0; i < level.size(); ++i) level[i].offset = end() + static_cast<uint32_t>(i * kPageSize);
      for (size_t i = 0; i < level.size(); ++i) {
        level[i].left = i == 0 ? kNone : level[i - 1].offset;
        level[i].right = i + 1 == level.size() ? kNone : level[i + 1].offset;
        level[i].attributes = (leaf ? kAttrLeaf : 0) | (level.size() == 1 ? kAttrRoot : 0);
      }
      checkSize(level.size() * kPageSize);
      bytes_.resize(bytes_.size() + level.size() * kPageSize);
      Page page;
      for (const Node& node : level) {
        if (!EncodeNode(node, keyLength, pad, page)) {
          throw Error(ErrorKind::InvalidArgument, path_ + ": a key does not fit in an index page");
        }
        std::memcpy(&bytes_[node.offset], page.data(), kPageSize);
      }
      if (level.size() == 1) return level[0].offset;
      size_t perPage = (kPageSize - 12) / (static_cast<size_t>(keyLength) + 8);
      std::vector<Node> up((level.size() + perPage - 1) / perPage);
      for (size_t i = 0; i < level.size(); ++i) {
        const Item& last = level[i].items.back();
        up[i / perPage].items.push_back(Item{last.key, last.recno, level[i].offset});
      }
      level = std::move(up);
      leaf = false;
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

  // Packs sorted items into leaves, each filled up to kLeafFill.
  static std::vector<Node> leaves(const std::vector<Item>& items, int keyLength, uint8_t pad) {
    std::vector<Node> out(1);
    out[0].attributes = kAttrLeaf;
    int countBits = 0;
    while ((1 << countBits) <= keyLength) ++countBits;
    size_t used = 0;  // key bytes in the current leaf
    uint32_t maxRecno = 0;
    const std::string* prev = nullptr;
    for (const Item& item : items) {
      int trail = 0;
      while (trail < keyLength && static_cast<uint8_t>(item.key[keyLength - 1 - trail]) == pad) ++trail;
      auto freshBytes = [&](const std::string* before) {
        int dup = 0;
        if (before) {
          while (dup < keyLength - trail && (*before)[dup] == item.key[dup]) ++dup;
        }
        return static_cast<size_t>(keyLength - dup - trail);
      };
      auto entryBytes = [&](uint32_t recno) {
        int bits = 1;
        while (bits < 32 && (recno >> bits) != 0) ++bits;
        return static_cast<size_t>(std::max(3, (bits + 2 * countBits + 7) / 8));
      };
      Node& node = out.back();
      size_t fresh = freshBytes(prev);
      uint32_t newMax = std::max(maxRecno, item.recno);
      if (!node.items.empty() &&
          (node.items.size() + 1) * entryBytes(newMax) + used + fresh > kLeafFill) {
        out.emplace_back();
        out.back().attributes = kAttrLeaf;
        used = 0;
        maxRecno = 0;
        fresh = freshBytes(nullptr);
        newMax = item.recno;
      }
      out.back().items.push_back(item);
      used += fresh;
      maxRecno = newMax;
      prev = &out.back().items.back().key;
    }
    return out;
  }

  std::string path_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

void WriteCdx(const std::string& path, const std::vector<TagDefinition>& tags,
              const std::vector<std::vector<KeyEntry>>& sortedEntries) {
  if (sortedEntries.size() != tags.size()) {
    throw Error(ErrorKind::InvalidArgument, "WriteCdx: one entry list per tag is needed");
  }
  Builder out(path);
  std::vector<Item> directory;
  for (size_t t = 0; t < tags.size(); ++t) {
    const TagDefinition& def = tags[t];
    if (def.keyLength <= 0 || 12 + def.keyLength + 8 > static_cast<int>(kPageSize)) {
      throw Error(ErrorKind::InvalidArgument,
                  path + ": tag " + def.name + " has a key length the format cannot hold");
    }
    uint32_t at = out.reserveHeader();
    std::vector<Item> items;
    items.reserve(sortedEntries[t].size());
    for (const KeyEntry& e : sortedEntries[t]) {
      if (static_cast<int>(e.key.size()) != def.keyLength) {
        throw Error(ErrorKind::InvalidArgument, path + ": a key of tag " + def.name +
                                                    " is not " + std::to_string(def.keyLength) +
                                                    " bytes long");
      }
      items.push_back(Item{e.key, e.recno, 0});
    }
    TagHeader h;
    h.root = out.tree(items, def.keyLength, PadOf(def.keyType));
    h.keyLength = static_cast<uint16_t>(def.keyLength);
    h.options = kOptCompact | kOptCompound | (def.unique ? kOptUnique : 0) |
                (def.forExpression.empty() ? 0 : kOptFor);
    h.descending = def.descending;
    h.keyExpression = def.keyExpression;
    h.forExpression = def.forExpression;
    out.putHeader(at, h, false);
    std::string name = def.name.substr(0, kDirectoryKeyLength);
    name.resize(kDirectoryKeyLength, ' ');
    directory.push_back(Item{name, at, 0});
  }
  std::sort(directory.begin(), directory.end(), [](const Item& a, const Item& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  TagHeader dir;
  dir.root = out.tree(directory, kDirectoryKeyLength, ' ');
  dir.keyLength = kDirectoryKeyLength;
  dir.options = kOptCompact | kOptCompound | kOptStructure;
  out.putHeader(0, dir, true);
  out.save();
}

}  // namespace xbase::index
