// MarkStale and MarkedStale (stale_marks.h).
#include "engine/index/stale_marks.h"

#include <sstream>

#include "engine/base/platform_file.h"

namespace xbase::index {

namespace {

std::string MarksPath(const std::string& tablePath) { return tablePath + ".stale-indexes"; }

// The note line `indexPath` has now; "" when the file is not there.
std::string NoteOf(const std::string& indexPath) {
  uint64_t size = 0;
  int64_t modified = 0;
  if (!FileStamp(indexPath, &size, &modified)) return {};
  // A note is the file's size, modification stamp and base name, so a mark only matches the index
  // as it stood when marked: any later write that changes its size or stamp leaves the old line
  // unmatched.
  return std::to_string(size) + " " + std::to_string(modified) + " " + FileBaseName(indexPath);
}

// The whole marks file as text, or "" when there is none yet.
std::string ReadMarks(const std::string& tablePath) {
  const std::string path = MarksPath(tablePath);
  if (!FileExists(path)) return {};
  PlatformFile file;
  file.open(path, false, OpenLock::None);
  std::string text(file.size(), '\0');
  if (!text.empty()) file.read(0, text.data(), text.size());
  return text;
}

bool Holds(const std::string& marks, const std::string& note) {
  std::istringstream lines(marks);
  for (std::string line; std::getline(lines, line);)
    if (line == note) return true;
  return false;
}

}  // namespace

void MarkStale(const std::string& tablePath, const std::string& indexPath) {
  const std::string note = NoteOf(indexPath);
  if (note.empty()) return;
  const std::string marks = ReadMarks(tablePath);
  // A note already listed is not written twice, so marking the same unchanged file repeatedly
  // leaves one line.
  if (Holds(marks, note)) return;
  PlatformFile file;
  file.openOrCreate(MarksPath(tablePath));
  const std::string line = note + "\n";
  // Appends at the current end and syncs, so earlier lines stay as they were.
  file.write(file.size(), line.data(), line.size());
  file.sync();
}

bool MarkedStale(const std::string& tablePath, const std::string& indexPath) {
  const std::string note = NoteOf(indexPath);
  // An index file that is not there is never reported as marked.
  return !note.empty() && Holds(ReadMarks(tablePath), note);
}

}  // namespace xbase::index
