// The cells of the Excel export's rows: the title row, and each record's
// values as excel_export.h describes them (text right-trimmed and decoded
// from the table's code page, numbers, dates as yyyy.mm.dd, logicals as
// True/False, memos cut).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/codepage_decoder.h"
#include "engine/table/read_faults.h"
#include "engine/table/table.h"
#include "export/excel_cell.h"
#include "export/excel_export.h"

namespace ravolin::excel {

// The title row: each exported field's name.
std::vector<ExcelCell> ExcelTitleCells(const xbase::RecordLayout& layout, const std::vector<ExcelColumn>& columns,
                                       int codePage);

// One record at a time into cells. Each thread of a pass has its own
// formatter (decoder and scratch); the table is only read through its
// thread-safe reads (record bytes, memos).
class ExcelRowFormatter {
 public:
  // `table` and `columns` outlive the formatter.
  ExcelRowFormatter(const xbase::Table& table, const std::vector<ExcelColumn>& columns);

  // The cells of record `recno`, valid until the next call. A field that
  // cannot be read is an empty cell, and goes into `damaged`.
  std::span<const ExcelCell> format(uint32_t recno);

  std::vector<xbase::ReadFault> damaged;

 private:
  // Table text to UTF-8 (NUL bytes dropped: neither format can show them
  // and .xlsx cannot hold them).
  void decode(std::string_view bytes, std::string& out);

  const xbase::Table& table_;
  const xbase::RecordLayout& layout_;
  const std::vector<ExcelColumn>& columns_;
  const int codePage_;
  const CodePageDecoder& decoder_;
  std::vector<ExcelCell> cells_;
  std::string bytes_;
};

}  // namespace ravolin::excel
