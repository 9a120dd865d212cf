// The rows of a file to import (import, create --like): CSV, JSON lines or
// an .xlsx sheet, read into named columns and cells.
//
// CSV as RFC 4180 has it: fields separated by one separator, sniffed among
// ',' ';' and TAB on the first line (outside quotes; the most frequent wins,
// ',' on a tie); a field in double quotes may hold separators, line breaks
// and "" for a quote; lines end with CR LF or LF. UTF-8 with or without a
// byte-order mark, or text in a named code page. The first row names the
// columns. Every cell is a string (empty: null).
//
// JSON lines: one object a line, its members the cells as JSON values
// (strings, numbers, true/false, null); the columns are every member name in
// the order first met. Names starting with "_" (a dump's _recno, _deleted)
// are left out.
//
// .xlsx: the sheet's cells (shared strings, inline strings, numbers,
// booleans, formula results as cached); a number in a cell whose format is
// a date becomes a string "YYYY-MM-DD". The first row names the columns.
//
// .xls (Excel 5 to 2003): the same cells as an .xlsx sheet gives, read by
// xls_book.h.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/json.h"

namespace cli {

struct SourceRow {
  size_t line = 0;               // where the row starts: line of the file, or row of the sheet
  std::vector<JsonValue> cells;  // one per column (Null where the row has none)
};

// The rows of a file, one at a time (a file of a million rows is never held
// as cells all at once), from the first again after rewind().
class RowReader {
 public:
  virtual ~RowReader() = default;
  const std::vector<std::string>& columns() const { return columns_; }  // UTF-8
  // The next row into `row`; false after the last. Throws CliError
  // "line N: reason" for a row that cannot be read.
  virtual bool next(SourceRow& row) = 0;
  virtual void rewind() = 0;

 protected:
  std::vector<std::string> columns_;
};

// By the file's extension (.csv/.txt/.tsv, .jsonl/.json, .xlsx, .xls).
// `codePage` 0 reads CSV as UTF-8 (a
// BOM is skipped); `sheet` "" takes a workbook's first sheet.
std::unique_ptr<RowReader> OpenSource(const std::string& path, int codePage, const std::string& sheet);

// The readers themselves, for bytes already read (workbooks: a file's path).
std::unique_ptr<RowReader> CsvRows(std::string bytes, int codePage);
std::unique_ptr<RowReader> JsonLineRows(std::string bytes);
std::unique_ptr<RowReader> XlsxRows(const std::string& path, const std::string& sheet);
std::unique_ptr<RowReader> XlsRows(const std::string& path, const std::string& sheet);

// A workbook sheet's rows (in row order, `line` the sheet's row number):
// the first names the columns (COLUMNn where empty), the rest are the
// records. Throws CliError naming `path` for a cell past the named columns.
std::unique_ptr<RowReader> SheetRowReader(const std::string& path, std::vector<SourceRow> rows);

}  // namespace cli
