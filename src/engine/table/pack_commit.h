// The commit marker that makes a pack's two renames one step.
//
// Pack writes the new table, memo file and structural index as
// NAME.dbf.packing, NAME.fpt.packing and NAME.cdx.packing (.smt, .dbt, .nsx
// alike) and must rename them over the originals. A stop between two
// renames would pair the old table with the new memo file, whose blocks no
// pointer of the old table matches, or with an index of other record
// numbers. So, once the new files are complete and on disk, pack writes and syncs
// NAME.dbf.pack-commit beside the table, naming the files to rename, then
// syncs the directory. From that moment the pack counts as done: the
// renames follow (directory synced), and the marker is removed last.
//
// Marker text, one line each, the whole file under one sector:
//   ravolin pack commit 1
//   NAME.fpt          a file to replace by NAME.fpt.packing (as many lines
//   NAME.cdx          as files, table last; names in the table's directory)
//   NAME.dbf
//   end
// A line "# alter" right after the first names the operation that wrote
// the marker when it is not a pack (alter, convert and repair switch their
// files in the same way), so that messages about a stop name it. Older
// markers have none (a pack); code that reads such a line as a file name
// finds no "# alter.packing" and passes over it.
// A line "-NAME.cdx" names a file the switch removes instead (a rewrite
// whose new table has no memo field or no index left); it comes before the
// table's line like the others.
// A marker without its last line was cut by a stop while it was written:
// no rename had begun, the originals are whole, and it is ignored (the next
// pack writes over it).
//
// Whoever opens the table meets a complete marker before anything else:
//  - a writable open finishes the pack (each rename only while its
//    .packing file is still there), syncs, removes the marker, then opens;
//  - a read-only open refuses, with an error naming the marker, since the
//    files on disk are not yet one table;
//  - the integrity check, which never writes, reports it as a fault.
// .packing files without a complete marker are what a pack stopped before
// it committed left behind; the originals are intact and they are left
// alone (the next pack writes over them).
#pragma once

#include <string>
#include <vector>

#include "engine/base/platform_file.h"

namespace xbase {

// NAME.dbf.pack-commit for the table at `tablePath`.
std::string PackCommitPath(const std::string& tablePath);

enum class PackCommitState {
  None,        // no marker
  Incomplete,  // a marker cut while it was written: the pack never committed
  Pending,     // a complete marker: the renames it names are still to finish
};
PackCommitState ReadPackCommitState(const std::string& tablePath);

// What the marker beside the table says was interrupted, for messages:
// "pack" (also for a marker naming no operation, or none at all), or the
// operation named, e.g. "structure change (alter)".
std::string InterruptedOperation(const std::string& tablePath);

// Writes and syncs the marker naming `targets` (file names in the table's
// directory, each replaced by its .packing file; the table last), then
// syncs the directory. `operation` ("pack", "alter", "convert", "repair")
// is the command whose switch this is. Throws Error.
void WritePackCommit(const std::string& tablePath, const std::vector<std::string>& targets, FileFaults* faults,
                     const std::string& operation = "pack");

// Does the renames the marker names whose .packing file still exists,
// syncs the directory, removes the marker and syncs again. The caller holds
// the table exclusively. Throws Error (Corruption for a marker that is
// complete but names files it must not).
void CompletePackCommit(const std::string& tablePath, FileFaults* faults);

// Called before a table is opened. With a complete marker beside the table:
// a writable open (`readOnly` false) takes the table exclusively for the
// moment of the renames (Locked when another program holds it) and
// completes the pack; a read-only open throws Error(IOError) naming the
// marker. Nothing happens otherwise.
void SettleInterruptedPack(const std::string& tablePath, bool readOnly, FileFaults* faults);

}  // namespace xbase
