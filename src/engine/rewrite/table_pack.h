// Pack: a table rewritten without its deleted records, and its memo file
// without the blocks no remaining record uses.
//
// The table is held exclusively for the whole pack. The new table and memo
// file are written beside the originals under temporary names
// (NAME.dbf.packing, NAME.fpt.packing) and flushed to disk; then a commit
// marker (NAME.dbf.pack-commit) is written and synced, and only then are
// they renamed over the originals, memo file first, and the marker removed
// (pack_commit.h). A failure before the marker is complete leaves the
// originals untouched (and removes the temporary files). A stop after it,
// even between the two renames, is rolled forward: the next writable open
// of the table finishes the renames before it reads anything, a read-only
// open refuses until then, and the integrity check reports the unfinished
// pack. The old table is never paired with the new memo file.
//
// Memo items are copied byte for byte (item type and header included), one
// copy per field that points at them, so blocks two records shared become
// two items. A memo that cannot be read stops the pack before anything is
// replaced: the error names the record and field (run `check` first).
//
// Record numbers change, so the structural index beside the table is built
// anew from its own tag definitions over the kept records, renumbered
// (index/reindex.h), as NAME.cdx.packing (.nsx alike) before the commit, and
// the marker switches it in with the table and memo file: a stop anywhere
// leaves the old three or the new three, and no other program can open the
// packed table before its index is in place. `rebuildIndex`, when set, is
// called after the renames instead (the table then closed). An index whose tags cannot be kept
// (index_maintainer.h) refuses the pack before anything changes. With
// `removeIndex` the index is removed before the renames instead and the
// header's index flag cleared, and a note says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xbase {

class FileFaults;

struct PackOptions {
  std::function<void(const std::string& tablePath)> rebuildIndex;
  bool removeIndex = false;
  // Single-index files named as the table's (Table::indexFiles); each .ntx
  // that belongs to the table is rebuilt over the renumbered records and
  // switched in with the table like the structural index.
  std::vector<std::string> indexFiles;
  // Table::staleIndexOk: an index that cannot be kept does not refuse the pack.
  bool staleIndexOk = false;
  // Every write and rename of the pack asks it first (tests stop the pack
  // at each write with it; see platform_file.h). Not owned.
  FileFaults* fileFaults = nullptr;
};

struct PackResult {
  uint32_t recordsKept = 0;
  uint32_t recordsRemoved = 0;
  uint64_t memoBytesBefore = 0;  // 0 without a memo file
  uint64_t memoBytesAfter = 0;
  std::vector<std::string> notes;  // what the user should know (a removed index)
};

// Throws Error (Locked when another program has the table open, Corruption
// naming the record and field for an unreadable memo, IOError).
PackResult PackTable(const std::string& path, const PackOptions& options = {});

}  // namespace xbase
