// XlsWriter — an Excel 97-2003 workbook (.xls): BIFF8 records in a compound
// file, with one worksheet filled row by row.
//
// The Workbook stream this writer produces (record = uint16 type, uint16 data
// length, data; data at most 8,224 bytes, longer data goes on in CONTINUE):
//
//   globals   BOF(0x0809, dt 5)  CODEPAGE 1200  WINDOW1  BACKUP  HIDEOBJ
//             DATEMODE  PRECISION  BOOKBOOL  FONT x5  XF x17  STYLE
//             BOUNDSHEET (offset of the sheet's BOF, patched)  COUNTRY
//             SST + CONTINUE  EXTSST  EOF
//   sheet     BOF(dt 0x10)  CALCCOUNT CALCMODE REFMODE ITERATION DELTA
//             SAVERECALC PRINTHEADERS PRINTGRIDLINES GRIDSET GUTS
//             DEFAULTROWHEIGHT WSBOOL DEFCOLWIDTH  DIMENSIONS
//             cells (LABELSST, NUMBER; row-major)  WINDOW2  EOF
//
// Fonts: four Arial 10 pt defaults (indexes 0-3; index 4 does not exist in
// BIFF) and "굴림체" 9 pt, Hangul charset, at index 5. XF 0-14 are style XFs,
// XF 15 the default cell XF, XF 16 the cell XF every written cell uses (font
// 5, General, no fill, no borders).
//
// Text goes into the shared-string table; the sheet's cell records go to an
// anonymous temporary file while rows arrive (the SST must precede the sheet
// in the stream), so memory does not grow with the row count apart from the
// distinct strings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/excel_cell.h"
#include "export/string_table.h"

namespace ravolin::excel {

inline constexpr uint32_t kXlsMaxRows = 65536;
inline constexpr uint32_t kXlsMaxColumns = 256;
inline constexpr size_t kBiffMaxRecordData = 8224;

class XlsWriter : public ExcelSheetWriter {
 public:
  // `path` is created only by finish(). Throws xbase::Error when the sheet
  // name is unusable or no temporary file can be made.
  explicit XlsWriter(std::string path, std::string_view sheetNameUtf8 = kExportSheetName);
  ~XlsWriter() override;

  void addRow(std::span<const ExcelCell> cells) override;
  // A chunk encodes its cell records on its own thread; addChunk gives its
  // texts their shared-string numbers, in row order, so the file is the
  // same as when every row went through addRow.
  std::unique_ptr<ExcelRowChunk> newChunk() const override;
  void addChunk(ExcelRowChunk& chunk) override;
  void finish() override;
  uint32_t rowsWritten() const override { return rows_; }
  uint32_t maxRows() const override { return kXlsMaxRows; }
  uint32_t maxColumns() const override { return kXlsMaxColumns; }

  uint32_t uniqueStrings() const { return strings_.size(); }

 private:
  void putCells(const uint8_t* records, size_t size);
  void flushCells();

  std::string path_;
  std::u16string sheetName_;
  std::FILE* cells_ = nullptr;  // the sheet's cell records, in order
  std::vector<uint8_t> cellBuffer_;
  std::unique_ptr<ExcelRowChunk> row_;  // what addRow encodes a row in
  StringTable strings_;  // the shared strings, numbered as first met
  uint32_t sstTotal_ = 0;                     // LABELSST cells written
  uint32_t rows_ = 0;
  bool anyCell_ = false;
  uint32_t firstRow_ = 0, lastRow_ = 0;
  uint16_t firstCol_ = 0, lastCol_ = 0;
  bool finished_ = false;
};

}  // namespace ravolin::excel
