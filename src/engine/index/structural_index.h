// StructuralIndex: one open structural index bag (.cdx or .nsx) as a list of
// tags whose entries can be walked, inserted and removed. The file formats
// live behind it (cdx_*.cpp, nsx_*.cpp); the code that keeps a table's bag
// true on every write (index_maintainer.h) and `check`/`reindex` use only
// this interface.
//
// Entries are (encoded key, record number) pairs in stored order: key bytes
// ascending, then record number ascending (tag_definition.h). All methods
// throw xbase::Error: Corruption naming the file and page when the bytes are
// not what the format allows, IOError when the system refuses a read/write.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/tag_definition.h"

namespace xbase {
class FileFaults;  // platform_file.h
}

namespace xbase::index {

class StructuralIndex {
 public:
  virtual ~StructuralIndex() = default;

  // Every tag, in creation order.
  virtual const std::vector<TagDefinition>& tags() const = 0;

  // Calls `visit` for every entry of tag `tag` in stored (ascending) order;
  // the caller reverses the sequence for a descending tag.
  virtual void forEachEntry(
      size_t tag, const std::function<void(std::string_view key, uint32_t recno)>& visit) const = 0;

  // The lowest record number held under `key` in tag `tag`, if any (what a
  // unique tag's upkeep asks). This default walks the tag.
  virtual std::optional<uint32_t> firstWithKey(size_t tag, std::string_view key) const {
    std::optional<uint32_t> first;
    forEachEntry(tag, [&](std::string_view k, uint32_t recno) {
      if (k == key && (!first || recno < *first)) first = recno;
    });
    return first;
  }

  // Adds / removes one entry. `key` is tags()[tag].keyLength bytes. remove()
  // throws Error(Corruption) when the entry is not in the tag.
  virtual void insert(size_t tag, std::string_view key, uint32_t recno) = 0;
  virtual void remove(size_t tag, std::string_view key, uint32_t recno) = 0;

  // Zap: every tag keeps its definition and loses all its entries.
  virtual void emptyAllTags() = 0;

  // Brackets a group of changes. In shared mode beginUpdate() takes the
  // index lock the other programs use and re-reads what they changed;
  // endUpdate() writes the change counter and releases the lock. Calls nest.
  virtual void beginUpdate() = 0;
  virtual void endUpdate() = 0;
  // Makes what was written so far durable (one sync of the file).
  virtual void sync() = 0;
};

// One group of changes as a scope: begins when made; commit() ends it and
// lets a failure of the end (a page or counter write) reach the caller.
// Leaving the scope without commit(), on the way out of an exception, still
// ends the group (the lock must be released) but never throws a second error
// from a destructor, which would end the program.
class UpdateScope {
 public:
  explicit UpdateScope(StructuralIndex& index) : index_(index) { index_.beginUpdate(); }
  ~UpdateScope() {
    if (done_) return;
    try {
      index_.endUpdate();
    } catch (...) {  // the error already on its way out is the one to report
    }
  }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;
  void commit() {
    done_ = true;
    index_.endUpdate();
  }

 private:
  StructuralIndex& index_;
  bool done_ = false;
};

// A .cdx does not store its tags' key types: the engine learns them from the
// key expression's result over the table (MakeKeyTypeResolver in
// tag_key_maker.h). Without a resolver, or when it cannot tell, a tag is
// taken as character.
using KeyTypeResolver = std::function<KeyType(const TagDefinition& tag)>;

// Open an existing bag. `readOnly` opens the file for reading only (insert,
// remove and emptyAllTags then throw). `shared` makes beginUpdate() lock.
// `faults` (may be null) sees every write of the bag (platform_file.h).
std::unique_ptr<StructuralIndex> OpenCdx(const std::string& path, bool readOnly,
                                         bool shared = false,
                                         const KeyTypeResolver& keyTypeOf = {},
                                         FileFaults* faults = nullptr);
std::unique_ptr<StructuralIndex> OpenNsx(const std::string& path, bool readOnly,
                                         bool shared = false, FileFaults* faults = nullptr);

// Bulk build (reindex, pack): writes a whole new bag at `path` (replacing any
// file there) holding `tags` in that order, tag i filled with
// sortedEntries[i], which must be in stored order (EntryLess).
void WriteCdx(const std::string& path, const std::vector<TagDefinition>& tags,
              const std::vector<std::vector<KeyEntry>>& sortedEntries);
void WriteNsx(const std::string& path, const std::vector<TagDefinition>& tags,
              const std::vector<std::vector<KeyEntry>>& sortedEntries);

// A tag's sorted entries side by side, without a string per key (reindex of
// a large table): entry n is keys[n * keyLength ...] and recnos[n].
struct FlatEntries {
  std::string keys;
  std::vector<uint32_t> recnos;
};
void WriteCdxFlat(const std::string& path, const std::vector<TagDefinition>& tags,
              const std::vector<FlatEntries>& sortedEntries);

}  // namespace xbase::index
