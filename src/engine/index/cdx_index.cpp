// An open .cdx bag: tag definitions from the tag directory, walking a tag
// through its leaf chain, and single-entry insert/remove that keep the B-tree
// as the format has it (file layout in cdx_page.h).
//
// Insert and remove change the one leaf the entry belongs to in place when
// it keeps its highest entry and still fits (cdx_leaf_edit.cpp); otherwise
// they decode the leaf, change it and encode it again (the neighbours'
// shared-prefix counts and the bit widths are recomputed). A leaf or interior page that no longer fits is split: the
// original page keeps the highest part, new pages (from the free list, else
// the file's end) take the lower parts and are linked in as left siblings;
// the parent gets one entry per part and may split in turn; a split root
// gets a new root above it. A page left empty is unlinked and put on the free
// list. A parent's entry follows its child's highest key.
//
// With the file to ourselves, pages are read from the file's mapping and
// written straight into it (each change is in the file when the call
// returns). In shared mode pages read are kept in memory and written
// through the system. In shared mode the
// index lock (1 byte at 0x7FFFFFFE, as the FoxPro-style drivers take it) is
// held from beginUpdate() to endUpdate(), and every group of changes (and
// every walk) starts by dropping the kept pages, roots and free-list head, so
// it works on the file as the other programs left it even when one of them
// changed pages without bumping the counter. The change counter at +8 of the
// directory header is bumped once per group of changes in shared mode, and
// once when the file closes after changes made with the file to ourselves.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/base/prefetch.h"
#include "engine/index/cdx_page.h"
#include "engine/index/structural_index.h"
#include "engine/base/platform_file.h"

namespace xbase::index {

namespace {

using namespace cdx;

constexpr uint64_t kIndexLockOffset = 0x7FFFFFFE;
constexpr int kMaxDepth = 64;

class CdxIndex final : public StructuralIndex {
 public:
  CdxIndex(const std::string& path, bool readOnly, bool shared, const KeyTypeResolver& resolve,
           FileFaults* faults)
      : path_(path), readOnly_(readOnly), shared_(shared) {
    file_.open(path, !readOnly, OpenLock::None);
    file_.setFaults(faults);
    // With the file to ourselves pages are read from the file's mapping and
    // changed pages stored straight into it; in shared mode every page goes
    // through the system, read again after each lock.
    mapped_ = !shared;
    if (mapped_) file_.setMappedWrites(true);
    size_ = file_.size();
    readTags(resolve);
    reload();
  }

  ~CdxIndex() override {
    if (depth_ > 0 && shared_) file_.unlockRange(kIndexLockOffset, 1);
    if (counterDue_) {
      try {
        bumpCounter();
      } catch (const Error&) {
        // Closing cannot report; the keys themselves are all written.
      }
    }
  }

  const std::vector<TagDefinition>& tags() const override { return tags_; }

  void forEachEntry(size_t tag,
                    const std::function<void(std::string_view, uint32_t)>& visit) const override {
    const TagDefinition& def = tags_.at(tag);
    if (shared_ && depth_ == 0) reload();
    uint32_t offset = rootOf(tag);
    Node node = readNode(def, offset);
    for (int depth = 0; !node.leaf(); ++depth) {
      if (node.items.empty() || depth > kMaxDepth) bad(offset, "interior page without keys");
      offset = node.items.front().child;
      node = readNode(def, offset);
    }
    uint64_t pagesLeft = size_ / kPageSize + 1;
    for (;;) {
      for (const Item& item : node.items) visit(item.key, item.recno);
      if (node.right == kNone || node.right == 0) break;
      if (--pagesLeft == 0) bad(node.offset, "leaf chain loops");
      node = readNode(def, node.right);
      if (!node.leaf()) bad(node.offset, "leaf chain reaches an interior page");
    }
  }

  void insert(size_t tag, std::string_view key, uint32_t recno) override {
    changeLeaf(tag, key, recno, InsertIntoLeaf, [&](FlatLeaf& leaf) {
      const size_t length = key.size();
      // After the last entry not above it.
      size_t lo = 0, hi = leaf.recnos.size();
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = std::memcmp(leaf.keys.data() + mid * length, key.data(), length);
        if (c > 0 || (c == 0 && leaf.recnos[mid] > recno))
          hi = mid;
        else
          lo = mid + 1;
      }
      leaf.keys.insert(lo * length, key);
      leaf.recnos.insert(leaf.recnos.begin() + static_cast<ptrdiff_t>(lo), recno);
    });
  }

  void remove(size_t tag, std::string_view key, uint32_t recno) override {
    changeLeaf(tag, key, recno, RemoveFromLeaf, [&](FlatLeaf& leaf) {
      const size_t length = key.size();
      size_t at = 0;
      while (at < leaf.recnos.size() &&
             (leaf.recnos[at] != recno || std::memcmp(leaf.keys.data() + at * length, key.data(), length) != 0)) {
        ++at;
      }
      if (at == leaf.recnos.size()) {
        throw Error(ErrorKind::Corruption, path_ + ": tag " + tags_[tag].name +
                                               " has no entry for record " +
                                               std::to_string(recno) + " under its old key");
      }
      leaf.keys.erase(at * length, length);
      leaf.recnos.erase(leaf.recnos.begin() + static_cast<ptrdiff_t>(at));
    });
  }

  void emptyAllTags() override {
    UpdateScope update(*this);
    for (size_t tag = 0; tag < tags_.size(); ++tag) {
      uint32_t root = rootOf(tag);
      std::vector<uint32_t> pages;
      collectPages(tag, root, pages);
      for (uint32_t page : pages) {
        if (page != root) freePage(page);
      }
      Node empty;
      empty.offset = root;
      empty.attributes = kAttrRoot | kAttrLeaf;
      writeNode(tags_[tag], empty);
    }
    update.commit();
  }

  void sync() override { file_.sync(); }

  void beginUpdate() override {
    requireWritable();
    if (depth_++ == 0) {
      if (shared_) {
        file_.lockRange(kIndexLockOffset, 1);
        try {
          reload();
        } catch (...) {
          file_.unlockRange(kIndexLockOffset, 1);
          depth_ = 0;
          throw;
        }
      }
      changed_ = false;
    }
  }

  void endUpdate() override {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    struct Unlock {
      CdxIndex& self;
      ~Unlock() {
        if (self.shared_) self.file_.unlockRange(kIndexLockOffset, 1);
      }
    } unlock{*this};
    // Another program sharing the file learns of the change at once; with
    // the file to ourselves one bump when it closes says the same.
    if (changed_) {
      if (shared_)
        bumpCounter();
      else
        counterDue_ = true;
    }
  }

 private:
  // Pages from the root down to a leaf and the entry taken at each interior
  // page.
  struct Path {
    std::vector<uint32_t> offsets;
    std::vector<size_t> chosen;
  };

  [[noreturn]] void bad(uint32_t offset, const std::string& what) const {
    char at[16];
    std::snprintf(at, sizeof at, "0x%X", offset);
    throw Error(ErrorKind::Corruption,
                path_ + ": index page at offset " + at + " is damaged (" + what + ")");
  }

  void requireWritable() const {
    if (readOnly_) throw Error(ErrorKind::IOError, path_ + " is open read-only; it cannot be changed");
  }

  void readTags(const KeyTypeResolver& resolve) {
    uint8_t header[kHeaderSize];
    file_.read(0, header, kHeaderSize);
    TagHeader dir = ParseTagHeader(header, path_, 0);
    TagDefinition dirDef;
    dirDef.keyLength = dir.keyLength;
    std::vector<std::pair<uint32_t, std::string>> entries;
    Node node = readNode(dirDef, dir.root);
    for (int depth = 0; !node.leaf(); ++depth) {
      if (node.items.empty() || depth > kMaxDepth) bad(node.offset, "tag directory");
      node = readNode(dirDef, node.items.front().child);
    }
    uint64_t pagesLeft = file_.size() / kPageSize + 1;
    for (;;) {
      for (const Item& item : node.items) {
        std::string name = item.key;
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        entries.emplace_back(item.recno, name);
      }
      if (node.right == kNone || node.right == 0) break;
      if (--pagesLeft == 0) bad(node.offset, "tag directory loops");
      node = readNode(dirDef, node.right);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [offset, name] : entries) {
      if (offset % kPageSize != 0 || offset + kHeaderSize > file_.size()) {
        bad(offset, "tag " + name + " header offset");
      }
      file_.read(offset, header, kHeaderSize);
      TagHeader h = ParseTagHeader(header, path_, offset);
      TagDefinition def;
      def.name = name;
      def.keyExpression = h.keyExpression;
      def.forExpression = h.forExpression;
      def.descending = h.descending;
      def.unique = h.options & kOptUnique;
      def.keyLength = h.keyLength;
      if (resolve) def.keyType = resolve(def);
      tags_.push_back(std::move(def));
      headers_.push_back(offset);
    }
  }

  void bumpCounter() {
    uint8_t counter[4];
    file_.read(8, counter, 4);
    PutLe32(counter, Le32(counter) + 1);
    file_.write(8, counter, 4);
    counterDue_ = false;
  }

  // Reads again what is kept of the file: sizes, roots, free-list head.
  void reload() const {
    cache_.clear();
    size_ = file_.size();
    uint8_t b[12];
    file_.read(0, b, 12);
    freeHead_ = Le32(b + 4);
    roots_.assign(headers_.size(), 0);
    for (size_t t = 0; t < headers_.size(); ++t) {
      file_.read(headers_[t], b, 4);
      roots_[t] = Le32(b);
    }
  }

  uint32_t rootOf(size_t tag) const {
    uint32_t root = roots_[tag];
    if (root < kHeaderSize || root % kPageSize != 0) bad(headers_[tag], "root page offset");
    return root;
  }

  void setRoot(size_t tag, uint32_t root) {
    uint8_t b[4];
    PutLe32(b, root);
    file_.write(headers_[tag], b, 4);
    roots_[tag] = root;
  }

  // The page's bytes, valid until the next page read or write.
  const uint8_t* page(uint32_t offset) const {
    if (offset < kPageSize || offset % kPageSize != 0 || offset + kPageSize > size_) {
      bad(offset, "page offset outside the file");
    }
    if (mapped_ && file_.data() != nullptr && offset + kPageSize <= file_.mappedSize()) {
      return file_.data() + offset;
    }
    auto it = cache_.find(offset);
    if (it != cache_.end()) return it->second.data();
    if (cache_.size() > kMaxCachedPages) cache_.clear();
    Page& p = cache_[offset];
    file_.read(offset, p.data(), kPageSize);
    return p.data();
  }

  void writePage(uint32_t offset, const Page& p) {
    file_.write(offset, p.data(), kPageSize);
    if (mapped_ && offset + kPageSize > file_.mappedSize()) file_.grownTo(offset + kPageSize);
    if (!mapped_ || cache_.count(offset) != 0) cache_[offset] = p;
    changed_ = true;
  }

  // One insert or remove of (key, recno) in `tag`: `inPlace` edits the leaf's
  // page where it can; otherwise `change` edits the decoded leaf, which
  // storeLeaf then writes back (splitting or freeing pages as needed).
  template <typename Edit, typename Change>
  void changeLeaf(size_t tag, std::string_view key, uint32_t recno, Edit inPlace, Change&& change) {
    UpdateScope update(*this);
    Path& path = descend(tag, key, recno);
    if (!editLeaf(tag, path, key, recno, inPlace)) {
      FlatLeaf& leaf = readLeaf(tag, path.offsets.back());
      change(leaf);
      storeLeaf(tag, path, leaf);
    }
    update.commit();
  }

  // The common insert or remove: the entry changes inside its leaf, which
  // keeps its highest entry (so the parent stays as it is) and still fits.
  template <typename Edit>
  bool editLeaf(size_t tag, const Path& path, std::string_view key, uint32_t recno, Edit edit) {
    const TagDefinition& def = tags_[tag];
    const uint32_t offset = path.offsets.back();
    Page p;
    std::memcpy(p.data(), page(offset), kPageSize);
    if (!edit(p, key, recno, def.keyLength, PadOf(def.keyType))) return false;
    // The page the walk started from is the root, whatever its attributes say.
    PutLe16(p.data(), static_cast<uint16_t>(kAttrLeaf | (path.offsets.size() == 1 ? kAttrRoot : 0)));
    writePage(offset, p);
    return true;
  }

  Node readNode(const TagDefinition& def, uint32_t offset) const {
    return DecodeNode(page(offset), offset, def.keyLength, PadOf(def.keyType), path_);
  }

  void writeNode(const TagDefinition& def, const Node& node) {
    Page p;
    if (!EncodeNode(node, def.keyLength, PadOf(def.keyType), p)) {
      bad(node.offset, "keys do not fit in a page");
    }
    writePage(node.offset, p);
  }

  void patchLink(uint32_t offset, int at, uint32_t value) {
    if (offset == kNone || offset == 0) return;
    Page p;
    std::memcpy(p.data(), page(offset), kPageSize);
    PutLe32(p.data() + at, value);
    writePage(offset, p);
  }

  void setFreeHead(uint32_t head) {
    uint8_t b[4];
    PutLe32(b, head);
    file_.write(4, b, 4);
    freeHead_ = head;
  }

  uint32_t allocatePage() {
    uint32_t head = freeHead_;
    if (head != 0 && head != kNone) {
      if (head % kPageSize != 0) bad(head, "free-page list");
      setFreeHead(Le32(page(head)));
      return head;
    }
    uint64_t end = (size_ + kPageSize - 1) / kPageSize * kPageSize;
    if (end + kPageSize > 0xFFFFFFFFull) {
      throw Error(ErrorKind::NotSupported, path_ + " cannot grow beyond 4 GB");
    }
    size_ = end + kPageSize;
    writePage(static_cast<uint32_t>(end), Page{});
    return static_cast<uint32_t>(end);
  }

  void freePage(uint32_t offset) {
    Page p{};
    PutLe32(p.data(), freeHead_ == kNone ? 0 : freeHead_);
    writePage(offset, p);
    setFreeHead(offset);
  }

  // Every page of a tag's tree (each once, however damaged the links).
  void collectPages(size_t tag, uint32_t root, std::vector<uint32_t>& pages) {
    std::vector<uint32_t> pending{root};
    std::unordered_map<uint32_t, bool> seen;
    while (!pending.empty()) {
      uint32_t offset = pending.back();
      pending.pop_back();
      if (seen[offset]) continue;
      seen[offset] = true;
      pages.push_back(offset);
      Node node = readNode(tags_[tag], offset);
      if (!node.leaf()) {
        for (const Item& item : node.items) pending.push_back(item.child);
      }
    }
  }

  // Fills and returns descent_ (its storage kept from one call to the next).
  Path& descend(size_t tag, std::string_view key, uint32_t recno) const {
    const TagDefinition& def = tags_.at(tag);
    if (static_cast<int>(key.size()) != def.keyLength) {
      throw Error(ErrorKind::InvalidArgument, "key of " + std::to_string(key.size()) +
                                                  " bytes for tag " + def.name + " of " +
                                                  std::to_string(def.keyLength));
    }
    const size_t entry = static_cast<size_t>(def.keyLength) + 8;
    Path& path = descent_;
    path.offsets.clear();
    path.chosen.clear();
    uint32_t offset = rootOf(tag);
    for (;;) {
      path.offsets.push_back(offset);
      const uint8_t* p = page(offset);
      // A page not in the processor's cache costs a memory round trip per
      // line the search touches; asking for all its lines at once lets
      // those round trips overlap.
      PrefetchBytes(p, kPageSize);
      uint16_t attributes = Le16(p);
      if (attributes & kAttrLeaf) break;
      // Interior page: binary search for the first entry not below the
      // target, straight on the page bytes (the last entry when all are).
      size_t count = Le16(p + 2);
      if (count == 0 || 12 + count * entry > kPageSize) bad(offset, "interior page key count");
      if (path.offsets.size() > kMaxDepth) bad(offset, "tree too deep");
      size_t lo = 0, hi = count - 1;
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const uint8_t* e = p + 12 + mid * entry;
        int c = std::memcmp(e, key.data(), key.size());
        bool below = c < 0 || (c == 0 && Be32(e + def.keyLength) < recno);
        if (below) lo = mid + 1; else hi = mid;
      }
      path.chosen.push_back(lo);
      offset = Be32(p + 12 + lo * entry + def.keyLength + 4);
    }
    return path;
  }

  // The leaf at `offset` decoded into flatLeaf_ (storage kept between calls).
  FlatLeaf& readLeaf(size_t tag, uint32_t offset) {
    const TagDefinition& def = tags_[tag];
    DecodeLeafFlat(page(offset), offset, def.keyLength, PadOf(def.keyType), path_, flatLeaf_);
    return flatLeaf_;
  }

  // The parent's entry for the page at path.offsets[level] follows that
  // page's new highest entry.
  void followHighest(size_t tag, const Path& path, size_t level, std::string_view key, uint32_t recno) {
    const TagDefinition& def = tags_[tag];
    const uint32_t parentOffset = path.offsets[level - 1];
    const size_t at = path.chosen[level - 1];
    const uint8_t* entry = page(parentOffset) + 12 + at * (def.keyLength + 8);
    if (std::memcmp(entry, key.data(), def.keyLength) == 0 && Be32(entry + def.keyLength) == recno) return;
    std::vector<Item> parent = readNode(def, parentOffset).items;
    parent[at].key = key;
    parent[at].recno = recno;
    store(tag, path, level - 1, std::move(parent));
  }

  // The general path for a leaf: makes `leaf` (changed, still sorted) the
  // content of the page at the end of `path` as store() does, without a
  // string per key: the page freed when empty, written when it fits, else
  // split into the fewest equal parts that fit.
  void storeLeaf(size_t tag, const Path& path, const FlatLeaf& leaf) {
    const TagDefinition& def = tags_[tag];
    const size_t level = path.offsets.size() - 1;
    const uint32_t offset = path.offsets[level];
    const bool isRoot = level == 0;
    const size_t length = static_cast<size_t>(def.keyLength);
    const size_t count = leaf.recnos.size();
    if (count == 0) {
      if (isRoot) {
        Node empty;
        empty.offset = offset;
        empty.attributes = kAttrRoot | kAttrLeaf;
        writeNode(def, empty);
        return;
      }
      patchLink(leaf.left, 8, leaf.right);
      patchLink(leaf.right, 4, leaf.left);
      freePage(offset);
      std::vector<Item> parent = readNode(def, path.offsets[level - 1]).items;
      parent.erase(parent.begin() + static_cast<ptrdiff_t>(path.chosen[level - 1]));
      store(tag, path, level - 1, std::move(parent));
      return;
    }
    auto encode = [&](size_t from, size_t to, uint16_t attributes, uint32_t left, uint32_t right, Page& out) {
      return EncodeLeaf(leaf.keys.data() + from * length, leaf.recnos.data() + from, to - from, attributes,
                        left, right, def.keyLength, PadOf(def.keyType), out);
    };
    Page& out = splitPages_.empty() ? splitPages_.emplace_back() : splitPages_.front();
    auto keyAt = [&](size_t i) { return std::string_view(leaf.keys.data() + i * length, length); };
    if (encode(0, count, static_cast<uint16_t>(kAttrLeaf | (isRoot ? kAttrRoot : 0)), leaf.left, leaf.right,
               out)) {
      writePage(offset, out);
      if (!isRoot) followHighest(tag, path, level, keyAt(count - 1), leaf.recnos[count - 1]);
      return;
    }
    // The parts are encoded while their number is sought; their links are
    // set once their pages are known.
    size_t parts = 2;
    for (;; ++parts) {
      if (parts > count) bad(offset, "a key does not fit in a page");
      if (splitPages_.size() < parts) splitPages_.resize(parts);
      bool fits = true;
      for (size_t p = 0; p < parts && fits; ++p) {
        fits = encode(count * p / parts, count * (p + 1) / parts, kAttrLeaf, kNone, kNone, splitPages_[p]);
      }
      if (fits) break;
    }
    std::vector<uint32_t> offsets(parts);
    for (size_t p = 0; p + 1 < parts; ++p) offsets[p] = allocatePage();
    offsets.back() = offset;
    patchLink(leaf.left, 8, offsets.front());
    std::vector<Item> highest;
    for (size_t p = 0; p < parts; ++p) {
      const size_t to = count * (p + 1) / parts;
      Page& part = splitPages_[p];
      PutLe32(part.data() + 4, p == 0 ? leaf.left : offsets[p - 1]);
      PutLe32(part.data() + 8, p + 1 == parts ? leaf.right : offsets[p + 1]);
      writePage(offsets[p], part);
      highest.push_back(Item{std::string(keyAt(to - 1)), leaf.recnos[to - 1], offsets[p]});
    }
    if (isRoot) {
      Node root;
      root.offset = allocatePage();
      root.attributes = kAttrRoot;
      root.items = std::move(highest);
      writeNode(def, root);
      setRoot(tag, root.offset);
      return;
    }
    std::vector<Item> parent = readNode(def, path.offsets[level - 1]).items;
    const size_t at = path.chosen[level - 1];
    parent.erase(parent.begin() + static_cast<ptrdiff_t>(at));
    parent.insert(parent.begin() + static_cast<ptrdiff_t>(at), highest.begin(), highest.end());
    store(tag, path, level - 1, std::move(parent));
  }

  // Splits `items` into the fewest equal parts that each fit in a page.
  std::vector<std::vector<Item>> split(const TagDefinition& def, const Node& node,
                                       std::vector<Item> items) {
    Page page;
    Node probe = node;
    probe.items = std::move(items);
    if (EncodeNode(probe, def.keyLength, PadOf(def.keyType), page)) {
      return {std::move(probe.items)};
    }
    const std::vector<Item>& all = probe.items;
    for (size_t parts = 2; parts <= all.size(); ++parts) {
      std::vector<std::vector<Item>> out;
      bool fits = true;
      for (size_t p = 0; p < parts && fits; ++p) {
        size_t from = all.size() * p / parts, to = all.size() * (p + 1) / parts;
        Node part = node;
        part.attributes &= ~kAttrRoot;
        part.items.assign(all.begin() + from, all.begin() + to);
        fits = EncodeNode(part, def.keyLength, PadOf(def.keyType), page);
        out.push_back(std::move(part.items));
      }
      if (fits) return out;
    }
    bad(node.offset, "a key does not fit in a page");
  }

  // Makes `items` the content of the page at path.offsets[level] and carries the effect
  // up: splits, emptied pages and changed highest keys.
  void store(size_t tag, const Path& path, size_t level, std::vector<Item> items) {
    const TagDefinition& def = tags_[tag];
    Node node = readNode(def, path.offsets[level]);
    node.items.clear();
    // The page the walk started from is the root, whatever its attributes say.
    const bool isRoot = level == 0;
    const uint16_t leafBit = node.attributes & kAttrLeaf;
    if (items.empty()) {
      if (isRoot) {
        Node empty;
        empty.offset = node.offset;
        empty.attributes = kAttrRoot | kAttrLeaf;
        writeNode(def, empty);
        return;
      }
      patchLink(node.left, 8, node.right);
      patchLink(node.right, 4, node.left);
      freePage(node.offset);
      std::vector<Item> parent = readNode(def, path.offsets[level - 1]).items;
      parent.erase(parent.begin() + static_cast<ptrdiff_t>(path.chosen[level - 1]));
      store(tag, path, level - 1, std::move(parent));
      return;
    }
    // The common case: the changed keys still fit in their page.
    {
      Node out;
      out.offset = node.offset;
      out.attributes = leafBit | (isRoot ? kAttrRoot : 0);
      out.left = node.left;
      out.right = node.right;
      out.items = std::move(items);
      Page encoded;
      if (EncodeNode(out, def.keyLength, PadOf(def.keyType), encoded)) {
        writePage(out.offset, encoded);
        if (!isRoot) followHighest(tag, path, level, out.items.back().key, out.items.back().recno);
        return;
      }
      items = std::move(out.items);
    }
    std::vector<std::vector<Item>> parts = split(def, node, std::move(items));
    std::vector<uint32_t> offsets(parts.size());
    for (size_t p = 0; p + 1 < parts.size(); ++p) offsets[p] = allocatePage();
    offsets.back() = node.offset;
    if (parts.size() > 1) patchLink(node.left, 8, offsets.front());
    std::vector<Item> highest;
    for (size_t p = 0; p < parts.size(); ++p) {
      Node out;
      out.offset = offsets[p];
      out.attributes = leafBit | (isRoot && parts.size() == 1 ? kAttrRoot : 0);
      out.left = p == 0 ? node.left : offsets[p - 1];
      out.right = p + 1 == parts.size() ? node.right : offsets[p + 1];
      highest.push_back(Item{parts[p].back().key, parts[p].back().recno, offsets[p]});
      out.items = std::move(parts[p]);
      writeNode(def, out);
    }
    if (isRoot) {
      if (highest.size() == 1) return;
      Node root;
      root.offset = allocatePage();
      root.attributes = kAttrRoot;
      root.items = std::move(highest);
      writeNode(def, root);
      setRoot(tag, root.offset);
      return;
    }
    const Node parentNode = readNode(def, path.offsets[level - 1]);
    size_t at = path.chosen[level - 1];
    const Item& old = parentNode.items[at];
    if (highest.size() == 1 && old.key == highest[0].key && old.recno == highest[0].recno) return;
    std::vector<Item> parent = parentNode.items;
    parent.erase(parent.begin() + static_cast<ptrdiff_t>(at));
    parent.insert(parent.begin() + static_cast<ptrdiff_t>(at), highest.begin(), highest.end());
    store(tag, path, level - 1, std::move(parent));
  }

  PlatformFile file_;
  std::string path_;
  bool readOnly_ = false;
  bool shared_ = false;
  bool mapped_ = false;  // pages read from and written into the mapping
  int depth_ = 0;
  bool changed_ = false;
  bool counterDue_ = false;  // exclusive mode: bump the counter at close
  std::vector<TagDefinition> tags_;
  std::vector<uint32_t> headers_;  // tag header offset per tag
  static constexpr size_t kMaxCachedPages = 65536;  // 32 MB of pages
  // Pages read through the system (shared mode; pages past the mapping).
  mutable std::unordered_map<uint32_t, Page> cache_;
  mutable std::vector<uint32_t> roots_;
  mutable Path descent_;  // the last descent
  FlatLeaf flatLeaf_;     // the leaf on the general path
  std::vector<Page> splitPages_;  // its parts when it splits
  mutable uint32_t freeHead_ = 0;
  mutable uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<StructuralIndex> OpenCdx(const std::string& path, bool readOnly, bool shared,
                                         const KeyTypeResolver& keyTypeOf, FileFaults* faults) {
  return std::make_unique<CdxIndex>(path, readOnly, shared, keyTypeOf, faults);
}

}  // namespace xbase::index
