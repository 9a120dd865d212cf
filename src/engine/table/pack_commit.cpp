// The pack commit marker: writing it, reading it, finishing what it names
// (pack_commit.h describes the protocol).
#include "engine/table/pack_commit.h"

#include <algorithm>
#include <sstream>

#include "engine/base/error.h"

namespace xbase {

namespace {

// The first line of every marker; ReadMarker and InterruptedOperation compare it as a whole line,
// so a file starting otherwise is never taken as a finished marker.
constexpr const char* kMagic = "ravolin pack commit 1";
constexpr const char* kEnd = "end";
constexpr const char* kTempSuffix = ".packing";
constexpr const char* kOperationPrefix = "# ";

// rfind with start position 0 can match only at the start, so this is a prefix test, e.g. "#
// alter".
bool IsOperationLine(const std::string& line) { return line.rfind(kOperationPrefix, 0) == 0; }

// An empty name reads as "pack", and names without a phrase come back unchanged, e.g. "repair".
std::string OperationPhrase(const std::string& operation) {
  if (operation == "alter") return "structure change (alter)";
  if (operation == "convert") return "code-page conversion (convert)";
  return operation.empty() ? "pack" : operation;
}

// For example, "/d/t.dbf" gives "/d", "/t.dbf" gives "/", and "t.dbf" gives "" (no slash).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
}

// The marker's lines; `complete` false when the end line is missing.
std::vector<std::string> ReadMarker(const std::string& markerPath, bool* complete) {
  PlatformFile f;
  f.open(markerPath, false, OpenLock::None);
  const std::string text(reinterpret_cast<const char*>(f.data()), f.mappedSize());
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  bool ended = false;
  // A line after "end" clears `ended`, so a marker with trailing text counts as incomplete.
  while (std::getline(in, line)) {
    if (ended) {
      ended = false;  // text after the end line: not a marker this program wrote
      break;
    }
    if (line == kEnd) ended = true;
    else lines.push_back(line);
  }
  *complete = ended && !lines.empty() && lines.front() == kMagic && text.back() == '\n';
  // With the magic line dropped, callers see only operation and target lines.
  if (*complete) lines.erase(lines.begin());
  return lines;
}

}  // namespace

std::string PackCommitPath(const std::string& tablePath) { return tablePath + ".pack-commit"; }

std::string InterruptedOperation(const std::string& tablePath) {
  const std::string marker = PackCommitPath(tablePath);
  if (!FileExists(marker)) return "pack";
  // The operation line comes right after the first, so a marker cut while
  // it was written still names it.
  PlatformFile f;
  f.open(marker, false, OpenLock::None);
  std::istringstream in(std::string(reinterpret_cast<const char*>(f.data()), f.mappedSize()));
  std::string line;
  std::getline(in, line);
  // eof after the operation line means that line had no newline and may be cut, e.g. "# alt", so
  // the message falls back to "pack".
  if (line != kMagic || !std::getline(in, line) || !IsOperationLine(line) || in.eof()) return "pack";
  return OperationPhrase(line.substr(std::string(kOperationPrefix).size()));
}

PackCommitState ReadPackCommitState(const std::string& tablePath) {
  const std::string marker = PackCommitPath(tablePath);
  if (!FileExists(marker)) return PackCommitState::None;
  bool complete = false;
  ReadMarker(marker, &complete);
  return complete ? PackCommitState::Pending : PackCommitState::Incomplete;
}

void WritePackCommit(const std::string& tablePath, const std::vector<std::string>& targets, FileFaults* faults,
                     const std::string& operation) {
  std::string text = std::string(kMagic) + "\n";
  // A pack writes no operation line, so its marker reads like one written before operation lines
  // existed.
  if (operation != "pack") text += kOperationPrefix + operation + "\n";
  for (const auto& t : targets) text += t + "\n";
  text += std::string(kEnd) + "\n";
  PlatformFile f;
  f.create(PackCommitPath(tablePath));
  f.setFaults(faults);
  f.write(0, text.data(), text.size());
  // The marker is synced and closed before the directory sync, so its contents and its directory
  // entry are both durable before any rename begins.
  f.sync();
  f.close();
  SyncDirectory(DirectoryOf(tablePath));
}

void CompletePackCommit(const std::string& tablePath, FileFaults* faults) {
  const std::string marker = PackCommitPath(tablePath);
  if (!FileExists(marker)) return;  // finished meanwhile by another open
  bool complete = false;
  std::vector<std::string> targets = ReadMarker(marker, &complete);
  if (!complete) return;
  // Operation lines go before validation, so "# alter" is neither checked nor renamed as a file.
  targets.erase(std::remove_if(targets.begin(), targets.end(), IsOperationLine), targets.end());
  const std::string dir = DirectoryOf(tablePath);
  // Every line is checked before anything is renamed or removed, so a marker naming "-", "..", "."
  // or a path with '/' throws with the directory unchanged.
  for (const auto& line : targets) {
    const std::string name = !line.empty() && line[0] == '-' ? line.substr(1) : line;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
      throw Error(ErrorKind::Corruption, FileBaseName(marker) + " names '" + line +
                                             "', not a file beside the table; the pack cannot be finished");
  }
  for (const auto& name : targets) {
    // name[0] is safe here because the check above rejected empty names.
    if (name[0] == '-') {
      RemoveFile(JoinPath(dir, name.substr(1)));
      continue;
    }
    const std::string to = JoinPath(dir, name);
    const std::string from = to + kTempSuffix;
    // Renames only while the .packing file exists, so a second run after a stop midway skips the
    // renames already done.
    if (FileExists(from)) RenameFile(from, to, faults);
  }
  // The renames are made durable before the marker goes, so the marker outlives them; the second
  // sync makes the removal durable.
  SyncDirectory(dir);
  RemoveFile(marker);
  SyncDirectory(dir);
}

void SettleInterruptedPack(const std::string& tablePath, bool readOnly, FileFaults* faults) {
  // Incomplete markers and missing markers both leave the open to go ahead untouched.
  if (ReadPackCommitState(tablePath) != PackCommitState::Pending) return;
  const std::string marker = FileBaseName(PackCommitPath(tablePath));
  if (readOnly)
    throw Error(ErrorKind::IOError, FileBaseName(tablePath) + ": a " + InterruptedOperation(tablePath) +
                                        " of this table was interrupted before it finished (" +
                                        marker + "); open the table for writing once to complete it");
  // Held for the renames: a pack still running in another program holds
  // the table exclusively, and its marker is not an interrupted one.
  PlatformFile hold;
  // `hold` keeps the exclusive lock until the function returns, which covers every rename.
  hold.open(tablePath, false, OpenLock::Exclusive);
  CompletePackCommit(tablePath, faults);
}

}  // namespace xbase
