// The cells of one sheet of a legacy binary workbook (.xls): the compound
// file's "Workbook" stream (BIFF8) or "Book" stream (BIFF5/7), read record
// by record.
//
// Workbook globals: BOUNDSHEET (sheet names and where each sheet's records
// start), SST with its CONTINUE records (a string's characters may go on in
// the next record, which then starts with a flag byte saying whether they
// are one or two bytes each), FORMAT and XF (which cells show dates),
// DATEMODE (1900 or 1904 dates), CODEPAGE (the text of BIFF5 files).
// Sheet cells: LABELSST, LABEL, RSTRING, NUMBER, RK, MULRK, BOOLERR, and
// FORMULA with its cached value (a text result in the STRING record after
// it). Embedded substreams (charts) are skipped. A workbook encrypted with
// a password (FILEPASS) is refused.
//
// Cells become the values the .xlsx reader gives: text as a String, numbers
// as a Number with the shortest text that reads back to the same double, a
// number in a cell whose format shows a date as a String "YYYY-MM-DD",
// booleans as Bool, error values as their text ("#N/A"). Empty text cells
// are no cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json.h"
#include "cli/sheet_cells.h"

namespace cli {

struct XlsRow {
  size_t number = 0;             // 1-based row of the sheet
  std::vector<JsonValue> cells;  // by column from A; Null where none
};

// The rows holding cells of the sheet named `sheet` ("" the first
// worksheet), in row order. `bytes` is the whole .xls file. Throws
// SheetError saying what is wrong with a damaged or unsupported file.
std::vector<XlsRow> ReadXlsSheet(std::string_view bytes, const std::string& sheet);

}  // namespace cli
