// RebuildStructuralIndex and BuildTagEntries (reindex.h).
#include "engine/index/reindex.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "engine/base/error.h"
#include "engine/index/index_maintainer.h"
#include "common/strings.h"
#include "engine/expr/expression.h"
#include "engine/index/ntx_file.h"
#include "engine/index/ntx_index.h"
#include "engine/index/single_index.h"
#include "engine/index/structural_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/base/platform_file.h"
#include "engine/table/open_structural_index.h"
#include "engine/table/record_editor.h"
#include "engine/table/table.h"
#include "engine/table/table_file.h"

namespace xbase::index {

namespace {

// One tag's entries, sorted, keys side by side.
FlatEntries BuildFlatEntries(const RecordSource& records, const TagKeyMaker& maker) {
  const uint32_t count = records.count;
  const size_t length = static_cast<size_t>(maker.tag().keyLength);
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
  std::string key;
  for (uint32_t recno = 1; recno <= count; ++recno) {
    RecordRef record{records.record(recno), recno};
    if (!maker.included(record)) continue;
    maker.key(record, key);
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
  // A unique tag keeps each key once, under its lowest record (the first
  // of each run of equal keys).
  if (maker.tag().unique) {
    auto same = [&](const Ref& a, const Ref& b) {
      return a.prefix == b.prefix && std::memcmp(base + a.at * length, base + b.at * length, length) == 0;
    };
    refs.erase(std::unique(refs.begin(), refs.end(), same), refs.end());
  }
  FlatEntries sorted;
  sorted.keys.resize(refs.size() * length);
  sorted.recnos.reserve(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    std::memcpy(sorted.keys.data() + i * length, base + refs[i].at * length, length);
    sorted.recnos.push_back(refs[i].recno);
  }
  return sorted;
}

// Every tag's entries, the tags shared out over two threads (as our sort
// uses two). The expressions are compiled here, each then evaluated by the
// one thread that builds its tag; the table's mapped records may be read by
// several threads at once.
std::vector<FlatEntries> BuildFlatTagEntries(const RecordSource& records, const std::vector<TagDefinition>& tags) {
  std::vector<TagKeyMaker> makers;
  makers.reserve(tags.size());
  for (const TagDefinition& tag : tags)
    makers.emplace_back(tag, *records.layout, records.codePage, records.dateFormat);
  std::vector<FlatEntries> out(tags.size());
  std::vector<std::exception_ptr> errors(tags.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t t; (t = next.fetch_add(1)) < tags.size();) {
      try {
        out[t] = BuildFlatEntries(records, makers[t]);
      } catch (...) {
        errors[t] = std::current_exception();
      }
    }
  };
  if (tags.size() > 1) {
    std::thread helper(work);
    work();
    helper.join();
  } else {
    work();
  }
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return out;
}

std::vector<FlatEntries> BuildFlatTagEntries(const Table& table, const std::vector<TagDefinition>& tags) {
  return BuildFlatTagEntries(RecordsOf(table), tags);
}

std::vector<KeyEntry> Entries(const FlatEntries& flat, size_t length) {
  std::vector<KeyEntry> entries;
  entries.reserve(flat.recnos.size());
  for (size_t i = 0; i < flat.recnos.size(); ++i) {
    entries.push_back(KeyEntry{flat.keys.substr(i * length, length), flat.recnos[i]});
  }
  return entries;
}

}  // namespace

RecordSource RecordsOf(const Table& table) {
  return RecordSource{table.recordCount(), [&table](uint32_t recno) { return table.recordBytes(recno); },
                      &table.layout(), table.codePage(), table.dateFormat};
}

std::vector<std::vector<KeyEntry>> BuildTagEntries(const Table& table,
                                                   const std::vector<TagDefinition>& tags) {
  std::vector<FlatEntries> flat = BuildFlatTagEntries(table, tags);
  std::vector<std::vector<KeyEntry>> out;
  for (size_t t = 0; t < tags.size(); ++t) out.push_back(Entries(flat[t], static_cast<size_t>(tags[t].keyLength)));
  return out;
}

namespace {

bool IsNsxPath(const std::string& path) {
  return path.size() >= 4 &&
         (path.compare(path.size() - 4, 4, ".nsx") == 0 || path.compare(path.size() - 4, 4, ".NSX") == 0);
}

bool IsNtxPath(const std::string& path) { return LowerExtension(path) == ".ntx"; }

// The format of an index file, by its name; an .ntx also names the file
// whose header a rebuild keeps.
struct IndexKind {
  bool nsx = false;
  std::string ntxPath;  // "" unless an .ntx
};

IndexKind KindOf(const std::string& indexPath) {
  if (IsNtxPath(indexPath)) return {false, indexPath};
  return {IsNsxPath(indexPath), {}};
}

// Writes to `path` an index of `kind` holding `entries`, each tag's list
// sorted.
void WriteBag(const std::string& path, const IndexKind& kind, const std::vector<TagDefinition>& tags,
              const std::vector<FlatEntries>& entries) {
  if (!kind.ntxPath.empty()) {
    WriteNtx(path, kind.ntxPath, tags.front(), Entries(entries.front(), static_cast<size_t>(tags.front().keyLength)));
  } else if (kind.nsx) {
    std::vector<std::vector<KeyEntry>> listed;
    for (size_t t = 0; t < tags.size(); ++t) {
      listed.push_back(Entries(entries[t], static_cast<size_t>(tags[t].keyLength)));
    }
    WriteNsx(path, tags, listed);
  } else {
    WriteCdxFlat(path, tags, entries);
  }
}

// WriteBag, then synced, ready to be switched in; no `outPath` is left
// behind when it fails.
void WriteSyncedBag(const std::string& outPath, const IndexKind& kind, const std::vector<TagDefinition>& tags,
                    const std::vector<FlatEntries>& entries) {
  try {
    WriteBag(outPath, kind, tags, entries);
    PlatformFile written;
    written.open(outPath, true, OpenLock::None);
    written.sync();
  } catch (...) {
    RemoveFile(outPath);
    throw;
  }
}

}  // namespace

void WriteIndexFromRecords(const RecordSource& records, const std::vector<TagDefinition>& tags,
                           const std::string& outPath, bool nsx) {
  WriteSyncedBag(outPath, IndexKind{nsx, {}}, tags, BuildFlatTagEntries(records, tags));
}

TagDefinition NtxTagOverFields(TagDefinition tag, const RecordLayout& layout, int codePage, DateFormat dateFormat) {
  Expression key = Expression::compile(tag.keyExpression, layout, codePage, dateFormat);
  tag.keyType = KeyTypeOf(key.type());
  switch (tag.keyType) {
    case KeyType::Character: {
      std::vector<uint8_t> blank;
      BlankRecord(layout, blank);
      // A key whose length depends on the record (TRIM(NAME)) keeps the
      // length the file has.
      const size_t length = key.text(RecordRef{blank, 0}).size();
      if (length > ntx::kMaxKeyLength)
        throw Error(ErrorKind::NotSupported, "its key would be " + std::to_string(length) + " bytes long");
      if (length > 0) tag.keyLength = static_cast<int>(length);
      tag.keyDecimals = 0;
      break;
    }
    case KeyType::Date: tag.keyLength = 8, tag.keyDecimals = 0; break;
    case KeyType::Logical: tag.keyLength = 1, tag.keyDecimals = 0; break;
    case KeyType::Numeric: {
      const std::string name =
          ravolin::AsciiUpper(ravolin::TrimRightBlanks(ravolin::TrimLeftBlanks(tag.keyExpression)), codePage);
      for (const FieldDescriptor& f : layout.fields)
        if (ravolin::AsciiUpper(f.name, codePage) == name) tag.keyLength = f.width, tag.keyDecimals = f.decimals;
      break;
    }
  }
  tag.textKeys = true;
  TagKeyMaker check(tag, layout, codePage, dateFormat);  // the FOR condition too
  return tag;
}

void WriteNtxFromRecords(const RecordSource& records, const TagDefinition& tag, const std::string& model,
                         const std::string& outPath) {
  WriteSyncedBag(outPath, IndexKind{false, model}, {tag}, BuildFlatTagEntries(records, {tag}));
}

void WriteRenumberedIndex(const Table& table, const std::string& indexPath, const std::vector<uint32_t>& newRecno,
                          const std::string& outPath) {
  std::vector<TagDefinition> tags =
      OpenBag(indexPath, true, false, table.layout(), table.codePage())->tags();
  std::vector<FlatEntries> entries = BuildFlatTagEntries(table, tags);
  // Renumbering keeps the order of the records kept, so each list stays
  // sorted (key, then record number) once the records left out are dropped.
  for (size_t t = 0; t < tags.size(); ++t) {
    const size_t length = static_cast<size_t>(tags[t].keyLength);
    FlatEntries& e = entries[t];
    size_t kept = 0;
    for (size_t i = 0; i < e.recnos.size(); ++i) {
      const uint32_t old = e.recnos[i];
      const uint32_t now = old < newRecno.size() ? newRecno[old] : 0;
      if (now == 0) continue;
      if (kept != i) std::memmove(e.keys.data() + kept * length, e.keys.data() + i * length, length);
      e.recnos[kept++] = now;
    }
    e.recnos.resize(kept);
    e.keys.resize(kept * length);
  }
  WriteSyncedBag(outPath, KindOf(indexPath), tags, entries);
}

void RebuildStructuralIndex(Table& table) {
  if (!table.exclusive || table.readOnly) {
    throw Error(ErrorKind::InvalidArgument,
                "rebuilding the index of " + table.path() + " needs the table open exclusively");
  }
  // Each index and the temporary file its rebuilt form goes to first.
  struct Rebuilt {
    std::string path, temp;
  };
  std::vector<Rebuilt> rebuilt;
  auto removeTemps = [&] {
    for (const Rebuilt& r : rebuilt) RemoveFile(r.temp);
  };
  try {
    const std::string path = table.structuralIndexPath();
    if (!path.empty()) {
      std::vector<TagDefinition> tags = OpenBag(path, true, false, table.layout(), table.codePage())->tags();
      std::vector<FlatEntries> entries = BuildFlatTagEntries(table, tags);
      rebuilt.push_back({path, path + ".new"});
      WriteSyncedBag(rebuilt.back().temp, KindOf(path), tags, entries);
    }
    for (const SingleIndexFile& single : FindSingleIndexes(table, table.indexFiles)) {
      if (!single.whyNotKept.empty()) continue;
      TagDefinition tag = ReadNtxDefinition(single.path, MakeKeyTypeResolver(table.layout(), table.codePage()));
      // The key as the table's fields give it now (a file left from before
      // a change of fields gets the new key length); a key that does not
      // evaluate fails below as it is.
      try {
        tag = NtxTagOverFields(tag, table.layout(), table.codePage(), table.dateFormat);
      } catch (const Error&) {
      }
      rebuilt.push_back({single.path, single.path + ".new"});
      WriteNtx(rebuilt.back().temp, single.path, tag, BuildTagEntries(table, {tag}).front());
    }
  } catch (...) {
    removeTemps();
    throw;
  }
  if (rebuilt.empty()) {
    throw Error(ErrorKind::InvalidArgument, table.path() + " has no structural index and no .ntx index to rebuild");
  }
  table.setWriteListener(nullptr);
  for (size_t i = 0; i < rebuilt.size(); ++i) {
    try {
      RenameFile(rebuilt[i].temp, rebuilt[i].path);
    } catch (const Error&) {
      for (size_t j = i; j < rebuilt.size(); ++j) RemoveFile(rebuilt[j].temp);
      table.setWriteListener(OpenStructuralIndex(table, table.structuralIndexPath()));
      throw Error(ErrorKind::IOError, "cannot replace " + rebuilt[i].path + " with the rebuilt index");
    }
  }
  table.setWriteListener(OpenStructuralIndex(table, table.structuralIndexPath()));
  table.indexRebuilt();
}

void RebuildStructuralIndex(const std::string& tablePath) {
  Table table;
  SetTableFile(table, tablePath);
  table.exclusive = true;
  table.open();
  if (!table.structuralIndexPath().empty() || !FindSingleIndexes(table, {}).empty()) RebuildStructuralIndex(table);
}

}  // namespace xbase::index
