// The rows of a file appended to a table as records: what `import` does,
// for the command line and the window alike.
//
// Columns are matched to fields by name (case ignored, or the name
// create --like gives the column), then by the maps (column -> field); a
// column without a field is left out (and listed). Every row is checked
// before the first is written: each value that does not fit its field (too
// long, not a number, not a date, a character the table's code page lacks)
// is a fault of its row, and nothing is appended while any row has one,
// unless `skipBad` (those rows are then left out). The appends keep the
// indexes up to date as every append does, and are made durable together
// every thousand rows and at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/import_source.h"
#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace cli {

struct ImportOptions {
  std::vector<std::pair<std::string, std::string>> maps;  // column -> field, UTF-8
  bool skipBad = false;
  bool dryRun = false;  // check every row, append nothing
  xbase::TaskProgress* progress = nullptr;  // counts rows; may cancel
};

// A value that does not fit its field.
struct BadValue {
  size_t line = 0;     // the row's line (file) or row (sheet)
  std::string column;  // UTF-8
  std::string reason;
};

struct ImportResult {
  std::vector<std::string> leftOutColumns;  // columns no field takes
  std::vector<BadValue> badValues;          // the first kListed, in file order
  size_t badValueCount = 0;
  size_t rows = 0;     // rows in the file
  size_t badRows = 0;  // rows with a value that does not fit
  size_t appended = 0;
  uint32_t firstRecno = 0, lastRecno = 0;  // of the records appended
  bool refused = false;  // bad rows without skipBad: nothing was appended
  static constexpr size_t kListed = 100;
};

// Appends the rows of `source` to the open, writable `table`. Throws
// CliError for a map naming no column or field and when no column names a
// field; whatever a failure or a cancel part-way through the appends
// leaves is durable and counted in the error's text.
ImportResult ImportRows(xbase::Table& table, RowReader& source, const ImportOptions& options);

}  // namespace cli
