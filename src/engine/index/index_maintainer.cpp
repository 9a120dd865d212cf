// IndexMaintainer (index_maintainer.h) and the hook through which a Table
// opens its structural index (engine/table/open_structural_index.h).
#include "engine/index/index_maintainer.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/base/error.h"
#include "engine/index/index_check.h"
#include "engine/index/ntx_index.h"
#include "engine/index/single_index.h"
#include "engine/index/stale_marks.h"
#include "engine/table/open_structural_index.h"
#include "engine/table/table.h"

namespace xbase::index {

namespace {

// Only the characters of s are lowercased, so suffix must be passed in lower case: "X.NTX" matches
// ".ntx".
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::char_traits<char>::length(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<StructuralIndex> OpenBag(const std::string& path, bool readOnly, bool shared,
                                         const RecordLayout& layout, int codePage, FileFaults* faults) {
  if (EndsWithNoCase(path, ".nsx")) return OpenNsx(path, readOnly, shared, faults);
  if (EndsWithNoCase(path, ".ntx"))
    return OpenNtx(path, readOnly, shared, MakeKeyTypeResolver(layout, codePage), faults);
  return OpenCdx(path, readOnly, shared, MakeKeyTypeResolver(layout, codePage), faults);
}

IndexMaintainer::IndexMaintainer(std::unique_ptr<StructuralIndex> index,
                                 const RecordLayout& layout, int codePage, DateFormat dateFormat) {
  // add is the one place key makers are built, so the bag given here and each .ntx added later are
  // handled alike.
  add(std::move(index), layout, codePage, dateFormat);
}

IndexMaintainer::IndexMaintainer(std::string refusal) : refusal_(std::move(refusal)) {}

void IndexMaintainer::add(std::unique_ptr<StructuralIndex> index, const RecordLayout& layout, int codePage,
                          DateFormat dateFormat) {
  Held held;
  held.index = std::move(index);
  // One maker slot is added per tag in tag order, so makers[t] belongs to tag t of the same index.
  // A tag whose maker cannot be built gets an empty slot and sets the refusal, and checkWritable
  // then throws before any write reaches that slot.
  for (const TagDefinition& tag : held.index->tags()) {
    try {
      held.makers.emplace_back(std::in_place, tag, layout, codePage, dateFormat);
      // Only the first refusal is kept, here and in refuse, so the message names the first index
      // that could not be kept.
      if (tag.descending && tag.textKeys && refusal_.empty()) {
        refusal_ = "Index " + tag.name + " (key \"" + tag.keyExpression +
                   "\") is a descending .ntx, which this program cannot keep up to date, so the "
                   "table cannot be changed.";
      }
    } catch (const Error& e) {
      held.makers.emplace_back();
      if (refusal_.empty()) refusal_ = e.what();
    }
  }
  held_.push_back(std::move(held));
}

void IndexMaintainer::refuse(const std::string& refusal) {
  if (refusal_.empty()) refusal_ = refusal;
}

void IndexMaintainer::leaveStale(const std::string& tablePath, const std::string& indexPath) {
  // Each call overwrites the table path, so every stale index is marked against the last path
  // given.
  tablePath_ = tablePath;
  stale_.push_back(indexPath);
}

void IndexMaintainer::noteStale() {
  // Called after checkWritable, so a refused write marks nothing. Clearing the list makes each
  // index be marked once. settleRecord does not call this.
  for (const std::string& path : stale_) MarkStale(tablePath_, path);
  stale_.clear();
}

void IndexMaintainer::checkWritable() {
  if (!refusal_.empty()) throw Error(ErrorKind::NotSupported, refusal_);
}

void IndexMaintainer::recordAppended(uint32_t recno, std::span<const uint8_t> record) {
  checkWritable();
  noteStale();
  RecordRef ref{record, recno};
  for (Held& h : held_) {
    // The scope wraps all tag changes of one index. commit runs only after every tag is updated,
    // so an exception from a maker or an insert leaves the scope uncommitted.
    UpdateScope update(*h.index);
    for (size_t t = 0; t < h.makers.size(); ++t) {
      if (!h.makers[t]->included(ref)) continue;
      h.makers[t]->key(ref, newKey_);
      // A new record has the highest number: it enters a unique tag only
      // with a key the tag lacks.
      if (h.makers[t]->tag().unique && h.index->firstWithKey(t, newKey_)) continue;
      h.index->insert(t, newKey_, recno);
    }
    update.commit();
  }
}

void IndexMaintainer::recordChanged(uint32_t recno, std::span<const uint8_t> before,
                                    std::span<const uint8_t> after) {
  checkWritable();
  noteStale();
  RecordRef old{before, recno}, now{after, recno};
  for (Held& h : held_) {
    // Opened lazily: a post that changes no key of this index never opens a scope on it.
    std::optional<UpdateScope> update;
    for (size_t t = 0; t < h.makers.size(); ++t) {
      const TagKeyMaker& maker = *h.makers[t];
      bool wasIn = maker.included(old), isIn = maker.included(now);
      // Both keys are cleared so a side whose FOR condition is false compares as an empty key.
      // Example: a post that changes only a field outside every key and FOR expression gives equal
      // keys and equal FOR results, so nothing is written.
      oldKey_.clear();
      newKey_.clear();
      if (wasIn) maker.key(old, oldKey_);
      if (isIn) maker.key(now, newKey_);
      if (wasIn == isIn && oldKey_ == newKey_) continue;
      if (!update) update.emplace(*h.index);
      if (maker.tag().unique) {
        changeUnique(h, t, recno, wasIn, isIn);
        continue;
      }
      if (wasIn) h.index->remove(t, oldKey_, recno);
      if (isIn) h.index->insert(t, newKey_, recno);
    }
    if (update) update->commit();
  }
}

void IndexMaintainer::changeUnique(Held& h, size_t t, uint32_t recno, bool wasIn, bool isIn) {
  StructuralIndex& index = *h.index;
  // The record gives up its old key only if it was the entry holding it; otherwise a lower record
  // holds that key and nothing moves.
  if (wasIn && index.firstWithKey(t, oldKey_) == recno) {
    index.remove(t, oldKey_, recno);
    const std::optional<uint32_t> next =
        table_ ? NextHolder(*table_, *h.makers[t], oldKey_, recno) : std::nullopt;
    if (next) index.insert(t, oldKey_, *next);
  }
  if (isIn) {
    const std::optional<uint32_t> holder = index.firstWithKey(t, newKey_);
    // A lower holder keeps the new key; a higher one is replaced. Example: "AB" held by record 8,
    // record 5 posted to "AB": entry 8 is removed and 5 inserted.
    if (holder && *holder < recno) return;
    if (holder) index.remove(t, newKey_, *holder);
    index.insert(t, newKey_, recno);
  }
}

std::optional<uint32_t> NextHolder(const Table& table, const TagKeyMaker& maker, std::string_view key,
                                   uint32_t except) {
  std::string k;
  const uint32_t count = table.recordCount();
  // Records are scanned in ascending order, so the first match is the lowest record with the key.
  for (uint32_t r = 1; r <= count; ++r) {
    if (r == except) continue;
    RecordRef record{table.recordBytes(r), r};
    if (!maker.included(record)) continue;
    maker.key(record, k);
    if (k == key) return r;
  }
  return std::nullopt;
}

void IndexMaintainer::sync() {
  for (Held& h : held_) h.index->sync();
}

void IndexMaintainer::tableZapped() {
  checkWritable();
  noteStale();
  for (Held& h : held_) {
    UpdateScope update(*h.index);
    h.index->emptyAllTags();
    update.commit();
  }
}

void IndexMaintainer::settleRecord(uint32_t recno, std::span<const uint8_t> image, uint32_t records) {
  checkWritable();
  for (Held& h : held_) {
    UpdateScope update(*h.index);
    for (size_t t = 0; t < h.makers.size(); ++t) {
      std::string wanted;
      bool want = false;
      // An empty image or a record past records means the record should have no entries: want
      // stays false and all its entries are removed below.
      if (!image.empty() && recno <= records) {
        RecordRef ref{image, recno};
        want = h.makers[t]->included(ref);
        if (want) h.makers[t]->key(ref, wanted);
      }
      // The record's entries and those past the last record, found by a walk
      // of the tag: a settle is rare, and a walk finds entries under any key.
      // In a unique tag, other records' entries under the wanted key decide
      // whether the record belongs there.
      const bool unique = h.makers[t]->tag().unique;
      std::vector<KeyEntry> own;
      std::vector<uint32_t> higher;
      bool lower = false;
      // Entries are collected here and removed only after the walk, so the tag is not changed
      // while forEachEntry walks it.
      h.index->forEachEntry(t, [&](std::string_view key, uint32_t r) {
        if (r == recno || r > records)
          own.push_back(KeyEntry{std::string(key), r});
        else if (unique && want && key == wanted) {
          if (r < recno)
            lower = true;
          else
            higher.push_back(r);
        }
      });
      // A lower record already holding the wanted key keeps it, so every entry of this record
      // goes.
      if (lower) want = false;
      bool found = false;
      for (const KeyEntry& e : own) {
        // At most one entry matching the wanted key and record is kept. Duplicates, entries under
        // other keys and entries past the last record are removed.
        if (want && !found && e.recno == recno && e.key == wanted)
          found = true;
        else
          h.index->remove(t, e.key, e.recno);
      }
      if (!want) continue;
      // Higher records holding the wanted key give it up to this record.
      for (uint32_t r : higher) h.index->remove(t, wanted, r);
      if (!found) h.index->insert(t, wanted, recno);
    }
    update.commit();
  }
}

std::string IndexMaintainer::verify(const Table& table) {
  // With no index kept the answer is the refusal, empty when there is none.
  if (held_.empty()) return refusal_;
  for (const Held& h : held_) {
    IntegrityReport report;
    // With a limit of 1 and only faults added, the report holds just the first fault found, whose
    // text is returned. An empty string means no fault was found.
    CheckTags(table, *h.index, report, 1);
    for (const IntegrityIssue& issue : report.issues)
      if (issue.severity == IntegrityIssue::Severity::Fault) return issue.text();
  }
  return {};
}

}  // namespace xbase::index

namespace xbase {

std::shared_ptr<RecordWriteListener> OpenStructuralIndex(Table& table, const std::string& indexPath) {
  std::shared_ptr<index::IndexMaintainer> keeper;
  // An empty path means the table has no structural bag; only single indexes are then sought.
  if (!indexPath.empty()) {
    std::unique_ptr<index::StructuralIndex> bag;
    try {
      bag = index::OpenBag(indexPath, table.readOnly, !table.exclusive, table.layout(), table.codePage(),
                           table.fileFaults);
    } catch (const Error& e) {
      // An unreadable bag yields a maintainer that refuses every write, and single indexes are not
      // sought.
      return std::make_shared<index::IndexMaintainer>(
          std::string("The structural index cannot be read (") + e.what() +
          "), so the table cannot be changed: the index would no longer match it. Rebuild the "
          "index (ravolin-cli reindex) or remove the index file.");
    }
    keeper = std::make_shared<index::IndexMaintainer>(std::move(bag), table.layout(), table.codePage(),
                                                      table.dateFormat);
    // Lets unique-tag upkeep scan the table for the next holder of a key.
    keeper->setTable(&table);
  }
  // A table open for reading only is never written: its single indexes
  // need not be looked for.
  if (table.readOnly) return keeper;
  for (const index::SingleIndexFile& single : index::FindSingleIndexes(table, table.indexFiles)) {
    std::string why = single.whyNotKept;
    if (why.empty()) {
      try {
        auto ntx = index::OpenBag(single.path, false, !table.exclusive, table.layout(), table.codePage(),
                                  table.fileFaults);
        if (keeper)
          keeper->add(std::move(ntx), table.layout(), table.codePage(), table.dateFormat);
        else
          keeper = std::make_shared<index::IndexMaintainer>(std::move(ntx), table.layout(), table.codePage(),
                                                            table.dateFormat);
        keeper->setTable(&table);
        continue;
      } catch (const Error& e) {
        why = std::string("it cannot be opened for writing (") + e.what() + ")";
      }
    }
    if (table.staleIndexOk) {
      // A maintainer with an empty refusal is made just to hold the stale paths, so writes stay
      // allowed.
      if (!keeper) keeper = std::make_shared<index::IndexMaintainer>(std::string());
      keeper->leaveStale(table.path(), single.path);
      continue;
    }
    const std::string refusal = table.tableName + ": the index " + FileBaseName(single.path) +
                                " belongs to the table, but " + why +
                                "; a change would leave it stale, so the table cannot be changed (allow "
                                "stale indexes to change it anyway: ravolin-cli --stale-index-ok).";
    if (keeper)
      keeper->refuse(refusal);
    else
      keeper = std::make_shared<index::IndexMaintainer>(refusal);
  }
  // Null when the table has neither a bag nor any single index.
  return keeper;
}

}  // namespace xbase
