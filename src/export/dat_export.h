// The DAT export: copies the records of an open table's view, in view order,
// into a new `.dat` file (an SQLite 3 database, see dat_writer.h).
//
// What the new file holds:
//   - one table named after the file's base name ("sales" for sales.dat);
//   - RecordID, the table's integer primary key (the "rec_id" index);
//   - the NO column when asked for: named by the NO text upper-cased, an
//     integer numbered 1, 2, 3... in copy order, with an index of that name;
//   - one column per source field with a mapping, in field order, named by the
//     field's name upper-cased: C -> TEXT(width), N/I with decimals -> REAL,
//     N/I without -> INTEGER, M -> TEXT; other type letters get no column;
//   - one index per accepted index line (see ExportToDat), built after the rows.
// Text is UTF-8 converted from the table's code page with trailing blanks
// removed; numbers are stored as numbers, a blank number as NULL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/table/read_faults.h"
#include "engine/table/table.h"

namespace ravolin::dat {

// The run's own messages (UTF-8), shown in a plain message box.
inline constexpr const char* kMessageFileExists = "이미 존재하는 파일명입니다.";
inline constexpr const char* kMessageCreateFailed = "DAT 파일 생성 실패";
inline constexpr const char* kMessageDone = "완료";
// "[" + NO name + "] 필드는 이미 존재합니다."
std::string NoFieldExistsMessage(const std::string& noName);

struct DatExportOptions {
  std::string path;                     // the new file (UTF-8 / native path)
  bool addNo = false;                   // the "NO 필드 추가함" box
  std::string noText = "NO";            // the NO name as typed (UTF-8)
  std::vector<std::string> indexLines;  // the index list, one line each (UTF-8)
};

enum class DatOutcome {
  Done,           // the file is written
  FileExists,     // the path exists: nothing written
  NoFieldExists,  // the NO name is a field of the table: nothing written
  CreateFailed,   // the new table could not be opened: nothing written
};

struct DatExportResult {
  DatOutcome outcome = DatOutcome::Done;
  std::string message;                // the text to show (UTF-8)
  uint32_t copied = 0;                // records written
  std::vector<std::string> indexes;   // indexes built, NO index first
  // Fields that could not be read (a damaged memo, a number field holding
  // something else): written as NULL, listed here.
  std::vector<xbase::ReadFault> damaged;
};

// Called with (records copied, records in the view) at the start, a few
// hundred times during the copy (every few thousand records at least), when
// the last record is written, and with every record copied now and then
// while the indexes are built. Throwing from it stops the export (no file).
using DatProgress = std::function<void(uint32_t copied, uint32_t total)>;

// Runs the export of `table`'s view:
//  1. an existing `options.path` gives FileExists, never a replaced file;
//  2. with addNo, a field whose upper-cased name equals the NO name gives
//     NoFieldExists;
//  3. index lines are trimmed of blanks and control characters and
//     upper-cased; empty lines, the NO name (with or without addNo), names of
//     no column, repeated names and names SQLite cannot give an index are
//     skipped without a message;
//  4. the records are copied in view order and the table's cursor ends on the
//     last record copied (afterScroll runs once, not per record).
// All or nothing: any failure (a value a column refuses, a full disk, a folder
// that cannot be written) throws xbase::Error and leaves no file behind. A
// damaged field is no failure: it is written as NULL and listed in `damaged`.
// Throws xbase::Error(NotOpen) when the table is not open.
DatExportResult ExportToDat(xbase::Table& table, const DatExportOptions& options,
                            const DatProgress& progress = {});

// The table name for a target path: the file name without its extension.
std::string DatTableName(const std::string& path);

// An index line as the export reads it: leading and trailing blanks and
// control characters removed, ASCII letters upper-cased.
std::string NormalizeIndexLine(const std::string& line);

}  // namespace ravolin::dat
