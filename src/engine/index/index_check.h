// The integrity check of a table's structural index bag, tag by tag: every
// entry's key equals the key its record gives now, entries are in stored
// order, each record is in the tag exactly once (or absent because its FOR
// condition is false), and no entry names a record past the end. A tag whose
// expression the engine cannot evaluate is reported, not walked.
#pragma once

#include <string>

#include "engine/base/integrity_report.h"
#include "engine/index/structural_index.h"

namespace xbase {
class Table;
}

namespace xbase::index {

// Adds a Fault to `report` for each finding. Once the report lists
// `listLimit` issues, a fault takes the place of the last warning listed, or
// is only counted in report.omitted when there is none.
void CheckTags(const Table& table, const StructuralIndex& index, IntegrityReport& report,
               size_t listLimit = 1000);

// For IntegrityOptions::checkIndex: opens the table beside `indexPath` (same
// base name, .dbf) and its bag read-only and checks every tag.
void CheckStructuralIndex(const std::string& indexPath, IntegrityReport& report,
                          size_t listLimit = 1000);

}  // namespace xbase::index
