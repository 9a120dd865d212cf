// The rows of a table's view as text: CSV (a title row of field names, one
// line a record, CR LF) or JSON lines (one object a record, "_recno" and
// "_deleted" first, then the fields). The values are those `ravolin-cli
// dump` prints, since the tool writes through the same row writer:
//   text without trailing blanks, converted to UTF-8; numbers as stored
//   (JSON: as JSON numbers); dates yyyy.mm.dd in CSV, "YYYY-MM-DD" in JSON;
//   logicals T/F (JSON true/false); memo text as text; blobs "<N bytes>"
//   (JSON: their size and SHA-256); a field that cannot be read is empty
//   (JSON null) and reported.
// The rows are formatted in record ranges on every core (record_ranges.h)
// and joined in order, so the bytes do not depend on the thread count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/progress.h"
#include "engine/table/read_faults.h"
#include "engine/table/table.h"

namespace ravolin::exports {

enum class TextFormat { Csv, JsonLines };

struct TextRowsOptions {
  TextFormat format = TextFormat::Csv;
  // Records marked deleted are written too (CSV: a first "_deleted" column
  // of T/F); otherwise they are left out.
  bool withDeleted = false;
  // The view's rows (count(), recnoAt()); false walks the live records of
  // the file in record-number order without building the view.
  bool byView = true;
  bool byteOrderMark = false;  // a UTF-8 byte-order mark first (CSV for spreadsheets)
  xbase::TaskProgress* progress = nullptr;  // counts rows; may cancel
};

struct TextRowsResult {
  uint32_t records = 0;                   // rows written
  std::vector<xbase::ReadFault> damaged;  // fields written empty
};

// Writes the rows of `table` to `sink`, in pieces of about half a megabyte
// (the memory held does not grow with the table). When another program
// cuts the table under the walk, the rows from the first record gone are
// left out and the cut is reported among `damaged`. Throws xbase::Error
// (Cancelled through the progress; InvalidArgument for a code page this
// system cannot convert).
TextRowsResult WriteTextRows(const xbase::Table& table, const TextRowsOptions& options,
                             const std::function<void(std::string_view)>& sink);

// WriteTextRows into the file `path` (engine path): written beside it
// first and renamed over it at the end, so that a failure or a cancel
// leaves no file and an existing file untouched.
TextRowsResult ExportToText(const xbase::Table& table, const std::string& path, const TextRowsOptions& options);

}  // namespace ravolin::exports
