// Pack: a table rewritten without its deleted records, and its memo file
// without the blocks no remaining record uses.
//
// The table is held exclusively for the whole pack. The new table and memo
// file are written beside the originals under temporary names
// (NAME.dbf.packing, NAME.fpt.packing), flushed to disk, and only then
// renamed over them, memo file first. A failure before the renames leaves
// the originals untouched (and removes the temporary files); only a stop
// between the two renames, a moment of two system calls, pairs the old
// table with the new memo file.
//
// Memo items are copied byte for byte (item type and header included), one
// copy per field that points at them, so blocks two records shared become
// two items. A memo that cannot be read stops the pack before anything is
// replaced: the error names the record and field (run `check` first).
//
// Record numbers change, so the structural index beside the table is
// rebuilt after the renames from its own tag definitions (index/reindex.h),
// or by `rebuildIndex` when that is set. An index whose tags cannot be kept
// (index_maintainer.h) refuses the pack before anything changes. With
// `removeIndex` the index is removed before the renames instead and the
// header's index flag cleared, and a note says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xbase {

struct PackOptions {
  std::function<void(const std::string& tablePath)> rebuildIndex;
  bool removeIndex = false;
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
