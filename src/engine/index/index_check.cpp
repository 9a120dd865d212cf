// CheckTags and CheckStructuralIndex (index_check.h).
#include "engine/index/index_check.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/key_encoding.h"
#include "engine/index/tag_key_maker.h"
#include "engine/base/platform_file.h"
#include "engine/table/table.h"

namespace xbase::index {

namespace {

// Turns a key into text for a fault message. Binary numeric and date keys are decoded back to
// their double and printed with up to 15 significant digits. Text keys lose their trailing pad
// spaces and are quoted, so "AB  " prints as "AB" in quotes.
std::string Printable(std::string_view key, const TagDefinition& tag) {
  if (!tag.textKeys && (tag.keyType == KeyType::Numeric || tag.keyType == KeyType::Date)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", DecodeNumberKey(key));
    return buf;
  }
  std::string out(key);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return "\"" + out + "\"";
}

}  // namespace

void CheckTags(const Table& table, const StructuralIndex& index, IntegrityReport& report,
               size_t listLimit) {
  const uint32_t count = table.recordCount();
  // Each tag is checked on its own: its key maker is built, every entry is walked in stored order,
  // then each record not seen in the walk is tested for whether the tag should have held it.
  for (size_t t = 0; t < index.tags().size(); ++t) {
    const TagDefinition& tag = index.tags()[t];
    auto fault = [&](uint32_t recno, const std::string& what) {
      // Past the limit a fault takes the place of the last warning listed,
      // else it is only counted.
      if (report.issues.size() >= listLimit) {
        // omitted counts the entry dropped from the list: either the warning displaced below or,
        // when there is none, this fault itself.
        ++report.omitted;
        auto warning = std::find_if(report.issues.rbegin(), report.issues.rend(), [](const IntegrityIssue& i) {
          return i.severity == IntegrityIssue::Severity::Warning;
        });
        if (warning == report.issues.rend()) return;
        // std::next(warning).base() turns the reverse iterator into the forward iterator of that
        // same warning, which erase needs.
        report.issues.erase(std::next(warning).base());
      }
      IntegrityIssue issue;
      issue.severity = IntegrityIssue::Severity::Fault;
      issue.recno = recno;
      issue.what = "index tag " + tag.name + ": " + what;
      report.issues.push_back(std::move(issue));
    };
    std::optional<TagKeyMaker> maker;
    try {
      maker.emplace(tag, table.layout(), table.codePage(), table.dateFormat);
    } catch (const Error& e) {
      fault(0, e.what());
      // Without a key maker the tag can be neither walked nor compared, so the tag is reported
      // once and skipped.
      continue;
    }
    // Indexed by record number, so slot 0 stays unused and records 1..count each get a flag.
    std::vector<uint8_t> seen(static_cast<size_t>(count) + 1, 0);
    // A unique tag: the record each key is held under.
    std::map<std::string, uint32_t, std::less<>> holders;
    std::string prevKey;
    uint32_t prevRecno = 0;
    bool first = true;
    try {
      index.forEachEntry(t, [&](std::string_view key, uint32_t recno) {
        if (!first) {
          int c = key.compare(prevKey);
          // Keys compare bytewise, and equal keys must come in rising record number, so a repeated
          // key and record pair also counts as out of order.
          if (c < 0 || (c == 0 && recno <= prevRecno)) fault(recno, "entry out of order");
          if (tag.unique && c == 0) fault(recno, "the key is in the unique tag more than once");
        }
        first = false;
        prevKey.assign(key);
        prevRecno = recno;
        // emplace keeps the first record seen under a key, which in a correctly ordered tag is the
        // lowest.
        if (tag.unique) holders.emplace(std::string(key), recno);
        // Tested before seen is indexed, so a record number of 0 or past count never reads outside
        // the vector.
        if (recno == 0 || recno > count) {
          fault(0, "an entry names record " + std::to_string(recno) + ", past the last record");
          return;
        }
        if (seen[recno]++) {
          fault(recno, "the record is in the tag more than once");
          return;
        }
        RecordRef record{table.recordBytes(recno), recno};
        if (!maker->included(record)) {
          fault(recno, "the record is in the tag but its FOR condition is false");
          return;
        }
        std::string want = maker->key(record);
        if (want != key) {
          fault(recno, "the stored key " + Printable(key, tag) +
                           " is not the record's key " + Printable(want, tag));
        }
      });
    } catch (const Error& e) {
      fault(0, e.what());
      // A failed walk leaves seen incomplete, so the missing-record pass is skipped for this tag
      // rather than reporting every unseen record.
      continue;
    }
    // An unseen record is a fault only if its FOR condition holds; in a unique tag it may also be
    // rightly absent because a lower record holds its key.
    for (uint32_t recno = 1; recno <= count; ++recno) {
      if (seen[recno]) continue;
      RecordRef record{table.recordBytes(recno), recno};
      if (!maker->included(record)) continue;
      if (tag.unique) {
        // Held under a lower record with the same key: as it should be.
        auto holder = holders.find(maker->key(record));
        if (holder != holders.end() && holder->second < recno) continue;
        // The holder here has a higher number than this record, so the key sits under the wrong
        // record.
        if (holder != holders.end()) {
          fault(recno, "the record is the first with its key, but the unique tag holds record " +
                           std::to_string(holder->second) + " under it");
          continue;
        }
      }
      fault(recno, "the record is missing from the tag");
    }
  }
}

void CheckStructuralIndex(const std::string& indexPath, IntegrityReport& report, size_t listLimit) {
  // Example: "data/Cust.cdx" gives dir "data" and base "Cust", and the table is sought as
  // "Cust.dbf" in "data" regardless of case. A path without '/' uses "." as dir.
  const size_t slash = indexPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : indexPath.substr(0, slash);
  std::string base = indexPath.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find_last_of('.'));
  const std::string tablePath = FindFileNoCase(dir, base + ".dbf");
  // With no table beside the index nothing is checked and nothing is reported.
  if (tablePath.empty()) return;
  Table table;
  table.databaseName = dir;
  table.tableName = tablePath.substr(tablePath.find_last_of('/') + 1);
  table.tableType = TableTypeForFile(tablePath);
  table.readOnly = true;
  try {
    table.open();
  } catch (const Error&) {
    return;  // the table's own check reports why it does not open
  }
  auto index = OpenBag(indexPath, true, true, table.layout(), table.codePage());
  CheckTags(table, *index, report, listLimit);
}

}  // namespace xbase::index
