// The Excel export: the records of an open table's view, in view order, into
// a new spreadsheet (.xls through our own BIFF8 writer, .xlsx through
// our own streaming writer) with one worksheet "DBF파일에서".
//
// What the worksheet holds:
//   - row 1: the name of every exported field, in field order, from column A;
//   - one row per record of the view (filter and order applied);
//   - exported fields: C, V (text), N, F, I, Y, B/O doubles (numbers), D,
//     T/@ (dates as text), L, M (memo text). Blobs (B/G/P/W memo pointers),
//     Q and fields the engine cannot decode get no column and leave no gap;
//   - cells: text right-trimmed; numbers as numbers (a blank number is an
//     empty cell); dates as "yyyy.mm.dd" (blank or zero date: empty); date-
//     times as "yyyy.mm.dd hh:mm:ss"; logicals "True"/"False" (unknown:
//     empty); memos whole up to 909 bytes, from 910 bytes on cut to the
//     whole characters within their first 907 bytes followed by "...";
//     text converted from the table's code page to Unicode;
//   - every cell in "굴림체" 9 pt; no fills, borders or column widths.
//
// The run reads records through the view without moving the table's cursor,
// so the current record is the same afterwards and afterScroll never runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/read_faults.h"
#include "engine/table/table.h"

namespace ravolin::excel {

// The message with no table open (the export component's own wording).
inline constexpr const char* kMessageDatasetNotActive = "Dataset is not active";

// A memo of kMemoCutFrom bytes or more is cut to kMemoKeep bytes + "...".
inline constexpr size_t kMemoCutFrom = 910;
inline constexpr size_t kMemoKeep = 907;

enum class ExcelFormat { Xls, Xlsx };

// ".xlsx" (any case) gives Xlsx; everything else Xls.
ExcelFormat ExcelFormatForPath(const std::string& path);

// Records one worksheet of the format holds below the title row.
uint32_t MaxDataRows(ExcelFormat format);

enum class ExcelColumnKind { Text, Number, Date, DateTime, Logical, Memo };
struct ExcelColumn {
  int field;  // 0-based field index
  ExcelColumnKind kind;
};
// The exported fields of a table, in field order.
std::vector<ExcelColumn> ExcelColumns(const xbase::RecordLayout& layout);

// The memo rule on bytes of `codePage`: texts shorter than kMemoCutFrom
// bytes unchanged; longer ones cut at the last character boundary at or
// before kMemoKeep bytes (a character of several bytes is never split) + "...".
std::string CutMemo(std::string_view bytes, int codePage);

// The refusal of a view too large for the format (UTF-8): names the record
// count and the limit, and for .xls suggests .xlsx.
std::string TooManyRowsMessage(ExcelFormat format, uint64_t records);

// Called with (done, total) before the first record, every 256 and after
// the last, on the calling thread; returning false cancels the export. It
// counts the view's rows, or, for a table whose records are read in file
// order (an .xlsx of every live record, the view not yet read whole), the
// table's records, deleted ones included. The records are formatted on
// every core (engine/base/record_ranges.h); the file is the same on any
// thread count.
using ExcelProgress = std::function<bool(uint32_t done, uint32_t total)>;

enum class ExcelOutcome { Done, Cancelled };
struct ExcelExportResult {
  ExcelOutcome outcome = ExcelOutcome::Done;
  uint32_t records = 0;  // data rows written
  uint32_t columns = 0;
  // Fields that could not be read (a damaged memo, a number field holding
  // something else): exported as empty cells, listed here.
  std::vector<xbase::ReadFault> damaged;
};

// Writes `table`'s view to `path`. The file is written beside the target
// under a temporary name and renamed over `path` only when complete: a
// failure or a cancel leaves no new file and an existing file at `path` as
// it was. Throws xbase::Error: NotOpen with kMessageDatasetNotActive when the
// table is closed; NotSupported with TooManyRowsMessage when the view does
// not fit the format (checked before anything is written); IOError when the
// file cannot be written.
ExcelExportResult ExportToExcel(xbase::Table& table, const std::string& path, ExcelFormat format,
                                const ExcelProgress& progress = {});

}  // namespace ravolin::excel
