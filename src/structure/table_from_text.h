// The engine side of the structure tools: listing an open table's fields, and
// creating a new, empty table from a structure text. No Qt: the structure
// window and ravolin-cli both call these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/table/table.h"
#include "structure/structure_text.h"

namespace ravolin::structure {

// The fields of an open table in field order, as the table reports them.
std::vector<ListedField> FieldsOf(const xbase::Table& table);

// The table kind a creation plan asks for: SXNSX (.smt memo) when a line
// holds ",M,", else SXFOX.
xbase::TableType TableTypeFor(const CreationPlan& plan);

enum class CreateOutcome {
  Created,
  NoFieldLines,  // no line of the text describes a field; nothing was written
};

// Creates the table `path` with the fields of `plan` through the engine's
// TableCreator (CreateNew, one CreateField per field, CreateExec).
//
// The table and its memo file are first written into a fresh folder beside
// `path` and only moved over `path` once the engine has finished, so a field
// the engine refuses (xbase::Error with its message) or a failed write leaves
// any existing file of that name untouched. Whether an existing file may be
// replaced at all is the caller's question to ask beforehand; a table open
// anywhere (this program included) is never replaced (xbase::Error, kind
// Locked). Once the new table is in place, the index files and the memo files
// of another kind left by an earlier table of that name are removed, so they
// cannot open with the new table.
CreateOutcome CreateTable(const std::string& path, const CreationPlan& plan);
// The same through a given creator (the structure window's own tableCreator).
CreateOutcome CreateTable(xbase::TableCreator& creator, const std::string& path,
                          const CreationPlan& plan);

// PlanFromText + CreateTable.
CreateOutcome CreateTableFromText(const std::string& path, std::string_view text,
                                  int codePage = 949);

}  // namespace ravolin::structure
