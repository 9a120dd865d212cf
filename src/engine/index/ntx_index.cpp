// OpenNtx, WriteNtx and SampleNtx (ntx_index.h).
//
// Pages are read into a cache of decoded nodes; a change edits nodes in the
// cache and marks them. The outermost endUpdate() writes the marked pages,
// then the pages given up (linked into the free list through their first
// child field), then the header with the root, the free-list head and the
// update counter bumped. In shared mode the outermost beginUpdate() takes
// the index lock (one byte at 1,000,000,000, where the Clipper-style runtimes
// lock an .ntx) and forgets every page held, so what other programs wrote
// is what is read. A change that fails halfway is forgotten, not written.
//
// The tree is a B-tree with keys in every page: a page holds at most the
// header's most keys, and a page other than the root at least half of that
// after a removal (a sibling lends a key through the parent, or the two
// merge). New pages come from the free list when its head is a page with no
// keys, else from the end of the file.
#include "engine/index/ntx_index.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/index/ntx_file.h"

namespace xbase::index {

namespace {

using namespace ntx;

constexpr uint64_t kIndexLockOffset = 1000000000u;
constexpr size_t kMaxDepth = 64;  // far deeper than any real file; stops a loop of pages

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  return base.substr(0, base.find_last_of('.'));
}

// Stored order of an entry against a key and record number.
int Compare(const KeyEntry& e, std::string_view key, uint32_t recno) {
  const int c = std::string_view(e.key).compare(key);
  if (c != 0) return c;
  return e.recno < recno ? -1 : e.recno > recno ? 1 : 0;
}

// First position whose entry is not before (key, recno).
size_t LowerBound(const Node& node, std::string_view key, uint32_t recno) {
  size_t lo = 0, hi = node.entries.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Compare(node.entries[mid], key, recno) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

class NtxIndex final : public StructuralIndex {
 public:
  NtxIndex(const std::string& path, bool readOnly, bool shared, const KeyTypeResolver& keyTypeOf,
           FileFaults* faults)
      : path_(path), readOnly_(readOnly), shared_(shared) {
    file_.open(path, !readOnly, OpenLock::None);
    file_.setFaults(faults);
    readHeader();
    TagDefinition tag = ToDefinition(header_, BaseName(path), KeyType::Character);
    if (keyTypeOf) tag.keyType = keyTypeOf(tag);
    definitions_.push_back(std::move(tag));
    if (!readOnly && !header_.keepable()) {
      char flags[8];
      std::snprintf(flags, sizeof flags, "%04X", header_.signature);
      throw Error(ErrorKind::NotSupported, path_ + ": the index's kind (signature " + std::string(flags) +
                                               ") is one this program can read but not keep up to date");
    }
  }

  const std::vector<TagDefinition>& tags() const override { return definitions_; }

  void forEachEntry(size_t tag,
                    const std::function<void(std::string_view key, uint32_t recno)>& visit) const override {
    auto* self = const_cast<NtxIndex*>(this);
    self->checkTag(tag);
    self->beginUpdate();
    try {
      std::set<uint32_t> seen;
      self->walk(header_.root, visit, seen, 0);
    } catch (...) {
      self->leaveUpdate(false);
      throw;
    }
    self->endUpdate();
  }

  std::optional<uint32_t> firstWithKey(size_t tag, std::string_view key) const override {
    auto* self = const_cast<NtxIndex*>(this);
    self->checkTag(tag);
    if (header_.descending) return StructuralIndex::firstWithKey(tag, key);
    self->beginUpdate();
    std::optional<uint32_t> found;
    try {
      // The first entry not before (key, 0) is the lowest record under key
      // when there is one: the last candidate met on the way down.
      uint32_t at = header_.root;
      for (size_t depth = 0; depth <= kMaxDepth; ++depth) {
        const Node n = self->load(at);
        const size_t pos = LowerBound(n, key, 0);
        if (pos < n.entries.size() && n.entries[pos].key == key) found = n.entries[pos].recno;
        if (n.leaf()) break;
        at = n.children[pos];
      }
    } catch (...) {
      self->leaveUpdate(false);
      throw;
    }
    self->endUpdate();
    return found;
  }

  void insert(size_t tag, std::string_view key, uint32_t recno) override {
    change(tag, key, [&] { insertEntry(key, recno); });
  }

  void remove(size_t tag, std::string_view key, uint32_t recno) override {
    change(tag, key, [&] { removeEntry(key, recno); });
  }

  void emptyAllTags() override {
    checkWritable();
    beginUpdate();
    try {
      // The header keeps its definition; one empty root page follows it.
      cache_.clear();
      dirty_.clear();
      released_.clear();
      header_.root = kPageSize;
      header_.nextFree = 0;
      ++header_.counter;
      uint8_t page[kPageSize];
      EncodePage(Node{}, header_, page);
      file_.write(kPageSize, page, kPageSize);
      file_.truncate(2 * kPageSize);
      EncodeHeader(header_, page);
      file_.write(0, page, kPageSize);
      fileEnd_ = 2 * kPageSize;
      changed_ = false;
    } catch (...) {
      discard();
      leaveUpdate(false);
      throw;
    }
    endUpdate();
  }

  void beginUpdate() override {
    if (depth_++ > 0) return;
    if (!shared_) return;
    if (!readOnly_) file_.lockRange(kIndexLockOffset, 1);
    try {
      discard();
    } catch (...) {
      leaveUpdate(false);
      throw;
    }
  }

  void endUpdate() override { leaveUpdate(true); }
  void sync() override { file_.sync(); }

 private:
  void checkTag(size_t tag) const {
    if (tag != 0) throw Error(ErrorKind::InvalidArgument, path_ + " has no tag number " + std::to_string(tag + 1));
  }

  void checkWritable() const {
    if (readOnly_) throw Error(ErrorKind::InvalidArgument, path_ + " is open for reading only");
    if (header_.descending)
      throw Error(ErrorKind::NotSupported, path_ + " is a descending index, which this program does not keep");
  }

  template <class Op>
  void change(size_t tag, std::string_view key, Op op) {
    checkTag(tag);
    checkWritable();
    if (key.size() != header_.keyLength)
      throw Error(ErrorKind::InvalidArgument, path_ + ": a key of " + std::to_string(key.size()) + " bytes for " +
                                                  std::to_string(header_.keyLength) + "-byte keys");
    beginUpdate();
    try {
      op();
    } catch (...) {
      discard();
      leaveUpdate(false);
      throw;
    }
    changed_ = true;
    endUpdate();
  }

  void leaveUpdate(bool write) {
    if (depth_ == 0 || --depth_ > 0) return;
    try {
      if (write && changed_) writeChanges();
    } catch (...) {
      unlock();
      discard();
      throw;
    }
    unlock();
  }

  void unlock() noexcept {
    if (shared_ && !readOnly_) file_.unlockRange(kIndexLockOffset, 1);
  }

  void readHeader() {
    uint8_t page[kPageSize];
    file_.read(0, page, kPageSize);
    header_ = ParseHeader(page, path_);
    fileEnd_ = (file_.size() + kPageSize - 1) / kPageSize * kPageSize;
  }

  // Forgets every page held and every change not yet written.
  void discard() {
    cache_.clear();
    dirty_.clear();
    released_.clear();
    changed_ = false;
    readHeader();
  }

  void writeChanges() {
    uint8_t page[kPageSize];
    for (uint32_t offset : dirty_) {
      EncodePage(cache_.at(offset), header_, page);
      file_.write(offset, page, kPageSize);
    }
    dirty_.clear();
    for (uint32_t offset : released_) {
      EncodeFreePage(header_.nextFree, header_, page);
      file_.write(offset, page, kPageSize);
      header_.nextFree = offset;
      cache_.erase(offset);
    }
    released_.clear();
    ++header_.counter;
    EncodeHeader(header_, page);
    file_.write(0, page, kPageSize);
    changed_ = false;
    if (shared_ || cache_.size() > 4096) cache_.clear();
  }

  Node& node(uint32_t offset) {
    auto it = cache_.find(offset);
    if (it != cache_.end()) return it->second;
    return cache_.emplace(offset, load(offset)).first->second;
  }

  // A page as the cache holds it or, when it holds none, as read now (a
  // walk reads every page once and keeps none).
  Node load(uint32_t offset) const {
    auto it = cache_.find(offset);
    if (it != cache_.end()) return it->second;
    if (offset < kPageSize || offset % kPageSize != 0 || offset + uint64_t{kPageSize} > fileEnd_)
      throw Error(ErrorKind::Corruption,
                  path_ + ": a page offset " + std::to_string(offset) + " that is not a page of the file");
    uint8_t page[kPageSize];
    file_.read(offset, page, kPageSize);
    return ParsePage(page, header_, path_ + ", page at " + std::to_string(offset));
  }

  Node& edit(uint32_t offset) {
    Node& n = node(offset);
    dirty_.insert(offset);
    return n;
  }

  uint32_t allocate(Node fresh) {
    uint32_t offset = 0;
    if (!released_.empty()) {
      offset = released_.back();
      released_.pop_back();
    } else if (header_.nextFree != 0) {
      const uint32_t head = header_.nextFree;
      uint8_t page[kPageSize];
      if (head >= kPageSize && head % kPageSize == 0 && head + uint64_t{kPageSize} <= fileEnd_) {
        file_.read(head, page, kPageSize);
        const uint32_t next = Le32(page + 2 + (size_t{header_.maxItems} + 1) * 2);
        const bool linkSound = next == 0 || (next != head && next >= kPageSize && next % kPageSize == 0 &&
                                             next + uint64_t{kPageSize} <= fileEnd_);
        if (Le16(page) == 0 && Le16(page + 2) == 2 + (header_.maxItems + 1) * 2 && linkSound &&
            !cache_.count(head)) {
          offset = head;
          header_.nextFree = next;
        }
      }
      // A head not in the form of a free page (a damaged list) is left
      // alone: the file grows rather than reuse a page that may be in use.
    }
    if (offset == 0) {
      if (fileEnd_ + kPageSize > 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, path_ + " cannot grow past 4 GB");
      offset = static_cast<uint32_t>(fileEnd_);
      fileEnd_ += kPageSize;
    }
    cache_[offset] = std::move(fresh);
    dirty_.insert(offset);
    return offset;
  }

  void release(uint32_t offset) {
    dirty_.erase(offset);
    cache_.erase(offset);
    released_.push_back(offset);
  }

  void walk(uint32_t offset, const std::function<void(std::string_view, uint32_t)>& visit, std::set<uint32_t>& seen,
            size_t depth) {
    if (depth > kMaxDepth || !seen.insert(offset).second)
      throw Error(ErrorKind::Corruption, path_ + ": the pages form a loop at page " + std::to_string(offset));
    const Node n = load(offset);
    const size_t count = n.entries.size();
    for (size_t k = 0; k <= count; ++k) {
      // A descending file holds its keys from the highest down: walked from
      // its end, it gives stored (ascending) order.
      const size_t i = header_.descending ? count - k : k;
      if (!n.leaf()) walk(n.children[i], visit, seen, depth + 1);
      if (header_.descending) {
        if (i > 0) visit(n.entries[i - 1].key, n.entries[i - 1].recno);
      } else if (i < count) {
        visit(n.entries[i].key, n.entries[i].recno);
      }
    }
  }

  struct Step {
    uint32_t page;
    size_t child;  // which child of `page` the path went down
  };

  void insertEntry(std::string_view key, uint32_t recno) {
    std::vector<Step> path;
    uint32_t at = header_.root;
    for (;;) {
      if (path.size() > kMaxDepth) throw Error(ErrorKind::Corruption, path_ + ": the pages form a loop");
      Node& n = node(at);
      const size_t pos = LowerBound(n, key, recno);
      if (pos < n.entries.size() && Compare(n.entries[pos], key, recno) == 0)
        throw Error(ErrorKind::Corruption, path_ + ": record " + std::to_string(recno) + " is already in the index");
      if (n.leaf()) {
        edit(at).entries.insert(n.entries.begin() + static_cast<std::ptrdiff_t>(pos),
                                KeyEntry{std::string(key), recno});
        break;
      }
      path.push_back(Step{at, pos});
      at = n.children[pos];
    }
    // Split every page that overflowed, from the leaf up: the middle entry
    // goes up, the entries before it move to a new page on its left.
    while (node(at).entries.size() > header_.maxItems) {
      Node& full = edit(at);
      const size_t mid = full.entries.size() / 2;
      Node left;
      left.entries.assign(full.entries.begin(), full.entries.begin() + static_cast<std::ptrdiff_t>(mid));
      KeyEntry middle = std::move(full.entries[mid]);
      full.entries.erase(full.entries.begin(), full.entries.begin() + static_cast<std::ptrdiff_t>(mid) + 1);
      if (!full.leaf()) {
        left.children.assign(full.children.begin(), full.children.begin() + static_cast<std::ptrdiff_t>(mid) + 1);
        full.children.erase(full.children.begin(), full.children.begin() + static_cast<std::ptrdiff_t>(mid) + 1);
      }
      const uint32_t leftAt = allocate(std::move(left));
      if (path.empty()) {
        Node root;
        root.entries.push_back(std::move(middle));
        root.children = {leftAt, at};
        header_.root = allocate(std::move(root));
        break;
      }
      const Step up = path.back();
      path.pop_back();
      Node& parent = edit(up.page);
      parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(up.child), std::move(middle));
      parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(up.child), leftAt);
      at = up.page;
    }
  }

  void removeEntry(std::string_view key, uint32_t recno) {
    std::vector<Step> path;
    uint32_t at = header_.root;
    size_t pos = 0;
    for (;;) {
      if (path.size() > kMaxDepth) throw Error(ErrorKind::Corruption, path_ + ": the pages form a loop");
      Node& n = node(at);
      pos = LowerBound(n, key, recno);
      if (pos < n.entries.size() && Compare(n.entries[pos], key, recno) == 0) break;
      if (n.leaf())
        throw Error(ErrorKind::Corruption,
                    path_ + ": record " + std::to_string(recno) + " is not in the index under its key");
      path.push_back(Step{at, pos});
      at = n.children[pos];
    }
    if (!node(at).leaf()) {
      // An interior entry takes the place of the last entry before it,
      // which always sits in a leaf.
      const uint32_t holder = at;
      path.push_back(Step{at, pos});
      at = node(at).children[pos];
      while (!node(at).leaf()) {
        if (path.size() > kMaxDepth) throw Error(ErrorKind::Corruption, path_ + ": the pages form a loop");
        path.push_back(Step{at, node(at).entries.size()});
        at = node(at).children.back();
      }
      Node& leaf = edit(at);
      KeyEntry before = std::move(leaf.entries.back());
      leaf.entries.pop_back();
      edit(holder).entries[pos] = std::move(before);
    } else {
      Node& leaf = edit(at);
      leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    rebalance(at, path);
  }

  // Brings page `at` (reached through `path`) back to half full, borrowing
  // from or merging with a sibling, up the path as far as merges reach.
  void rebalance(uint32_t at, std::vector<Step>& path) {
    const size_t least = std::max<size_t>(1, header_.halfPage);
    while (!path.empty() && node(at).entries.size() < least) {
      const Step up = path.back();
      path.pop_back();
      Node& parent = edit(up.page);
      const size_t i = up.child;
      const bool hasLeft = i > 0;
      const size_t sepIndex = hasLeft ? i - 1 : i;
      const uint32_t leftAt = hasLeft ? parent.children[i - 1] : at;
      const uint32_t rightAt = hasLeft ? at : parent.children[i + 1];
      Node& left = edit(leftAt);
      Node& right = edit(rightAt);
      if (left.entries.size() + right.entries.size() + 1 <= header_.maxItems) {
        // Merge: left, the separator, right in the left page.
        left.entries.push_back(std::move(parent.entries[sepIndex]));
        left.entries.insert(left.entries.end(), std::make_move_iterator(right.entries.begin()),
                            std::make_move_iterator(right.entries.end()));
        left.children.insert(left.children.end(), right.children.begin(), right.children.end());
        parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(sepIndex));
        parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(sepIndex) + 1);
        release(rightAt);
        at = up.page;
        continue;
      }
      // Borrow through the parent from the fuller sibling.
      if (hasLeft) {
        right.entries.insert(right.entries.begin(), std::move(parent.entries[sepIndex]));
        parent.entries[sepIndex] = std::move(left.entries.back());
        left.entries.pop_back();
        if (!left.leaf()) {
          right.children.insert(right.children.begin(), left.children.back());
          left.children.pop_back();
        }
      } else {
        left.entries.push_back(std::move(parent.entries[sepIndex]));
        parent.entries[sepIndex] = std::move(right.entries.front());
        right.entries.erase(right.entries.begin());
        if (!right.leaf()) {
          left.children.push_back(right.children.front());
          right.children.erase(right.children.begin());
        }
      }
      return;
    }
    // A root left without keys above one child gives way to that child.
    Node& root = node(header_.root);
    if (root.entries.empty() && !root.leaf()) {
      const uint32_t old = header_.root;
      header_.root = root.children.front();
      release(old);
    }
  }

  PlatformFile file_;
  std::string path_;
  bool readOnly_;
  bool shared_;
  Header header_;
  std::vector<TagDefinition> definitions_;
  std::map<uint32_t, Node> cache_;  // node references stay valid while others are added
  std::set<uint32_t> dirty_;
  std::vector<uint32_t> released_;
  uint64_t fileEnd_ = 0;
  int depth_ = 0;
  bool changed_ = false;
};

// The pages of a tree over `entries` (stored order) built bottom-up: each
// level's pages as full as the header allows, every page but the root at
// least half full. Returns the root's offset; `pages` receives each page.
uint32_t BuildTree(const Header& h, std::vector<KeyEntry> entries, std::vector<uint32_t> children,
                   std::vector<std::pair<uint32_t, Node>>& pages, uint32_t& nextOffset) {
  const size_t most = h.maxItems;
  for (;;) {
    const size_t n = entries.size();
    if (n <= most) {
      Node root;
      root.entries = std::move(entries);
      root.children = std::move(children);
      const uint32_t offset = nextOffset;
      nextOffset += kPageSize;
      pages.emplace_back(offset, std::move(root));
      return offset;
    }
    // p pages hold n - (p - 1) entries; the p - 1 between them go up.
    const size_t p = (n + 1 + most) / (most + 1);
    const size_t held = n - (p - 1);
    std::vector<KeyEntry> upEntries;
    std::vector<uint32_t> upChildren;
    size_t from = 0;
    for (size_t j = 0; j < p; ++j) {
      const size_t take = held / p + (j < held % p ? 1 : 0);
      Node page;
      page.entries.assign(std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(from)),
                          std::make_move_iterator(entries.begin() + static_cast<std::ptrdiff_t>(from + take)));
      if (!children.empty())
        page.children.assign(children.begin() + static_cast<std::ptrdiff_t>(from),
                             children.begin() + static_cast<std::ptrdiff_t>(from + take + 1));
      const uint32_t offset = nextOffset;
      nextOffset += kPageSize;
      pages.emplace_back(offset, std::move(page));
      upChildren.push_back(offset);
      from += take;
      // Child i sits before entry i, so a page's children start at the
      // index of its first entry.
      if (j + 1 < p) upEntries.push_back(std::move(entries[from++]));
    }
    entries = std::move(upEntries);
    children = std::move(upChildren);
  }
}

}  // namespace

std::unique_ptr<StructuralIndex> OpenNtx(const std::string& path, bool readOnly, bool shared,
                                         const KeyTypeResolver& keyTypeOf, FileFaults* faults) {
  return std::make_unique<NtxIndex>(path, readOnly, shared, keyTypeOf, faults);
}

void WriteNtx(const std::string& path, const std::string& model, const TagDefinition& tag,
              const std::vector<KeyEntry>& sortedEntries) {
  Header header;
  if (model.empty()) {
    header = NewHeader(tag);
  } else {
    PlatformFile old;
    old.open(model, false, OpenLock::None);
    uint8_t bytes[kPageSize];
    old.read(0, bytes, kPageSize);
    header = ParseHeader(bytes, model);
    ++header.counter;
    // The table's fields may have changed under the index (alter, convert):
    // the key's length and expressions are the definition's, the page
    // layout the one the runtimes give that length. An unchanged length
    // keeps the file's own layout.
    if (tag.keyLength > 0 && (tag.keyLength != header.keyLength || tag.keyDecimals != header.keyDecimals)) {
      const Header fresh = NewHeader(tag);
      header.keyLength = fresh.keyLength;
      header.keyDecimals = fresh.keyDecimals;
      header.itemSize = fresh.itemSize;
      header.maxItems = fresh.maxItems;
      header.halfPage = fresh.halfPage;
    }
    if (!tag.keyExpression.empty()) header.keyExpression = tag.keyExpression;
    if (tag.forExpression != header.forExpression) {
      header.forExpression = tag.forExpression;
      header.signature = static_cast<uint16_t>(tag.forExpression.empty() ? header.signature & ~kForFlag : header.signature | kForFlag);
    }
  }
  std::vector<std::pair<uint32_t, Node>> pages;
  uint32_t next = kPageSize;
  header.root = BuildTree(header, sortedEntries, {}, pages, next);
  header.nextFree = 0;
  PlatformFile out;
  out.create(path);
  uint8_t bytes[kPageSize];
  for (const auto& [offset, node] : pages) {
    EncodePage(node, header, bytes);
    out.write(offset, bytes, kPageSize);
  }
  EncodeHeader(header, bytes);
  out.write(0, bytes, kPageSize);
}

std::vector<KeyEntry> SampleNtx(const std::string& path, size_t count) {
  PlatformFile file;
  file.open(path, false, OpenLock::None);
  uint8_t bytes[kPageSize];
  file.read(0, bytes, kPageSize);
  const Header header = ParseHeader(bytes, path);
  const uint64_t size = file.size();
  auto page = [&](uint32_t offset) {
    if (offset < kPageSize || offset % kPageSize != 0 || offset + uint64_t{kPageSize} > size)
      throw Error(ErrorKind::Corruption, path + ": a page offset " + std::to_string(offset) + " outside the file");
    file.read(offset, bytes, kPageSize);
    return ParsePage(bytes, header, path + ", page at " + std::to_string(offset));
  };
  const Node root = page(header.root);
  std::vector<KeyEntry> all;
  if (root.leaf()) {
    all = root.entries;
  } else {
    for (size_t i = 0; i < root.children.size(); ++i) {
      if (root.children[i] == header.root) throw Error(ErrorKind::Corruption, path + ": the root is its own child");
      Node child = page(root.children[i]);
      all.insert(all.end(), child.entries.begin(), child.entries.end());
      if (i < root.entries.size()) all.push_back(root.entries[i]);
    }
  }
  if (all.size() <= count) return all;
  std::vector<KeyEntry> spread;
  for (size_t k = 0; k < count; ++k) spread.push_back(all[k * all.size() / count]);
  return spread;
}

TagDefinition ReadNtxDefinition(const std::string& path, const KeyTypeResolver& keyTypeOf) {
  return OpenNtx(path, true, true, keyTypeOf)->tags().front();
}

}  // namespace xbase::index
