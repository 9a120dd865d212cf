// XlsxStreamWriter — an Excel 2007+ workbook (.xlsx) written straight into
// its zip container as rows arrive: the worksheet XML is generated row by row
// and deflated on the fly, with inline strings, so memory stays flat and no
// temporary file is needed. Same sheet, cells and font ("굴림체" 9 pt,
// Hangul charset) as the .xls writer.
//
// Parts: [Content_Types].xml, _rels/.rels, xl/workbook.xml (one sheet),
// xl/_rels/workbook.xml.rels, xl/styles.xml (font 1 = 굴림체 9 pt; cell XF 0
// uses it, no fill, no border), xl/worksheets/sheet1.xml (sheetData only:
// <row><c t="inlineStr"><is><t>..</t></is></c>, numbers as
// <c><v>1.5</v></c>). Rows and cells carry no reference: every row is
// written, and readers place a cell right after the one before; an empty
// cell before one with a value is written as <c/>. xml:space="preserve"
// only on texts whose white space needs it (at either end, tabs, line
// breaks). Text is escaped for XML;
// control characters XML cannot hold, and a literal "_xHHHH_", travel as
// the format's _xHHHH_ escapes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/excel_cell.h"

namespace ravolin::excel {

class ZipWriter;

// Bytes written front to back through a pointer: room is reserved ahead
// without being filled first, and what was written is committed.
class XmlBytes {
 public:
  // Room for at least `n` more bytes after the committed ones.
  char* room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  // The bytes up to `end` (inside the room last given) are written.
  void commit(const char* end) { size_ = size_t(end - data_.get()); }
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(size_t n);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

class XlsxStreamWriter : public ExcelSheetWriter {
 public:
  // Creates `path` (a partial file is removed unless finish() succeeds).
  explicit XlsxStreamWriter(const std::string& path, std::string_view sheetNameUtf8 = kExportSheetName);
  ~XlsxStreamWriter() override;

  void addRow(std::span<const ExcelCell> cells) override;
  // A chunk's rows are deflated on the chunk's thread (end()) and joined to
  // the sheet's deflate stream by addChunk, so the file's bytes depend on
  // where the chunks were cut and on nothing else.
  std::unique_ptr<ExcelRowChunk> newChunk() const override;
  void addChunk(ExcelRowChunk& chunk) override;
  void finish() override;
  uint32_t rowsWritten() const override { return rows_; }
  uint32_t maxRows() const override { return kXlsxMaxRows; }
  uint32_t maxColumns() const override { return kXlsxMaxColumns; }

 private:
  std::unique_ptr<ZipWriter> zip_;
  std::string sheetName_;
  XmlBytes row_;  // XML of the row being built
  uint32_t rows_ = 0;
  bool finished_ = false;
};

// Appends the XML of a sheet row holding the first `used` cells (as
// CheckRow counts them); the same bytes whatever the row's number.
void AppendRowXml(XmlBytes& out, std::span<const ExcelCell> cells, size_t used);

// Appends `utf8` escaped for XML text content.
void AppendXmlText(std::string& out, std::string_view utf8);

}  // namespace ravolin::excel
