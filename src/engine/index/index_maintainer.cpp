// IndexMaintainer (index_maintainer.h) and the hook through which a Table
// opens its structural index (engine/table/open_structural_index.h).
#include "engine/index/index_maintainer.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/base/error.h"
#include "engine/index/index_check.h"
#include "engine/table/open_structural_index.h"
#include "engine/table/table.h"

namespace xbase::index {

namespace {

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
  return OpenCdx(path, readOnly, shared, MakeKeyTypeResolver(layout, codePage), faults);
}

IndexMaintainer::IndexMaintainer(std::unique_ptr<StructuralIndex> index,
                                 const RecordLayout& layout, int codePage, DateFormat dateFormat)
    : index_(std::move(index)) {
  for (const TagDefinition& tag : index_->tags()) {
    try {
      makers_.emplace_back(std::in_place, tag, layout, codePage, dateFormat);
      if (tag.unique && refusal_.empty()) {
        refusal_ = "Index tag " + tag.name + " (key \"" + tag.keyExpression +
                   "\") is a unique tag, which this program cannot keep up to date, so the "
                   "table cannot be changed.";
      }
    } catch (const Error& e) {
      makers_.emplace_back();
      if (refusal_.empty()) refusal_ = e.what();
    }
  }
}

IndexMaintainer::IndexMaintainer(std::string refusal) : refusal_(std::move(refusal)) {}

void IndexMaintainer::checkWritable() {
  if (!refusal_.empty()) throw Error(ErrorKind::NotSupported, refusal_);
}

void IndexMaintainer::recordAppended(uint32_t recno, std::span<const uint8_t> record) {
  checkWritable();
  UpdateScope update(*index_);
  RecordRef ref{record, recno};
  for (size_t t = 0; t < makers_.size(); ++t) {
    if (makers_[t]->included(ref)) index_->insert(t, makers_[t]->key(ref), recno);
  }
  update.commit();
}

void IndexMaintainer::recordChanged(uint32_t recno, std::span<const uint8_t> before,
                                    std::span<const uint8_t> after) {
  checkWritable();
  RecordRef old{before, recno}, now{after, recno};
  std::optional<UpdateScope> update;
  for (size_t t = 0; t < makers_.size(); ++t) {
    const TagKeyMaker& maker = *makers_[t];
    bool wasIn = maker.included(old), isIn = maker.included(now);
    oldKey_.clear();
    newKey_.clear();
    if (wasIn) maker.key(old, oldKey_);
    if (isIn) maker.key(now, newKey_);
    if (wasIn == isIn && oldKey_ == newKey_) continue;
    if (!update) update.emplace(*index_);
    if (wasIn) index_->remove(t, oldKey_, recno);
    if (isIn) index_->insert(t, newKey_, recno);
  }
  if (update) update->commit();
}

void IndexMaintainer::sync() {
  if (index_) index_->sync();
}

void IndexMaintainer::tableZapped() {
  checkWritable();
  UpdateScope update(*index_);
  index_->emptyAllTags();
  update.commit();
}

void IndexMaintainer::settleRecord(uint32_t recno, std::span<const uint8_t> image, uint32_t records) {
  checkWritable();
  UpdateScope update(*index_);
  for (size_t t = 0; t < makers_.size(); ++t) {
    std::string wanted;
    bool want = false;
    if (!image.empty() && recno <= records) {
      RecordRef ref{image, recno};
      want = makers_[t]->included(ref);
      if (want) makers_[t]->key(ref, wanted);
    }
    // The record's entries and those past the last record, found by a walk
    // of the tag: a settle is rare, and a walk finds entries under any key.
    std::vector<KeyEntry> stray;
    bool found = false;
    index_->forEachEntry(t, [&](std::string_view key, uint32_t r) {
      if (r != recno && r <= records) return;
      if (want && !found && r == recno && key == wanted)
        found = true;
      else
        stray.push_back(KeyEntry{std::string(key), r});
    });
    for (const KeyEntry& e : stray) index_->remove(t, e.key, e.recno);
    if (want && !found) index_->insert(t, wanted, recno);
  }
  update.commit();
}

std::string IndexMaintainer::verify(const Table& table) {
  if (!index_) return refusal_;
  IntegrityReport report;
  CheckTags(table, *index_, report, 1);
  for (const IntegrityIssue& issue : report.issues)
    if (issue.severity == IntegrityIssue::Severity::Fault) return issue.text();
  return {};
}

}  // namespace xbase::index

namespace xbase {

std::shared_ptr<RecordWriteListener> OpenStructuralIndex(Table& table, const std::string& indexPath) {
  std::unique_ptr<index::StructuralIndex> bag;
  try {
    bag = index::OpenBag(indexPath, table.readOnly, !table.exclusive, table.layout(),
                         table.codePage(), table.fileFaults);
  } catch (const Error& e) {
    return std::make_shared<index::IndexMaintainer>(
        std::string("The structural index cannot be read (") + e.what() +
        "), so the table cannot be changed: the index would no longer match it. Rebuild the "
        "index (ravolin-cli reindex) or remove the index file.");
  }
  return std::make_shared<index::IndexMaintainer>(std::move(bag), table.layout(),
                                                  table.codePage(), table.dateFormat);
}

}  // namespace xbase
