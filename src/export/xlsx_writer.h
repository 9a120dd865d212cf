// XlsxWriter — an Excel 2007+ workbook (.xlsx) through libxlsxwriter in its
// constant-memory mode: each row goes to a temporary file as it arrives, so
// memory stays flat whatever the row count. Same sheet name, cells and font
// ("굴림체" 9 pt, Hangul charset) as the .xls writer.
#pragma once

#include <string>
#include <string_view>

#include "export/excel_cell.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace ravolin::excel {


class XlsxWriter : public ExcelSheetWriter {
 public:
  // Nothing is written to `path` before finish(). Throws xbase::Error.
  explicit XlsxWriter(std::string path, std::string_view sheetNameUtf8 = kExportSheetName);
  ~XlsxWriter() override;

  void addRow(std::span<const ExcelCell> cells) override;
  void finish() override;
  uint32_t rowsWritten() const override { return rows_; }
  uint32_t maxRows() const override { return kXlsxMaxRows; }
  uint32_t maxColumns() const override { return kXlsxMaxColumns; }

 private:
  std::string path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* format_ = nullptr;
  uint32_t rows_ = 0;
  bool finished_ = false;
};

}  // namespace ravolin::excel
