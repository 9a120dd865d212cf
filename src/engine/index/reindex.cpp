// RebuildStructuralIndex and BuildTagEntries (reindex.h).
#include "engine/index/reindex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/error.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/structural_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/platform_file.h"
#include "engine/structural_index.h"
#include "engine/table.h"

namespace xbase::index {

std::vector<std::vector<KeyEntry>> BuildTagEntries(const Table& table,
                                                   const std::vector<TagDefinition>& tags) {
  std::vector<std::vector<KeyEntry>> out(tags.size());
  const uint32_t count = table.recordCount();
  for (size_t t = 0; t < tags.size(); ++t) {
    TagKeyMaker maker(tags[t], table.layout(), table.codePage());
    const size_t length = static_cast<size_t>(tags[t].keyLength);
    // Keys side by side in one buffer; the sort moves 16-byte references
    // whose first 8 key bytes (as a big-endian number) settle most
    // comparisons without touching the buffer.
    std::string keys;
    keys.reserve(count * length);
    struct Ref {
      uint64_t prefix;
      uint32_t at;     // index of the key in `keys`
      uint32_t recno;
    };
    std::vector<Ref> refs;
    refs.reserve(count);
    for (uint32_t recno = 1; recno <= count; ++recno) {
      RecordRef record{table.recordBytes(recno), recno};
      if (!maker.included(record)) continue;
      const std::string key = maker.key(record);
      uint64_t prefix = 0;
      for (size_t i = 0; i < 8; ++i) {
        prefix = prefix << 8 | (i < length ? static_cast<uint8_t>(key[i]) : 0);
      }
      refs.push_back(Ref{prefix, static_cast<uint32_t>(refs.size()), recno});
      keys += key;
    }
    const char* base = keys.data();
    std::sort(refs.begin(), refs.end(), [&](const Ref& a, const Ref& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if (length > 8) {
        int c = std::memcmp(base + a.at * length + 8, base + b.at * length + 8, length - 8);
        if (c != 0) return c < 0;
      }
      return a.recno < b.recno;
    });
    std::vector<KeyEntry>& entries = out[t];
    entries.reserve(refs.size());
    for (const Ref& r : refs) entries.push_back(KeyEntry{std::string(base + r.at * length, length), r.recno});
  }
  return out;
}

void RebuildStructuralIndex(Table& table) {
  const std::string path = table.structuralIndexPath();
  if (path.empty()) {
    throw Error(ErrorKind::InvalidArgument, table.path() + " has no structural index to rebuild");
  }
  if (!table.exclusive || table.readOnly) {
    throw Error(ErrorKind::InvalidArgument,
                "rebuilding the index of " + table.path() + " needs the table open exclusively");
  }
  std::vector<TagDefinition> tags =
      OpenBag(path, true, false, table.layout(), table.codePage())->tags();
  auto entries = BuildTagEntries(table, tags);
  const std::string temp = path + ".new";
  bool nsx = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".nsx") == 0 ||
                                   path.compare(path.size() - 4, 4, ".NSX") == 0);
  try {
    if (nsx) {
      WriteNsx(temp, tags, entries);
    } else {
      WriteCdx(temp, tags, entries);
    }
  } catch (...) {
    RemoveFile(temp);
    throw;
  }
  table.setWriteListener(nullptr);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    RemoveFile(temp);
    table.setWriteListener(OpenStructuralIndex(table, path));
    throw Error(ErrorKind::IOError, "cannot replace " + path + " with the rebuilt index");
  }
  table.setWriteListener(OpenStructuralIndex(table, path));
}

void RebuildStructuralIndex(const std::string& tablePath) {
  Table table;
  const size_t slash = tablePath.find_last_of('/');
  table.databaseName = slash == std::string::npos ? "" : slash == 0 ? "/" : tablePath.substr(0, slash);
  table.tableName = slash == std::string::npos ? tablePath : tablePath.substr(slash + 1);
  table.tableType = TableTypeForFile(tablePath);
  table.exclusive = true;
  table.open();
  if (!table.structuralIndexPath().empty()) RebuildStructuralIndex(table);
}

}  // namespace xbase::index
