// NsxTree: one tag of an .nsx bag as a B-tree of pages (layout in
// nsx_page.h), walked, and changed one entry at a time the way the format
// keeps it: an entry goes into its leaf; a page that overflows splits around
// its middle entry (around its last when the entry went after every other),
// which moves up into the parent (a root that splits makes a new root); a removed branch entry is replaced by the next entry of the
// tag; a page that falls under half full merges with a neighbour when the
// two fit one page, and an empty one borrows an entry through the parent; a
// root branch left with one child hands the root to it.
//
// Descents search branch pages in the file's bytes. The common insert or
// remove (the entry goes into or leaves a leaf, which neither overflows nor
// falls under half full) changes the leaf's bytes in place
// (nsx_leaf_edit.cpp), kept with the key before the leaf they were stored
// against until flush() writes them. A change on the general path (a split,
// a merge, an entry of a branch page) decodes the pages it changes (and a
// leaf changed in place is decoded from its bytes), and flush() encodes and
// writes them; pages are held decoded only until then. A leaf's first
// entry is compressed against the entry just before the leaf in the tag's
// order, which flush() finds again from the root: a leaf changed in place
// is encoded again only when that entry is no longer the one it was stored
// against.
#pragma once

#include <array>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/index/nsx_page.h"

namespace xbase::index::nsx {

// What a tree needs from its file.
class PageStore {
 public:
  virtual ~PageStore() = default;
  // Reads the page at `offset` (kPageSize bytes); throws Error.
  virtual void readPage(uint32_t offset, uint8_t* page) = 0;
  // The page's bytes where they can be read without a copy (the file's
  // mapping), valid until the next write; null otherwise. Throws Error as
  // readPage does.
  virtual const uint8_t* viewPage(uint32_t /*offset*/) { return nullptr; }
  virtual void writePage(uint32_t offset, const uint8_t* page) = 0;
  // A page for the tree to fill (from the free list or the end of the file).
  virtual uint32_t allocatePage() = 0;
  // A page the tree no longer uses.
  virtual void releasePage(uint32_t offset) = 0;
};

class NsxTree {
 public:
  // `where` names the tag and file in error messages.
  NsxTree(PageStore& store, const KeyFormat& format, uint32_t root, std::string where);

  uint32_t root() const { return root_; }
  // Counts page changes, so that a caller can tell whether a failed
  // insert/remove had begun to change pages.
  uint64_t touches() const { return touches_; }

  // Every entry in stored order. Throws Error(Corruption) on a broken page.
  void forEach(const std::function<void(std::string_view key, uint32_t recno)>& visit);

  // `key` is keyLength bytes. insert() throws Error(Corruption) when the
  // entry is already there, remove() when it is not.
  void insert(std::string_view key, uint32_t recno);
  void remove(std::string_view key, uint32_t recno);

  // Encodes and writes every changed page.
  void flush();
  // Forgets the pages held in memory when there are many and none is
  // waiting to be written.
  void trimCache();

 private:
  struct Step {
    uint32_t page;
    size_t child;        // entry index where the search stopped / child taken
    std::string before;  // key just before this page's subtree ("" none)
  };

  Node& load(uint32_t page, std::string_view before);
  // One step down towards (key, recno) from `page`, through the page held
  // decoded when there is one, else through the file's bytes without
  // decoding them. Down: `page` is now the child to take and `before` the
  // key before its subtree (left as it was for the lowest child). Leaf:
  // `page` is a leaf not held decoded, its bytes (changed in place or the
  // file's) in `bytes`. HeldLeaf: a leaf held decoded. OnBranch: the entry
  // is one of the branch page's own. Damaged: the bytes are not a page.
  enum class Descent { Down, Leaf, HeldLeaf, OnBranch, Damaged };
  Descent stepDown(uint32_t& page, std::string_view key, uint32_t recno, std::string& before, uint8_t* bytes);
  void touch(uint32_t page) {
    dirty_.insert(page);
    ++touches_;
    reshaped_ = true;
  }
  // The in-place path of insert (`insert`) or remove; false when the
  // general path must do it.
  bool changeInPlace(std::string_view key, uint32_t recno, bool insert);
  void release(uint32_t page);
  // The key just before the leaf at `leafPage` in the tag's order, found
  // from the root by the leaf's first entry (`firstKey`, `firstRecno`).
  std::string keyBefore(uint32_t leafPage, std::string_view firstKey, uint32_t firstRecno);
  std::string keyBefore(uint32_t leafPage);  // of a leaf held decoded
  bool overfull(const Node& node, std::string_view before) const;
  bool underfull(const Node& node, std::string_view before) const;
  void splitUpward(std::vector<Step>& path, bool appended);
  void rebalance(std::vector<Step>& path);
  std::string pageName(uint32_t page) const;

  PageStore& store_;
  KeyFormat format_;
  uint32_t root_;
  std::string where_;
  std::unordered_map<uint32_t, Node> nodes_;
  std::set<uint32_t> dirty_;
  // Leaves changed in place: their bytes and the key before the leaf they
  // were stored against. A handful per update, in raw_[0, rawCount_); the
  // slots' storage is kept from one update to the next.
  struct RawLeaf {
    uint32_t page = 0;
    std::array<uint8_t, kPageSize> bytes;
    std::string before;
  };
  RawLeaf* findRaw(uint32_t page);
  void dropRaw(RawLeaf* leaf);
  std::vector<RawLeaf> raw_;
  size_t rawCount_ = 0;
  bool reshaped_ = false;  // a page changed on the general path since flush()
  std::string descentBefore_;  // changeInPlace's key before, storage kept
  uint64_t touches_ = 0;
};

}  // namespace xbase::index::nsx
