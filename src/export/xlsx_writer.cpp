/*
 * Writes an .xlsx sheet through libxlsxwriter. The constructor opens a constant-memory workbook
 * with one worksheet and one font format, addRow writes each row's cells at row index rows_, and
 * finish closes the workbook, which is when the file is actually written. Library errors become
 * xbase::Error. After finish, workbook_ is null, so the destructor frees only a workbook that was
 * never closed.
 */
#include "export/xlsx_writer.h"

#include <xlsxwriter.h>

#include <filesystem>

#include "engine/error.h"

namespace ravolin::excel {

namespace {

// File-creation, temporary-file and zip codes count as IOError and every other code as
// InvalidArgument; the library's own message is appended to `what`.
[[noreturn]] void ThrowLxw(lxw_error e, const std::string& what) {
  throw xbase::Error(e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE ||
                             e == LXW_ERROR_READING_TMPFILE || e == LXW_ERROR_ZIP_FILE_OPERATION ||
                             e == LXW_ERROR_ZIP_CLOSE || e == LXW_ERROR_ZIP_FILE_ADD
                         ? xbase::ErrorKind::IOError
                         : xbase::ErrorKind::InvalidArgument,
                     what + ": " + lxw_strerror(e));
}

}  // namespace

XlsxWriter::XlsxWriter(std::string path, std::string_view sheetNameUtf8) : path_(std::move(path)) {
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  // The temporary row files go beside the target: the user's disk has room
  // for the result, a memory-backed /tmp may not.
  const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  // A bare file name has an empty parent, which means the current directory ".".
  std::string tmpdir = parent.empty() ? std::string(1, '.') : parent.string();
  options.tmpdir = tmpdir.data();
  workbook_ = workbook_new_opt(path_.c_str(), &options);
  if (!workbook_)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot start the workbook " + path_);
  std::string name(sheetNameUtf8);
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (!sheet_) {
    lxw_workbook_free(workbook_);
    workbook_ = nullptr;
    throw xbase::Error(xbase::ErrorKind::InvalidArgument, "unusable worksheet name " + name);
  }
  format_ = workbook_add_format(workbook_);
  format_set_font_name(format_, kExportFontName);
  format_set_font_size(format_, kExportFontPoints);
  format_set_font_charset(format_, kHangulCharset);
}

XlsxWriter::~XlsxWriter() {
  // Unfinished: drop everything without writing the file.
  if (workbook_) lxw_workbook_free(workbook_);
}

void XlsxWriter::addRow(std::span<const ExcelCell> cells) {
  // Only the first `used` cells, as CheckRow counts them, are written; a row with none still takes
  // a row number.
  const size_t used = CheckRow(cells, finished_, rows_, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
  for (size_t i = 0; i < used; ++i) {
    const ExcelCell& c = cells[i];
    lxw_error e = LXW_NO_ERROR;
    const auto col = static_cast<lxw_col_t>(i);
    if (c.kind == ExcelCell::Kind::Number) {
      // rows_ is the zero-based index of this row, so after the increment below it is also the
      // count of rows written.
      e = worksheet_write_number(sheet_, rows_, col, c.number, format_);
    } else if (c.kind == ExcelCell::Kind::Text && !c.text.empty()) {
      e = worksheet_write_string(sheet_, rows_, col, c.text.c_str(), format_);
    }
    if (e != LXW_NO_ERROR) ThrowLxw(e, "cannot write a cell of " + path_);
  }
  ++rows_;
}

void XlsxWriter::finish() {
  // A second call does nothing, even when the first one threw.
  if (finished_) return;
  lxw_workbook* wb = workbook_;
  workbook_ = nullptr;  // workbook_close frees it, whatever the outcome
  finished_ = true;
  lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR) {
    std::error_code ignored;
    // A failed close can leave a partial file; it is removed, ignoring any removal error, before
    // the error is thrown.
    std::filesystem::remove(path_, ignored);
    ThrowLxw(e, "cannot write " + path_);
  }
}

}  // namespace ravolin::excel
