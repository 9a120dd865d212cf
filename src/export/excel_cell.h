// The cells of one spreadsheet row as the Excel writers take them, and the
// interface both writers (.xls and .xlsx) share.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ravolin::excel {

// The one worksheet every export writes.
inline constexpr const char* kExportSheetName = "DBF파일에서";  // UTF-8
// Title and data cells: "굴림체" 9 pt, Hangul character set.
inline constexpr const char* kExportFontName = "굴림체";  // UTF-8
inline constexpr int kExportFontPoints = 9;
inline constexpr uint8_t kHangulCharset = 129;
// Characters one cell holds in both formats.
inline constexpr size_t kMaxCellCharacters = 32767;
// Rows and columns of an .xlsx worksheet (the .xls limits are in xls_writer.h).
inline constexpr uint32_t kXlsxMaxRows = 1048576;
inline constexpr uint32_t kXlsxMaxColumns = 16384;

struct ExcelCell {
  enum class Kind : uint8_t { Empty, Number, Text };
  Kind kind = Kind::Empty;
  double number = 0;
  std::string text;  // UTF-8; an empty text is an empty cell

  // A number's shortest decimal text when it is already known (the stored
  // text of a numeric field that is exactly that), else empty: the .xlsx
  // writer then writes it as it is instead of formatting `number`.
  std::string_view numberText() const { return {shortest_, shortestSize_}; }

  void setEmpty() { kind = Kind::Empty; }
  void setNumber(double v) {
    kind = Kind::Number;
    number = v;
    shortestSize_ = 0;
  }
  // `shortest` must be the shortest text that reads back as `v`, in the
  // form std::to_chars gives or a plain decimal (ShortestDecimal); one too
  // long to keep here is formatted again from `v` when written.
  void setNumber(double v, std::string_view shortest) {
    kind = Kind::Number;
    number = v;
    shortestSize_ = shortest.size() <= sizeof shortest_ ? static_cast<uint8_t>(shortest.size()) : 0;
    std::memcpy(shortest_, shortest.data(), shortestSize_);
  }
  void setText(std::string_view utf8) {
    kind = Kind::Text;
    text.assign(utf8);
  }

 private:
  // Kept in the cell: copying a short number is cheaper than a string's
  // assign, and this runs for every number of every row.
  char shortest_[40] = {};
  uint8_t shortestSize_ = 0;
};

// The value of `text` when it is a plain decimal: an optional '-', digits
// without leading zeros (a lone 0 before the point), and an optional point
// followed by digits; at most 15 significant digits, so that the decimal is
// exactly what the value reads back as. `*length` is then the length of the
// start of `text` that is the value's shortest text: `text` without the
// zeros that end its fraction, and without the point when only zeros follow
// it ("1.50" gives "1.5", "100.00" gives "100"). False for anything else
// (the caller then parses and formats the general way). Exact: the digits
// as an integer and the power of ten are both exact doubles, so one
// division rounds once.
bool ShortestDecimal(std::string_view text, double* value, size_t* length);

// Consecutive rows encoded apart from their writer, so that several threads
// encode rows at once: each thread fills its own chunk, and the writer takes
// the chunks back in row order (ExcelSheetWriter::addChunk). A chunk is
// reused: begin() drops what it held.
class ExcelRowChunk {
 public:
  virtual ~ExcelRowChunk() = default;
  // Starts the chunk at sheet row `firstRow` (0-based). The rows of an
  // .xlsx chunk carry no number: it takes its place where the writer adds
  // it, and ignores `firstRow`.
  virtual void begin(uint32_t firstRow) = 0;
  // Encodes the chunk's next row; throws as ExcelSheetWriter::addRow.
  virtual void addRow(std::span<const ExcelCell> cells) = 0;
  // After the chunk's last row (where a writer compresses it).
  virtual void end() {}
  virtual uint32_t rows() const = 0;
};

// A writer of one worksheet, filled row by row from row 1 (index 0) and
// column A. Nothing reaches the target file before finish() succeeds; a
// writer destroyed without finish() leaves no file behind.
class ExcelSheetWriter {
 public:
  virtual ~ExcelSheetWriter() = default;
  // Adds the next row; cells[i] goes into column i. Throws xbase::Error when
  // the row or a column is beyond the format's limits or a text is too long.
  virtual void addRow(std::span<const ExcelCell> cells) = 0;
  // A chunk for this writer's rows; chunks are filled on any thread, never
  // touching the writer. The file's bytes are the same as when each row of
  // each chunk went through addRow, or (.xlsx) depend only on where the
  // chunks were cut.
  virtual std::unique_ptr<ExcelRowChunk> newChunk() const = 0;
  // Adds an ended chunk's rows (begun at rowsWritten(), see begin()); on
  // the writer's thread, chunks in row order. The writer may change the
  // chunk (it is begun again before its next use).
  virtual void addChunk(ExcelRowChunk& chunk) = 0;
  // Writes the file. Throws xbase::Error on failure.
  virtual void finish() = 0;
  virtual uint32_t rowsWritten() const = 0;
  virtual uint32_t maxRows() const = 0;
  virtual uint32_t maxColumns() const = 0;
};

// What every writer checks before it writes anything of a row: the writer
// is not finished, the row is within `maxRows` (after `rowsWritten`), the
// cells that hold a value are within `maxColumns`, and no text is longer
// than a cell holds. Returns the number of cells up to the last one holding
// a value (trailing empty cells are not written). Throws xbase::Error naming
// the limit; `format` (".xls", ".xlsx") goes into the message.
size_t CheckRow(std::span<const ExcelCell> cells, bool finished, uint32_t rowsWritten,
                uint32_t maxRows, uint32_t maxColumns, std::string_view format);

// CheckRow in two: the checks of the row and its columns, and the texts'
// lengths, for a writer that refuses a text only where it knows the row's
// number (TooLongTextMessage, rows and columns from 0). FirstTooLongText
// gives the first of cells[0..used) too long, or `used`.
size_t CheckRowShape(std::span<const ExcelCell> cells, bool finished, uint32_t rowsWritten,
                     uint32_t maxRows, uint32_t maxColumns, std::string_view format);
size_t FirstTooLongText(std::span<const ExcelCell> cells, size_t used);
std::string TooLongTextMessage(uint32_t row, size_t column);
// The refusal of a row past a sheet's last (`format`: ".xls", ".xlsx").
std::string SheetRowsMessage(uint32_t maxRows, std::string_view format);

// Length of a UTF-8 text in UTF-16 code units (what the cell limit counts).
size_t Utf16Length(std::string_view utf8);

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
void Utf8ToUtf16(std::string_view utf8, std::u16string& out);

}  // namespace ravolin::excel
