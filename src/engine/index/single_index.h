// Which single-index files (.ntx Clipper, .ndx dBASE III, .idx FoxPro) go
// with a table. Other programs open them only when told to, so nothing in
// the table names them: they are found by what they hold.
//
// A file in the table's folder belongs to the table when its key expression
// names only this table's fields and, for an .ntx, up to 64 of its entries
// spread over the file each equal the key expression evaluated on the record
// it names (so that of two tables with like fields, each index attaches to
// the one it was built on). An empty .ntx belongs to an empty table whose
// fields its expression names. .ndx and .idx entries are not sampled: they
// are judged by their expression alone. A table with a structural .cdx or
// .nsx is worked through that driver, which opens no .ntx or .ndx files:
// only .idx files are looked for beside it. Files the user names belong
// whenever they can be read.
//
// A dBASE IV production index (NAME.mdx beside a table whose header flags
// one, byte 28 bit 0) belongs too: its tags are read (names and key
// expressions) but never kept, so it is listed with a reason like an .ndx.
//
// This program keeps an .ntx up to date when it can evaluate its expression
// and is not descending; every other belonging index is one whose keys go
// stale when the table changes, and `whyNotKept` says why.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xbase {
class Table;
}

namespace xbase::index {

struct SingleIndexFile {
  std::string path;
  std::string keyExpression;  // as stored (code-page bytes); "" when unreadable
  std::string whyNotKept;     // "" when this program keeps it up to date
  // A production .mdx: its tags' names and key expressions.
  std::vector<std::pair<std::string, std::string>> tags;
};

// The single-index files that belong to the open `table`: those named in
// `named` (paths) first, then those found in the table's folder. Never
// throws: a file that cannot be read is left out, or, when named, listed
// with the reason.
std::vector<SingleIndexFile> FindSingleIndexes(const Table& table, const std::vector<std::string>& named);

}  // namespace xbase::index
