// The integrity check of a table: every fault a reader of the table, its
// memo file or its structural index could meet, listed, nothing changed.
//
// The check opens every file read-only and walks:
//  - the header against the file: the record count against the whole
//    records the file holds and the first end marker (0x1A in a record's
//    deletion byte), the bytes left after the last record;
//  - the field descriptors (what the engine refuses to open is a fault;
//    duplicate names and widths that do not suit the type are warnings);
//  - every record's deletion byte, and every memo pointer: a block number
//    inside the memo file and past its header, a sane block header (item
//    type, a length that stays inside the file), no block used by two
//    fields, and the memo file's next-free pointer past every used block;
//  - values that do not parse (numbers, dates, logicals): warnings, since
//    every reader still opens the table and shows the field blank or "(?)";
//  - the structural index, which must be readable, and every tag of it:
//    each entry's key equal to its record's key, in order, each record in
//    the tag once unless its FOR condition leaves it out.
//
// A Fault is damage: some reader fails, shows another table than the engine,
// or a later write can destroy data (a block two records share, a next-free
// pointer below a used block). A Warning is a blemish the table can live
// with, such as the leftover of a write stopped before it finished.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/integrity_report.h"

namespace xbase {

struct IntegrityOptions {
  // Issues listed before the rest are only counted (a table whose every
  // record has a bad number would otherwise list millions).
  size_t listLimit = 1000;
  // The walk of the structural index's tags, called with the index file's
  // path when there is one; throws xbase::Error (or adds issues) for what
  // it finds. Without it every tag is walked against the records
  // (index/index_check.h).
  std::function<void(const std::string& indexPath, IntegrityReport& report)> checkIndex;
  // Single-index files the user names as the table's, besides those found
  // beside it (index/single_index.h); every one is walked or reported.
  std::vector<std::string> indexFiles;
};

// Checks the table at `path` (a .dbf) with the memo file and structural
// index that open with it and the single-index files that belong to it. Never throws for damage: a table that cannot be
// opened at all gives a report with that one Fault.
IntegrityReport CheckTable(const std::string& path, const IntegrityOptions& options = {});

}  // namespace xbase
