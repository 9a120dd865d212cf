// Backups and the commit of a rewrite (rewrite_switch.h).
#include "engine/rewrite/rewrite_switch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/table/pack_commit.h"

namespace fs = std::filesystem;

namespace xbase {

namespace {

// The first file of a set is always the table and always gets ".bak"; every other file is chosen
// by its lowercased extension, so "ORDERS.CDX" gives ".cbk". Any extension not listed, the memo
// file's included, falls to ".tbk".
std::string BackupExtension(const std::string& file, bool first) {
  if (first) return ".bak";
  const std::string ext = LowerExtension(file);
  if (ext == ".cdx") return ".cbk";
  if (ext == ".nsx") return ".nbk";
  if (ext == ".cpg") return ".pbk";
  if (ext == ".ntx") return ".xbk";
  return ".tbk";  // memo files
}

}  // namespace

// Tries n = 0, 1, 2 … until every name of the set is free, so all files of one set share one
// number. Example: for orders.dbf and orders.fpt where orders.bak exists, n = 0 fails and the
// result is orders.1.bak, orders.1.tbk. The loop has no upper bound.
std::vector<std::string> BackupNames(const std::string& tablePath, const std::vector<std::string>& files) {
  std::string dir, file;
  SplitPath(tablePath, &dir, &file);
  const std::string base = StripExtension(file);
  for (int n = 0;; ++n) {
    std::vector<std::string> names;
    bool free = true;
    for (size_t i = 0; i < files.size(); ++i) {
      // A table has several .ntx files, each backed up under its own name
      // in its own folder.
      std::string fileDir = dir, fileBase = base;
      // Index 0 is the table, so it is never taken for an .ntx. Every other non-.ntx file, the
      // memo included, is named after the table's base name in the table's folder.
      if (i > 0 && LowerExtension(files[i]) == ".ntx") {
        SplitPath(files[i], &fileDir, &fileBase);
        fileBase = StripExtension(fileBase);
      }
      const std::string name = fileBase + (n ? "." + std::to_string(n) : std::string()) + BackupExtension(files[i], i == 0);
      // A name already present in any letter case counts as taken, so the whole number is skipped.
      free &= FindFileNoCase(fileDir, name).empty();
      names.push_back(JoinPath(fileDir, name));
    }
    if (free) return names;
  }
}

// `names` must have at least as many entries as `files`. `made` counts the finished backups, so
// the catch removes only those.
void MakeBackups(const std::vector<std::string>& files, const std::vector<std::string>& names, bool copy) {
  size_t made = 0;
  try {
    for (; made < files.size(); ++made) {
      std::error_code ec;
      // A hard link is tried first; any failure of it, like a `copy` request, falls back to a full
      // copy.
      if (!copy) fs::create_hard_link(files[made], names[made], ec);
      if (copy || ec) {
        ec.clear();
        fs::copy_file(files[made], names[made], ec);
        if (ec)
          throw Error(ErrorKind::IOError, "cannot keep the backup " + names[made] + " of " + files[made] + ": " +
                                              ec.message() + "; nothing was changed");
        // Only a copy holds new bytes, so only a copy is synced; a link needs just its directory
        // entry synced below.
        PlatformFile copy;
        copy.open(names[made], true, OpenLock::None);
        copy.sync();
      }
    }
    // Every folder a backup went to (an .ntx may sit in another).
    std::vector<std::string> dirs;
    // Each distinct folder is synced once, so the new entries survive a stop before the switch.
    for (const std::string& name : names) {
      std::string dir, file;
      SplitPath(name, &dir, &file);
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    for (const std::string& dir : dirs) SyncDirectory(dir);
  } catch (...) {
    for (size_t i = 0; i < made; ++i) RemoveFile(names[i]);
    throw;
  }
}

void SwitchInRewrite(const std::string& tablePath, const std::vector<std::string>& targets, FileFaults* faults,
                     const std::string& operation) {
  try {
    // The marker write is the only step inside the try. A failure in CompletePackCommit keeps the
    // marker and the .packing files for the next writable open.
    WritePackCommit(tablePath, targets, faults, operation);
  } catch (...) {
    RemoveFile(PackCommitPath(tablePath));
    std::string dir, file;
    SplitPath(tablePath, &dir, &file);
    for (const std::string& t : targets)
      if (t[0] != '-') RemoveFile(JoinPath(dir, t) + ".packing");
    throw;
  }
  CompletePackCommit(tablePath, faults);
}

}  // namespace xbase
