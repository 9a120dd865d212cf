// OpenNsx: an .nsx bag opened for walking and keeping its tags up to date
// (headers in nsx_header.h, pages in nsx_page.h, one tag's tree in
// nsx_tree.h, whole-bag writing in nsx_writer.h).
//
// Changes are grouped by beginUpdate()/endUpdate() (each insert or remove
// outside a group is a group of its own). In shared mode the outermost
// beginUpdate() takes the index lock (one byte at 1,000,000,000 of the .nsx,
// the Clipper scheme's index lock) and, when the version counter at +4 of the
// root header is not the one this program last saw, forgets every page it
// held. The outermost endUpdate() writes the changed pages, the tag headers
// whose root moved, the pages given up (each linked into the free list
// through its +6), then the root header with the version counter bumped and
// the file size; then it releases the lock. A change that fails halfway is
// forgotten, not written.
//
// New pages come from the free list when its head is a page in the form this
// program leaves free pages (zero but for the link), else from the end of the
// file. Zap writes the whole bag again: every tag's header followed by an
// empty root leaf. A bag holding a tag whose keys its application keeps
// (update flags set) opens for reading only.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/index/nsx_header.h"
#include "engine/index/nsx_tree.h"
#include "engine/index/nsx_writer.h"
#include "engine/index/structural_index.h"
#include "engine/base/platform_file.h"

namespace xbase::index {

namespace {

using namespace nsx;

class NsxIndex final : public StructuralIndex, private PageStore {
 public:
  NsxIndex(const std::string& path, bool readOnly, bool shared, FileFaults* faults)
      : path_(path), readOnly_(readOnly), shared_(shared) {
    file_.open(path, !readOnly, OpenLock::None);
    file_.setFaults(faults);
    // With the file to ourselves pages are read from the file's mapping and
    // written straight into it; in shared mode every page goes through the
    // system, so that what other programs wrote is what is read.
    if (!shared) file_.setMappedWrites(true);
    readHeaders();
    // Partial, template, change-only, no-update, shadow and multikey tags get
    // their keys from their application, not from each record's key: such a
    // bag can be walked but not kept by this program.
    for (const Tag& t : tags_) {
      if (!readOnly && t.header.updateFlags != 0) {
        char flags[8];
        std::snprintf(flags, sizeof flags, "%02X", t.header.updateFlags);
        throw Error(ErrorKind::NotSupported, path_ + ": tag " + t.name + " (update flags " + flags +
                                                 ") is kept by its own application, not by this program");
      }
    }
  }

  const std::vector<TagDefinition>& tags() const override { return definitions_; }

  void forEachEntry(size_t tag,
                    const std::function<void(std::string_view key, uint32_t recno)>& visit) const override {
    // Walking reads pages into the trees' caches and, in shared mode, takes
    // the lock: bookkeeping, not a change of the index.
    auto* self = const_cast<NsxIndex*>(this);
    self->checkTag(tag);
    self->beginUpdate();
    try {
      self->tags_[tag].tree->forEach(visit);
    } catch (...) {
      self->leaveUpdate(false);
      throw;
    }
    self->endUpdate();
  }

  void insert(size_t tag, std::string_view key, uint32_t recno) override {
    change(tag, [&](NsxTree& tree) { tree.insert(key, recno); });
  }

  void remove(size_t tag, std::string_view key, uint32_t recno) override {
    change(tag, [&](NsxTree& tree) { tree.remove(key, recno); });
  }

  void emptyAllTags() override {
    checkWritable();
    beginUpdate();
    try {
      std::vector<BagTag> bag;
      for (const Tag& t : tags_) bag.push_back({t.name, t.header, nullptr});
      const uint64_t size = WriteBag(bag, static_cast<uint16_t>(root_.version + 1),
                                     [&](uint64_t offset, const uint8_t* page) {
                                       file_.write(offset, page, kPageSize);
                                     });
      file_.truncate(size);
      readHeaders();
    } catch (...) {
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
      refresh();
    } catch (...) {
      leaveUpdate(false);
      throw;
    }
  }

  void endUpdate() override { leaveUpdate(true); }
  void sync() override { file_.sync(); }

 private:
  struct Tag {
    std::string name;
    uint32_t headerOffset = 0;
    TagHeader header;
    std::unique_ptr<NsxTree> tree;
  };

  void checkTag(size_t tag) const {
    if (tag >= tags_.size())
      throw Error(ErrorKind::InvalidArgument, path_ + " has no tag number " + std::to_string(tag + 1));
  }

  void checkWritable() const {
    if (readOnly_) throw Error(ErrorKind::InvalidArgument, path_ + " is open for reading only");
  }

  template <class Op>
  void change(size_t tag, Op op) {
    checkTag(tag);
    checkWritable();
    beginUpdate();
    NsxTree& tree = *tags_[tag].tree;
    const uint64_t touched = tree.touches();
    try {
      op(tree);
    } catch (...) {
      // A change that failed halfway (a damaged page met while splitting or
      // merging) must not be written: forget everything not yet written.
      if (tree.touches() != touched) discard();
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
      throw;
    }
    unlock();
  }

  void unlock() noexcept {
    if (shared_ && !readOnly_) file_.unlockRange(kIndexLockOffset, 1);
  }

  std::string tagWhere(const std::string& name) const { return path_ + ", tag " + name; }

  // Reads the root header and every tag header; forgets all pages held.
  void readHeaders() {
    uint8_t page[kPageSize];
    readRaw(0, page);
    root_ = ParseRootHeader(page, path_);
    fileEnd_ = pageEnd();
    std::vector<Tag> tags;
    std::vector<TagDefinition> definitions;
    PageStore& store = *this;
    for (const TagSlot& slot : root_.tags) {
      Tag t;
      t.name = slot.name;
      t.headerOffset = slot.header;
      readRaw(slot.header, page);
      t.header = ParseTagHeader(page, tagWhere(slot.name));
      definitions.push_back(ToDefinition(slot.name, t.header, path_));
      t.tree = std::make_unique<NsxTree>(store, FormatOf(t.header), t.header.root, tagWhere(slot.name));
      tags.push_back(std::move(t));
    }
    tags_ = std::move(tags);
    definitions_ = std::move(definitions);
    released_.clear();
    changed_ = false;
  }

  // Shared mode, lock held: start again from the file when another program
  // changed it since this one last looked.
  void refresh() {
    uint8_t page[kPageSize];
    readRaw(0, page);
    const RootHeader now = ParseRootHeader(page, path_);
    if (now.version != root_.version || now.tags.size() != root_.tags.size() || changed_) {
      readHeaders();
      return;
    }
    root_.freePage = now.freePage;
    root_.fileSize = now.fileSize;
    fileEnd_ = pageEnd();
  }

  void discard() { readHeaders(); }

  void writeChanges() {
    uint8_t page[kPageSize];
    for (Tag& t : tags_) {
      t.tree->flush();
      if (t.tree->root() != t.header.root) {
        t.header.root = t.tree->root();
        EncodeTagHeader(t.header, page);
        file_.write(t.headerOffset, page, kPageSize);
      }
    }
    for (uint32_t offset : released_) {
      std::fill(page, page + kPageSize, uint8_t{0});
      PutLe32(page + kFreeLinkOffset, root_.freePage);
      file_.write(offset, page, kPageSize);
      root_.freePage = offset;
    }
    released_.clear();
    if (fileEnd_ > 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, path_ + " cannot grow past 4 GB");
    root_.fileSize = static_cast<uint32_t>(fileEnd_);
    ++root_.version;
    EncodeRootHeader(root_, page);
    file_.write(0, page, kPageSize);
    changed_ = false;
    // Pages added at the end are read and written through the mapping from
    // now on.
    if (!shared_ && fileEnd_ > file_.mappedSize()) file_.grownTo(std::min(fileEnd_, file_.size()));
    // Keep memory bounded on long sessions: held pages are all written now.
    for (Tag& t : tags_) t.tree->trimCache();
  }

  void readRaw(uint64_t offset, uint8_t* page) {
    if (!shared_ && file_.data() != nullptr && offset + kPageSize <= file_.mappedSize()) {
      std::memcpy(page, file_.data() + offset, kPageSize);
      return;
    }
    file_.read(offset, page, kPageSize);
  }

  // New pages go at the file's real end (whole pages), not where the header's
  // size field says: a damaged field must not make this program write far
  // past the end or over pages in use.
  uint64_t pageEnd() const { return (file_.size() + kPageSize - 1) / kPageSize * kPageSize; }

  // PageStore
  void readPage(uint32_t offset, uint8_t* page) override {
    checkPage(offset);
    readRaw(offset, page);
  }

  const uint8_t* viewPage(uint32_t offset) override {
    checkPage(offset);
    if (shared_ || file_.data() == nullptr || offset + uint64_t{kPageSize} > file_.mappedSize()) return nullptr;
    return file_.data() + offset;
  }

  void checkPage(uint32_t offset) const {
    if (offset < kPageSize || offset % kPageSize != 0 || offset + uint64_t{kPageSize} > fileEnd_)
      throw Error(ErrorKind::Corruption, path_ + ": a page offset " + std::to_string(offset) +
                                             " that is not a page of the file");
  }

  void writePage(uint32_t offset, const uint8_t* page) override { file_.write(offset, page, kPageSize); }

  uint32_t allocatePage() override {
    if (!released_.empty()) {
      const uint32_t offset = released_.back();
      released_.pop_back();
      return offset;
    }
    if (root_.freePage != kNoPage) {
      const uint32_t offset = root_.freePage;
      uint8_t page[kPageSize];
      readPage(offset, page);
      if (looksFree(page, offset)) {
        root_.freePage = Le32(page + kFreeLinkOffset);
        return offset;
      }
      // A free page not in the form this program writes (another program's
      // free list, or a damaged one): leave the list alone and grow the file
      // rather than risk handing out a page that is still in use.
    }
    if (fileEnd_ + kPageSize > 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, path_ + " cannot grow past 4 GB");
    const uint32_t offset = static_cast<uint32_t>(fileEnd_);
    fileEnd_ += kPageSize;
    return offset;
  }

  void releasePage(uint32_t offset) override { released_.push_back(offset); }

  // A free page as writeChanges() leaves it: zero but for the link to the
  // next free page, which is none or a page of the file.
  bool looksFree(const uint8_t* page, uint32_t offset) const {
    for (size_t i = 0; i < kPageSize; ++i) {
      if ((i < kFreeLinkOffset || i >= kFreeLinkOffset + 4) && page[i] != 0) return false;
    }
    const uint32_t next = Le32(page + kFreeLinkOffset);
    return next == kNoPage ||
           (next != offset && next >= kPageSize && next % kPageSize == 0 && next + uint64_t{kPageSize} <= fileEnd_);
  }

  PlatformFile file_;
  std::string path_;
  bool readOnly_;
  bool shared_;
  RootHeader root_;
  std::vector<Tag> tags_;
  std::vector<TagDefinition> definitions_;
  std::vector<uint32_t> released_;  // given up in this update, linked into the free list on writing
  uint64_t fileEnd_ = 0;
  int depth_ = 0;
  bool changed_ = false;
};

}  // namespace

std::unique_ptr<StructuralIndex> OpenNsx(const std::string& path, bool readOnly, bool shared,
                                         FileFaults* faults) {
  return std::make_unique<NsxIndex>(path, readOnly, shared, faults);
}

}  // namespace xbase::index
