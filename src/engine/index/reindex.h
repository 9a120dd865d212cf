// Rebuilding a table's structural index bag from its tag definitions
// (reindex, and pack after it removed records): every record's key per tag
// (deleted records included, records outside a tag's FOR condition left
// out), sorted, written bottom-up into a temporary file beside the bag that
// replaces it only once complete.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/base/date_format.h"
#include "engine/table/field.h"

#include "engine/index/tag_definition.h"
#include "engine/table/open_structural_index.h"

namespace xbase {
class Table;
}

namespace xbase::index {

// The records an index is built over: a Table's, or those of a new table
// file a rewrite wrote and has not switched in yet. `record` gives record
// `recno`'s bytes (1..count); memo fields in keys read as empty text.
struct RecordSource {
  uint32_t count = 0;
  std::function<std::span<const uint8_t>(uint32_t recno)> record;
  const RecordLayout* layout = nullptr;
  int codePage = 949;
  DateFormat dateFormat = DateFormat::Ansi;
};
RecordSource RecordsOf(const Table& table);

// Writes a new bag at `outPath` (.nsx when `nsx`, else .cdx) holding `tags`
// over `records`, synced. Throws Error (a tag whose expression does not
// evaluate over the records' layout) and leaves no `outPath` behind.
void WriteIndexFromRecords(const RecordSource& records, const std::vector<TagDefinition>& tags,
                           const std::string& outPath, bool nsx);

// An .ntx's tag (keys stored as text) as it stands over the fields of
// `layout`: character keys as long as the key of a blank record (when that
// is empty, as for TRIM(NAME), the file's length is kept), dates 8,
// logicals 1, numbers as wide as the field the key names (a computed number
// keeps the width the file had: nothing tells the width of STR() of it).
// The width the header stores is not trusted, since the fields may have
// changed under the file. Throws Error when its expressions do not
// evaluate over `layout`.
TagDefinition NtxTagOverFields(TagDefinition tag, const RecordLayout& layout, int codePage, DateFormat dateFormat);

// Writes a new .ntx at `outPath` holding `tag` over `records`, synced: the
// header of the .ntx `model` (order name, flags) with the key expression,
// FOR condition, key length and decimals of `tag` (a rewrite that changed
// the fields under it). Throws Error and leaves no `outPath` behind.
void WriteNtxFromRecords(const RecordSource& records, const TagDefinition& tag, const std::string& model,
                         const std::string& outPath);

// Every tag's entries over the records of the open `table`, each list in
// stored order. Throws Error (NotSupported, naming the tag and expression)
// when a tag's expression cannot be evaluated.
std::vector<std::vector<KeyEntry>> BuildTagEntries(const Table& table,
                                                   const std::vector<TagDefinition>& tags);

// RebuildStructuralIndex(Table&), the rebuild of the open table's index, is
// declared with the table's other calls into the index code in
// table/open_structural_index.h.

// Writes to `outPath` the structural index at `indexPath` (the open
// `table`'s) rebuilt over the table's records renumbered by `newRecno`:
// newRecno[r] is record r's number after the change, 0 for a record left
// out (index 0 unused; the list covers every record). The file is synced,
// ready to be switched in with the renumbered table (pack writes the index
// of the packed table this way before its commit, so that table and index
// change together). Throws Error and leaves no `outPath` behind.
void WriteRenumberedIndex(const Table& table, const std::string& indexPath, const std::vector<uint32_t>& newRecno,
                          const std::string& outPath);

// The same for the table at `tablePath`, opened exclusively for the time of
// the rebuild (pack calls it after renumbering the records). Nothing
// happens when the table has no structural index.
void RebuildStructuralIndex(const std::string& tablePath);

}  // namespace xbase::index
