// .xls sheets into rows (import_source.h), read by xls_book.h.
#include <fstream>
#include <sstream>

#include "cli/commands.h"
#include "cli/import_source.h"
#include "cli/xls_book.h"
#include "common/utf8_path.h"

namespace cli {

// Reads the whole file at `path` into memory, passes its bytes to ReadXlsSheet, and moves each
// XlsRow's number and cells into a SourceRow; SheetRowReader then makes the first row the column
// names. A SheetError comes back as a CliError that starts with the path, so callers see the same
// error type as for other sources.
std::unique_ptr<RowReader> XlsRows(const std::string& path, const std::string& sheet) {
  std::ifstream in(ravolin::PathFromUtf8(path), std::ios::binary);
  if (!in) throw CliError("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  std::vector<SourceRow> rows;
  try {
    for (XlsRow& r : ReadXlsSheet(all.str(), sheet)) rows.push_back(SourceRow{r.number, std::move(r.cells)});
  } catch (const SheetError& e) {
    throw CliError(path + ": " + e.what());
  }
  return SheetRowReader(path, std::move(rows));
}

}  // namespace cli
