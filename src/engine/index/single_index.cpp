// FindSingleIndexes (single_index.h).
#include "engine/index/single_index.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/index/ntx_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/table/table.h"

namespace xbase::index {

namespace {

constexpr size_t kSamples = 64;

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True when every name in `text` that is not a function, an operator word
// (.AND.) or an alias before "->" is a field of `layout`, and there is one.
bool NamesOnlyFields(const std::string& text, const RecordLayout& layout) {
  bool any = false;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t end = text.find(c, i + 1);
      if (end == std::string::npos) return false;
      i = end + 1;
      continue;
    }
    if (!IsWordChar(c) || static_cast<unsigned char>(c) >= 0x80) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string word = text.substr(i, end - i);
    const bool dotted = i > 0 && text[i - 1] == '.' && end < text.size() && text[end] == '.';
    size_t next = end;
    while (next < text.size() && text[next] == ' ') ++next;
    const bool call = next < text.size() && text[next] == '(';
    const bool alias = text.compare(next, 2, "->") == 0;
    i = end;
    if (std::isdigit(static_cast<unsigned char>(word[0])) || dotted || call || alias) continue;
    if (layout.find(word) < 0) return false;
    any = true;
  }
  return any;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Text of at most `size` bytes up to its first NUL, trailing blanks cut.
std::string TextField(const uint8_t* bytes, size_t size) {
  const uint8_t* end = std::find(bytes, bytes + size, uint8_t{0});
  std::string text(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(end));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Opens `path` and reads its first `n` bytes into `bytes`; throws
// Error(Corruption) saying it is too short for `what`.
PlatformFile OpenHead(const std::string& path, uint8_t* bytes, size_t n, const char* what) {
  PlatformFile file;
  file.open(path, false, OpenLock::None);
  if (file.size() < n) throw Error(ErrorKind::Corruption, path + " is too short for " + what);
  file.read(0, bytes, n);
  return file;
}

// The key expression of an .ndx (dBASE III: 512-byte header, expression at
// +24) or an .idx (FoxPro: compact with its tag header at 0, expression
// after it; non-compact with the expression at +16).
std::string ReadOtherExpression(const std::string& path) {
  uint8_t header[512];
  PlatformFile file = OpenHead(path, header, sizeof header, "an index");
  const uint64_t size = file.size();
  size_t at = 16, length = 220;
  if (LowerExtension(path) == ".ndx") {
    at = 24;
    length = 488;
  } else if (header[14] & 0x20) {
    // Compact: the expression pool starts at +512 of the tag header.
    if (size < 1024) throw Error(ErrorKind::Corruption, path + " is too short for an index");
    uint8_t pool[512];
    file.read(512, pool, sizeof pool);
    return TextField(pool, sizeof pool);
  }
  return TextField(header + at, length);
}

// Why `tag`'s keys cannot be kept by this program ("" when they can).
std::string WhyNtxNotKept(const TagDefinition& tag, const Table& table, std::optional<TagKeyMaker>& maker) {
  try {
    maker.emplace(tag, table.layout(), table.codePage(), table.dateFormat);
  } catch (const Error& e) {
    return "its key expression \"" + tag.keyExpression + "\" cannot be evaluated by this program (" + e.what() + ")";
  }
  if (tag.descending) return "it is a descending index, which this program does not keep up to date";
  return {};
}

// Whether the .ntx at `path` belongs to `table`, and if so how it is kept.
std::optional<SingleIndexFile> ExamineNtx(const std::string& path, const Table& table, bool named) {
  SingleIndexFile found{path, {}, {}, {}};
  TagDefinition tag;
  try {
    tag = ReadNtxDefinition(path, MakeKeyTypeResolver(table.layout(), table.codePage()));
  } catch (const Error& e) {
    if (!named) return std::nullopt;
    found.whyNotKept = std::string("it cannot be read (") + e.what() + ")";
    return found;
  }
  found.keyExpression = tag.keyExpression;
  std::optional<TagKeyMaker> maker;
  found.whyNotKept = WhyNtxNotKept(tag, table, maker);
  if (named) return found;
  if (!NamesOnlyFields(tag.keyExpression, table.layout())) return std::nullopt;
  if (!maker) return found;  // it names this table's fields, but its keys cannot be made here
  try {
    const std::vector<KeyEntry> samples = SampleNtx(path, kSamples);
    const uint32_t count = table.recordCount();
    if (samples.empty()) return count == 0 ? std::optional(found) : std::nullopt;
    // Other programs may be changing the table and the index while they are
    // read (shared use): a record changed since its entry was read, or one
    // appended after the table was opened, fails its sample. One mismatch
    // in eight is let pass (none in fewer than eight samples); an index of
    // another table matches next to none.
    std::string key;
    size_t mismatches = 0;
    for (const KeyEntry& e : samples) {
      if (e.recno != 0 && e.recno <= count) {
        RecordRef record{table.recordBytes(e.recno), e.recno};
        maker->key(record, key);
        if (key == e.key) continue;
      }
      ++mismatches;
    }
    if (mismatches > samples.size() / 8) return std::nullopt;
  } catch (const Error&) {
    // Pages that cannot be read (a write stopped half-way) in an index over
    // this table's fields: taken as the table's, so that it is checked and
    // rebuilt rather than left behind unseen.
  }
  return found;
}

std::optional<SingleIndexFile> ExamineOther(const std::string& path, const Table& table, bool named) {
  SingleIndexFile found{path, {}, {}, {}};
  const std::string kind = LowerExtension(path) == ".ndx" ? "a dBASE III index (.ndx)" : "a FoxPro index (.idx)";
  try {
    found.keyExpression = ReadOtherExpression(path);
  } catch (const Error& e) {
    if (!named) return std::nullopt;
    found.whyNotKept = kind + " that cannot be read (" + e.what() + ")";
    return found;
  }
  if (!named && !NamesOnlyFields(found.keyExpression, table.layout())) return std::nullopt;
  found.whyNotKept = "it is " + kind + ", which this program can only leave as it is, so its keys go stale";
  return found;
}

// The tags of a dBASE IV .mdx: the count at +28, 32-byte entries from
// +544 of a uint32 tag-header block number (512-byte blocks) and an
// 11-byte name; the tag header holds the key expression at +24.
std::vector<std::pair<std::string, std::string>> ReadMdxTags(const std::string& path) {
  uint8_t header[1024];
  PlatformFile file = OpenHead(path, header, sizeof header, "a production index");
  const uint64_t size = file.size();
  const unsigned count = header[28] | (header[29] << 8);
  if (count > 47) throw Error(ErrorKind::Corruption, path + ": " + std::to_string(count) + " tags, more than the 47 a file holds");
  std::vector<std::pair<std::string, std::string>> tags;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* entry = header + 544 + 32 * i;
    const uint64_t at = uint64_t{uint32_t(entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t(entry[3]) << 24)} * 512;
    const std::string name = TextField(entry + 4, 11);
    std::string expression;
    if (at >= 512 && at + 512 <= size) {
      uint8_t tag[512];
      file.read(at, tag, sizeof tag);
      expression = TextField(tag + 24, 220);
    }
    tags.emplace_back(name, expression);
  }
  return tags;
}

// The production .mdx of the table when its header flags one.
std::optional<SingleIndexFile> ExamineMdx(const Table& table) {
  if (!table.structuralIndexPath().empty()) return std::nullopt;
  uint8_t header[32] = {};
  try {
    PlatformFile dbf;
    dbf.open(table.path(), false, OpenLock::None);
    dbf.read(0, header, sizeof header);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!(header[28] & 0x01)) return std::nullopt;
  const std::string path =
      FindFileNoCase(table.databaseName.empty() ? "." : table.databaseName, StripExtension(table.tableName) + ".mdx");
  if (path.empty()) return std::nullopt;
  SingleIndexFile found{path, {}, {}, {}};
  try {
    found.tags = ReadMdxTags(path);
    found.whyNotKept = "it is a dBASE IV production index (.mdx), which this program can read but not keep up to "
                       "date, so its keys go stale";
  } catch (const Error& e) {
    found.whyNotKept = std::string("it is a dBASE IV production index (.mdx) that cannot be read (") + e.what() + ")";
  }
  return found;
}

}  // namespace

namespace {

// This program's own sort index (engine/sort/sort_index.h), whatever its
// name ends in: no other program reads it and nothing keeps it.
bool IsOwnSortIndex(const std::string& path) {
  try {
    uint8_t magic[4];
    OpenHead(path, magic, sizeof magic, "an index");
    return std::memcmp(magic, "RVSX", 4) == 0;
  } catch (const Error&) {
    return false;
  }
}

// A path compared without regard to "./" in front or the case of its name.
std::string SameFileKey(const std::string& path) {
  std::string dir, file;
  SplitPath(path, &dir, &file);
  while (dir.rfind("./", 0) == 0) dir.erase(0, 2);
  if (dir == ".") dir.clear();
  return dir + "/" + Upper(file);
}

}  // namespace

std::vector<SingleIndexFile> FindSingleIndexes(const Table& table, const std::vector<std::string>& named) {
  std::vector<SingleIndexFile> out;
  std::vector<std::string> seen;
  auto examine = [&](const std::string& path, bool isNamed) {
    const std::string ext = LowerExtension(path);
    if (ext != ".ntx" && ext != ".ndx" && ext != ".idx") return;
    const std::string key = SameFileKey(path);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    std::optional<SingleIndexFile> found;
    if (!isNamed && !FileExists(path)) return;
    if (isNamed && !FileExists(path)) {
      out.push_back(SingleIndexFile{path, {}, "the file does not exist", {}});
      return;
    }
    if (IsOwnSortIndex(path)) return;
    found = ext == ".ntx" ? ExamineNtx(path, table, isNamed) : ExamineOther(path, table, isNamed);
    if (found) out.push_back(std::move(*found));
  };
  for (const std::string& path : named) examine(path, true);
  if (std::optional<SingleIndexFile> mdx = ExamineMdx(table)) out.push_back(std::move(*mdx));
  std::vector<std::string> names = ListDirectory(table.databaseName.empty() ? "." : table.databaseName);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A program works a table through one index driver: a table with a
    // structural .cdx/.nsx is not also indexed by .ntx or .ndx files (its
    // driver cannot open them), only by FoxPro .idx files.
    const std::string ext = LowerExtension(name);
    if (!table.structuralIndexPath().empty() && ext != ".idx") continue;
    examine(JoinPath(table.databaseName, name), false);
  }
  return out;
}

}  // namespace xbase::index
