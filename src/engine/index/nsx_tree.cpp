// B-tree of one .nsx tag (see nsx_tree.h; page layout in nsx_page.h).
#include "engine/index/nsx_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/base/prefetch.h"

namespace xbase::index::nsx {

namespace {

// Deeper than any real tag (a 4-entry branch level per 2 levels of 4 billion
// records is far less); a deeper path means the pages loop.
constexpr size_t kMaxDepth = 64;

int Compare(const KeyEntry& e, std::string_view key, uint32_t recno) {
  const int c = std::string_view(e.key).compare(key);
  if (c != 0) return c;
  return e.recno < recno ? -1 : (e.recno > recno ? 1 : 0);
}

// First entry not below (key, recno).
size_t LowerBound(const std::vector<KeyEntry>& entries, std::string_view key, uint32_t recno) {
  size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (Compare(entries[mid], key, recno) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

NsxTree::NsxTree(PageStore& store, const KeyFormat& format, uint32_t root, std::string where)
    : store_(store), format_(format), root_(root), where_(std::move(where)) {}

std::string NsxTree::pageName(uint32_t page) const {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", page);
  return where_ + ", page at 0x" + hex;
}

Node& NsxTree::load(uint32_t page, std::string_view before) {
  auto it = nodes_.find(page);
  if (it != nodes_.end()) return it->second;
  if (RawLeaf* raw = findRaw(page)) {
    // Changed in place: decoded against the key it was stored against, and
    // encoded again by flush().
    Node& node =
        nodes_.emplace(page, DecodePage(raw->bytes.data(), format_, raw->before, pageName(page))).first->second;
    dropRaw(raw);
    touch(page);
    return node;
  }
  uint8_t bytes[kPageSize];
  store_.readPage(page, bytes);
  return nodes_.emplace(page, DecodePage(bytes, format_, before, pageName(page))).first->second;
}

NsxTree::RawLeaf* NsxTree::findRaw(uint32_t page) {
  for (size_t i = 0; i < rawCount_; ++i) {
    if (raw_[i].page == page) return &raw_[i];
  }
  return nullptr;
}

void NsxTree::dropRaw(RawLeaf* leaf) {
  RawLeaf& last = raw_[rawCount_ - 1];
  if (leaf != &last) std::swap(*leaf, last);
  --rawCount_;
}

void NsxTree::release(uint32_t page) {
  nodes_.erase(page);
  if (RawLeaf* raw = findRaw(page)) dropRaw(raw);
  dirty_.erase(page);
  store_.releasePage(page);
}

void NsxTree::trimCache() {
  // Descents read the file's bytes of pages not held; pages are held
  // decoded only while a change on the general path needs them.
  if (dirty_.empty()) nodes_.clear();
}

void NsxTree::forEach(const std::function<void(std::string_view key, uint32_t recno)>& visit) {
  std::unordered_set<uint32_t> seen;
  std::string before;
  // Pages not already held are decoded for the walk only, so walking a large
  // tag does not keep it in memory.
  std::function<void(uint32_t, size_t)> walk = [&](uint32_t page, size_t depth) {
    if (depth > kMaxDepth || !seen.insert(page).second)
      throw Error(ErrorKind::Corruption, pageName(page) + ": the tag's pages loop");
    Node scratch;
    const Node* node;
    auto it = nodes_.find(page);
    const RawLeaf* raw = findRaw(page);
    if (it != nodes_.end()) {
      node = &it->second;
    } else if (raw != nullptr) {
      scratch = DecodePage(raw->bytes.data(), format_, raw->before, pageName(page));
      node = &scratch;
    } else {
      uint8_t bytes[kPageSize];
      store_.readPage(page, bytes);
      scratch = DecodePage(bytes, format_, before, pageName(page));
      node = &scratch;
    }
    if (node->leaf) {
      for (const KeyEntry& e : node->entries) visit(e.key, e.recno);
      if (!node->entries.empty()) before = node->entries.back().key;
      return;
    }
    walk(node->children[0], depth + 1);
    for (size_t i = 0; i < node->entries.size(); ++i) {
      visit(node->entries[i].key, node->entries[i].recno);
      before = node->entries[i].key;
      walk(node->children[i + 1], depth + 1);
    }
  };
  walk(root_, 0);
}

bool NsxTree::overfull(const Node& node, std::string_view before) const {
  return node.leaf ? LeafSize(node.entries, before, format_) > kPageSize
                   : node.entries.size() > MaxBranchEntries(format_);
}

bool NsxTree::underfull(const Node& node, std::string_view before) const {
  return node.leaf ? LeafSize(node.entries, before, format_) < kPageSize / 2
                   : node.entries.size() < MaxBranchEntries(format_) / 2;
}

NsxTree::Descent NsxTree::stepDown(uint32_t& page, std::string_view key, uint32_t recno, std::string& before,
                                    uint8_t* bytes) {
  auto it = nodes_.find(page);
  if (it != nodes_.end()) {
    const Node& node = it->second;
    if (node.leaf) return Descent::HeldLeaf;
    const size_t i = LowerBound(node.entries, key, recno);
    if (i < node.entries.size() && Compare(node.entries[i], key, recno) == 0) return Descent::OnBranch;
    if (i > 0) before = node.entries[i - 1].key;
    page = node.children[i];
    return Descent::Down;
  }
  if (RawLeaf* raw = findRaw(page)) {
    std::memcpy(bytes, raw->bytes.data(), kPageSize);
    return Descent::Leaf;
  }
  // The file's bytes, copied only for a leaf (which is then changed in
  // `bytes`).
  const uint8_t* p = store_.viewPage(page);
  if (p == nullptr) {
    store_.readPage(page, bytes);
    p = bytes;
  } else {
    PrefetchBytes(p, kPageSize);
  }
  if (p[0] > (kNodeLeaf | kNodeRoot)) return Descent::Damaged;
  if (p[0] & kNodeLeaf) {
    if (p != bytes) std::memcpy(bytes, p, kPageSize);
    return Descent::Leaf;
  }
  // A branch page searched in its bytes: entries of (child, recno, key) at
  // a fixed size, so no need to decode it.
  const size_t n = format_.keyLength;
  const size_t count = Le16(p + 2);
  if (count == 0 || count > MaxBranchEntries(format_)) return Descent::Damaged;
  const size_t width = 8 + n;
  const uint8_t* first = p + kBranchHeaderSize;
  size_t lo = 0, hi = count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const uint8_t* e = first + mid * width;
    const int c = std::memcmp(e + 8, key.data(), n);
    if (c < 0 || (c == 0 && Le32(e + 4) < recno)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < count && Le32(first + lo * width + 4) == recno && std::memcmp(first + lo * width + 8, key.data(), n) == 0)
    return Descent::OnBranch;
  if (lo == 0) {
    page = Le32(p + 4);
  } else {
    const uint8_t* e = first + (lo - 1) * width;
    before.assign(reinterpret_cast<const char*>(e + 8), n);
    page = Le32(e);
  }
  return Descent::Down;
}

bool NsxTree::changeInPlace(std::string_view key, uint32_t recno, bool insert) {
  uint32_t page = root_;
  std::string& before = descentBefore_;
  before.clear();
  for (size_t depth = 0; depth <= kMaxDepth; ++depth) {
    auto it = nodes_.find(page);
    // A leaf held decoded but unchanged is the file's bytes: changed there
    // in place instead, it is no longer held.
    if (it != nodes_.end() && it->second.leaf && dirty_.count(page) == 0) nodes_.erase(it);
    RawLeaf* leaf = findRaw(page);
    if (leaf == nullptr) {
      // The next free slot, taken only when the change is made.
      if (raw_.size() == rawCount_) raw_.emplace_back();
      RawLeaf& slot = raw_[rawCount_];
      const uint32_t at = page;
      const Descent step = stepDown(page, key, recno, before, slot.bytes.data());
      if (step == Descent::Down) continue;
      if (step != Descent::Leaf) return false;
      slot.page = at;
      slot.before = before;
    }
    RawLeaf& target = leaf != nullptr ? *leaf : raw_[rawCount_];
    // Both leave the bytes as they were when they refuse.
    const bool done = insert ? InsertIntoLeaf(target.bytes.data(), key, recno, target.before, format_)
                             : RemoveFromLeaf(target.bytes.data(), key, recno, target.before, format_,
                                              page == root_);
    if (!done) return false;
    if (leaf == nullptr) ++rawCount_;
    ++touches_;
    return true;
  }
  return false;
}

void NsxTree::insert(std::string_view key, uint32_t recno) {
  if (key.size() != format_.keyLength)
    throw Error(ErrorKind::InvalidArgument, where_ + ": a key of " + std::to_string(key.size()) +
                                                " bytes for a tag of " + std::to_string(format_.keyLength));
  if (changeInPlace(key, recno, true)) return;
  std::vector<Step> path;
  uint32_t page = root_;
  std::string before;
  bool last = true;  // the entry goes after every entry of the tag
  for (;;) {
    if (path.size() > kMaxDepth) throw Error(ErrorKind::Corruption, pageName(page) + ": the tag's pages loop");
    Node& node = load(page, before);
    const size_t i = LowerBound(node.entries, key, recno);
    if (i < node.entries.size() && Compare(node.entries[i], key, recno) == 0)
      throw Error(ErrorKind::Corruption, where_ + ": record " + std::to_string(recno) +
                                             " is already in the tag under the same key");
    last = last && i == node.entries.size();
    path.push_back({page, i, before});
    if (node.leaf) {
      node.entries.insert(node.entries.begin() + static_cast<std::ptrdiff_t>(i),
                          KeyEntry{std::string(key), recno});
      touch(page);
      break;
    }
    if (i > 0) before = node.entries[i - 1].key;
    page = node.children[i];
  }
  splitUpward(path, last);
}

void NsxTree::splitUpward(std::vector<Step>& path, bool appended) {
  for (size_t level = path.size(); level-- > 0;) {
    const uint32_t page = path[level].page;
    Node& node = nodes_.at(page);
    if (!overfull(node, path[level].before)) return;

    // Split around the middle (by bytes for a leaf, by count for a branch);
    // a tag that grows at its end (increasing keys) splits off only its
    // last entry, so that its pages stay full rather than half full.
    size_t middle = node.entries.size() / 2;
    if (appended) {
      middle = node.entries.size() - 2;
    } else if (node.leaf) {
      const size_t total = LeafSize(node.entries, path[level].before, format_);
      size_t running = kLeafHeaderSize;
      std::string_view previous = path[level].before;
      for (size_t i = 0; i < node.entries.size(); ++i) {
        running += LeafEntryTailSize(node.entries[i].key, previous, format_) + 4;
        previous = node.entries[i].key;
        if (running >= total / 2) {
          middle = i;
          break;
        }
      }
    }
    middle = std::clamp<size_t>(middle, 1, node.entries.size() - 2);
    Node right;
    right.leaf = node.leaf;
    right.entries.assign(std::make_move_iterator(node.entries.begin() + static_cast<std::ptrdiff_t>(middle) + 1),
                         std::make_move_iterator(node.entries.end()));
    if (!node.leaf) {
      right.children.assign(node.children.begin() + static_cast<std::ptrdiff_t>(middle) + 1,
                            node.children.end());
      node.children.resize(middle + 1);
    }
    KeyEntry separator = std::move(node.entries[middle]);
    node.entries.resize(middle);
    const uint32_t rightPage = store_.allocatePage();
    nodes_[rightPage] = std::move(right);
    touch(page);
    touch(rightPage);

    if (level == 0) {
      Node top;
      top.leaf = false;
      top.entries.push_back(std::move(separator));
      top.children = {page, rightPage};
      const uint32_t topPage = store_.allocatePage();
      nodes_[topPage] = std::move(top);
      touch(topPage);
      root_ = topPage;
      return;
    }
    Node& parent = nodes_.at(path[level - 1].page);
    const size_t child = path[level - 1].child;
    parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(child), std::move(separator));
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(child) + 1, rightPage);
    touch(path[level - 1].page);
  }
}

void NsxTree::remove(std::string_view key, uint32_t recno) {
  if (key.size() == format_.keyLength && changeInPlace(key, recno, false)) return;
  std::vector<Step> path;
  uint32_t page = root_;
  std::string before;
  for (;;) {
    if (path.size() > kMaxDepth) throw Error(ErrorKind::Corruption, pageName(page) + ": the tag's pages loop");
    Node& node = load(page, before);
    const size_t i = LowerBound(node.entries, key, recno);
    const bool found = i < node.entries.size() && Compare(node.entries[i], key, recno) == 0;
    path.push_back({page, i, before});
    if (found && node.leaf) {
      node.entries.erase(node.entries.begin() + static_cast<std::ptrdiff_t>(i));
      touch(page);
      break;
    }
    if (found) {
      // Replace the branch entry by the next entry of the tag: the first
      // entry of the leftmost leaf of the subtree to its right.
      path.back().child = i + 1;
      const std::string& separator = node.entries[i].key;
      uint32_t down = node.children[i + 1];
      for (;;) {
        if (path.size() > kMaxDepth) throw Error(ErrorKind::Corruption, pageName(down) + ": the tag's pages loop");
        Node& lower = load(down, separator);
        path.push_back({down, 0, separator});
        if (lower.leaf) break;
        down = lower.children[0];
      }
      Node& leaf = nodes_.at(down);
      if (leaf.entries.empty()) throw Error(ErrorKind::Corruption, pageName(down) + ": an empty leaf below a branch");
      KeyEntry next = std::move(leaf.entries.front());
      leaf.entries.erase(leaf.entries.begin());
      for (size_t level = path.size() - 1; path[level].page != page; --level) path[level].before = next.key;
      node.entries[i] = std::move(next);
      touch(page);
      touch(down);
      break;
    }
    if (node.leaf)
      throw Error(ErrorKind::Corruption, where_ + ": record " + std::to_string(recno) +
                                             " is not in the tag under the key it should have");
    if (i > 0) before = node.entries[i - 1].key;
    page = node.children[i];
  }
  rebalance(path);
}

void NsxTree::rebalance(std::vector<Step>& path) {
  for (size_t level = path.size() - 1;; --level) {
    const uint32_t page = path[level].page;
    Node& node = nodes_.at(page);
    if (level == 0) {
      // A root branch left without entries hands the root to its only child.
      if (!node.leaf && node.entries.empty()) {
        const uint32_t child = node.children[0];
        load(child, "");
        root_ = child;
        touch(child);
        release(page);
      }
      return;
    }
    if (!underfull(node, path[level].before)) return;

    const uint32_t parentPage = path[level - 1].page;
    Node& parent = nodes_.at(parentPage);
    const size_t at = path[level - 1].child;
    auto mismatch = [&](const Node& sibling, uint32_t siblingPage) {
      if (sibling.leaf != node.leaf)
        throw Error(ErrorKind::Corruption, pageName(siblingPage) + ": leaves at different depths");
    };
    // Merges `right` (with the separator between them) into `left`.
    auto fits = [&](const Node& left, const KeyEntry& separator, const Node& right, std::string_view leftBefore) {
      if (!left.leaf) return left.entries.size() + 1 + right.entries.size() <= MaxBranchEntries(format_);
      LeafSizer merged(leftBefore, format_);
      for (const KeyEntry& e : left.entries) merged.add(e);
      merged.add(separator);
      for (const KeyEntry& e : right.entries) {
        merged.add(e);
        if (merged.size() > kPageSize) return false;
      }
      return merged.size() <= kPageSize;
    };
    auto merge = [&](Node& left, uint32_t leftPage, size_t separatorIndex, Node& right, uint32_t rightPage) {
      left.entries.push_back(std::move(parent.entries[separatorIndex]));
      std::move(right.entries.begin(), right.entries.end(), std::back_inserter(left.entries));
      left.children.insert(left.children.end(), right.children.begin(), right.children.end());
      parent.entries.erase(parent.entries.begin() + static_cast<std::ptrdiff_t>(separatorIndex));
      parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(separatorIndex) + 1);
      touch(leftPage);
      touch(parentPage);
      release(rightPage);
    };

    if (at > 0) {
      const uint32_t leftPage = parent.children[at - 1];
      const std::string leftBefore = at >= 2 ? parent.entries[at - 2].key : path[level - 1].before;
      Node& left = load(leftPage, leftBefore);
      mismatch(left, leftPage);
      if (fits(left, parent.entries[at - 1], node, leftBefore)) {
        merge(left, leftPage, at - 1, node, page);
        continue;
      }
      if (node.entries.empty()) {  // borrow the left neighbour's last entry
        node.entries.insert(node.entries.begin(), std::move(parent.entries[at - 1]));
        parent.entries[at - 1] = std::move(left.entries.back());
        left.entries.pop_back();
        if (!node.leaf) {
          node.children.insert(node.children.begin(), left.children.back());
          left.children.pop_back();
        }
        touch(leftPage);
        touch(page);
        touch(parentPage);
        return;
      }
    }
    if (at < parent.entries.size()) {
      const uint32_t rightPage = parent.children[at + 1];
      Node& right = load(rightPage, parent.entries[at].key);
      mismatch(right, rightPage);
      if (fits(node, parent.entries[at], right, path[level].before)) {
        merge(node, page, at, right, rightPage);
        continue;
      }
      if (node.entries.empty()) {  // borrow the right neighbour's first entry
        node.entries.push_back(std::move(parent.entries[at]));
        parent.entries[at] = std::move(right.entries.front());
        right.entries.erase(right.entries.begin());
        if (!node.leaf) {
          node.children.push_back(right.children.front());
          right.children.erase(right.children.begin());
        }
        touch(rightPage);
        touch(page);
        touch(parentPage);
      }
    }
    return;
  }
}

std::string NsxTree::keyBefore(uint32_t leafPage, std::string_view firstKey, uint32_t firstRecno) {
  std::string before;
  uint32_t page = root_;
  uint8_t bytes[kPageSize];
  for (size_t depth = 0; page != leafPage; ++depth) {
    if (depth > kMaxDepth || stepDown(page, firstKey, firstRecno, before, bytes) != Descent::Down)
      throw Error(ErrorKind::Corruption, pageName(leafPage) + ": the page is not where its keys belong");
  }
  return before;
}

std::string NsxTree::keyBefore(uint32_t leafPage) {
  const Node& leaf = nodes_.at(leafPage);
  if (leaf.entries.empty()) return "";
  return keyBefore(leafPage, leaf.entries.front().key, leaf.entries.front().recno);
}

void NsxTree::flush() {
  uint8_t bytes[kPageSize];
  // Leaves changed in place are written as they are unless a page changed
  // on the general path meanwhile, which may have moved the key a leaf's
  // first entry is stored against: then they are encoded again below.
  if (reshaped_) {
    for (size_t i = 0; i < rawCount_;) {
      RawLeaf& raw = raw_[i];
      const uint32_t page = raw.page;
      if (nodes_.count(page) != 0) {
        dropRaw(&raw);  // the decoded page is the one to write
        touch(page);
        continue;
      }
      // Its bytes stand when the key before it is still the one its first
      // entry was stored against.
      if (Le16(raw.bytes.data() + 2) == 0) {  // no entry stored against it
        ++i;
        continue;
      }
      const std::optional<KeyEntry> first = FirstLeafEntry(raw.bytes.data(), format_, raw.before);
      if (!first || keyBefore(page, first->key, first->recno) != raw.before) {
        load(page, "");  // decoded (and dropped from the raw leaves) to be encoded again
        continue;
      }
      ++i;
    }
  }
  for (size_t i = 0; i < rawCount_; ++i) store_.writePage(raw_[i].page, raw_[i].bytes.data());
  rawCount_ = 0;
  reshaped_ = false;
  for (uint32_t page : dirty_) {
    const Node& node = nodes_.at(page);
    const std::string before = node.leaf ? keyBefore(page) : std::string();
    EncodePage(node, page == root_, before, format_, bytes);
    store_.writePage(page, bytes);
  }
  dirty_.clear();
}

}  // namespace xbase::index::nsx
