// What every rewrite of a table (alter, convert, repair) does once its new
// files are complete under their temporary names (NAME.dbf.packing, ...):
// keep the old files as backups, then switch the new ones in through pack's
// commit marker (table/pack_commit.h), so that a stop at any moment leaves
// the old set of files or the new one, never a mix.
//
// Backups sit beside the table: NAME.bak for the table, NAME.tbk for its
// memo file, NAME.cbk / NAME.nbk for its .cdx / .nsx index, NAME.pbk for a
// .cpg file a rewrite replaces, and INDEX.xbk beside each .ntx file
// INDEX.ntx kept with the table. A set never replaces an older one: when
// any of those names is taken, the set is numbered NAME.1.bak, NAME.1.tbk,
// INDEX.1.xbk ... (the first number none of whose names is taken). A backup
// is a second link to the old file where the file system allows it (the
// switch then replaces the name, not the bytes), else a copy, synced
// before the switch.
#pragma once

#include <string>
#include <vector>

namespace xbase {

class FileFaults;

// The backup names for `files` (the table first, then its memo and index
// files, each an existing path beside `tablePath`), in the same order.
std::vector<std::string> BackupNames(const std::string& tablePath, const std::vector<std::string>& files);

// Makes the backups `names` of `files` (BackupNames) and syncs them and the
// directory. `copy`: always copies (for files that are then changed in
// place, which a second link would see). Throws Error and removes what it
// made when one fails.
void MakeBackups(const std::vector<std::string>& files, const std::vector<std::string>& names, bool copy = false);

// Switches in the new files: `targets` are the file names (beside the
// table, the table last) each replaced by its .packing file, or removed
// when written "-NAME". Writes the
// commit marker, then renames; a failure before the marker is complete
// removes it and the .packing files and leaves the old files in place; a
// failure after it leaves the marker for the next writable open to finish.
// `operation` ("alter", "convert") is written into the marker so that a
// stop is reported under its name.
void SwitchInRewrite(const std::string& tablePath, const std::vector<std::string>& targets, FileFaults* faults,
                     const std::string& operation);

}  // namespace xbase
