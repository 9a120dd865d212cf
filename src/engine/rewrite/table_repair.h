// Repair: mends the damage the integrity check reports where the bytes
// themselves say what is right, and only there.
//
// What it mends:
//  - a pack or a write stopped part-way (finished or undone as a writable
//    open does);
//  - a header length that disagrees with the field descriptors, when the
//    descriptors are sound (names, types, widths adding up to the record
//    length) and exactly one header length makes the file whole records;
//  - a record count that disagrees with the file: whole records past the
//    count whose deletion flag is sound are counted in; the leftover of an
//    append that never finished (a record that still starts with the end
//    marker, bytes short of a record) is cut off;
//  - a missing end marker;
//  - the structural-index flag of a table whose index file is not there
//    (other programs then refuse to open the table): cleared;
//  - a memo file whose next-free pointer lies below a used block: set past
//    the end of the file;
//  - a structural index that fails its check or was left out of step:
//    rebuilt from its tag definitions.
// What it leaves unless `force`: an end marker inside the counted records
// (the records after it would go), an index whose tag definitions cannot be
// read (it would be removed and the flag cleared). What it never mends
// (a deletion flag that is neither live nor deleted, a memo pointer that
// leads nowhere) is listed as not mended.
//
// Every file changed is first copied to a backup (rewrite_switch.h); the
// header fixes are each one small write over the bytes they mend.
#pragma once

#include <string>
#include <vector>

namespace xbase {

struct RepairOptions {
  bool dryRun = false;
  bool force = false;
};

struct RepairResult {
  std::vector<std::string> fixes;      // what was (with dryRun: would be) mended, one line each
  std::vector<std::string> notMended;  // what stays, and why
  std::vector<std::string> backups;    // the copies made
};

// Throws Error (Locked when another program has the table open, IOError,
// Corruption when the header itself is past mending).
RepairResult RepairTable(const std::string& path, const RepairOptions& options = {});

}  // namespace xbase
