// Backups and the commit of a rewrite (rewrite_switch.h).
#include "engine/rewrite/rewrite_switch.h"

#include <filesystem>
#include <system_error>

#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/table/pack_commit.h"

namespace fs = std::filesystem;

namespace xbase {

namespace {

std::string BackupExtension(const std::string& file, bool first) {
  if (first) return ".bak";
  const std::string ext = LowerExtension(file);
  if (ext == ".cdx") return ".cbk";
  if (ext == ".nsx") return ".nbk";
  if (ext == ".cpg") return ".pbk";
  return ".tbk";  // memo files
}

}  // namespace

std::vector<std::string> BackupNames(const std::string& tablePath, const std::vector<std::string>& files) {
  std::string dir, file;
  SplitPath(tablePath, &dir, &file);
  const std::string base = StripExtension(file);
  for (int n = 0;; ++n) {
    std::vector<std::string> names;
    bool free = true;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string name = base + (n ? "." + std::to_string(n) : std::string()) + BackupExtension(files[i], i == 0);
      free &= FindFileNoCase(dir, name).empty();
      names.push_back(JoinPath(dir, name));
    }
    if (free) return names;
  }
}

void MakeBackups(const std::vector<std::string>& files, const std::vector<std::string>& names, bool copy) {
  size_t made = 0;
  try {
    for (; made < files.size(); ++made) {
      std::error_code ec;
      if (!copy) fs::create_hard_link(files[made], names[made], ec);
      if (copy || ec) {
        ec.clear();
        fs::copy_file(files[made], names[made], ec);
        if (ec)
          throw Error(ErrorKind::IOError, "cannot keep the backup " + names[made] + " of " + files[made] + ": " +
                                              ec.message() + "; nothing was changed");
        PlatformFile copy;
        copy.open(names[made], true, OpenLock::None);
        copy.sync();
      }
    }
    std::string dir, file;
    SplitPath(files.front(), &dir, &file);
    SyncDirectory(dir);
  } catch (...) {
    for (size_t i = 0; i < made; ++i) RemoveFile(names[i]);
    throw;
  }
}

void SwitchInRewrite(const std::string& tablePath, const std::vector<std::string>& targets, FileFaults* faults) {
  try {
    WritePackCommit(tablePath, targets, faults);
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
