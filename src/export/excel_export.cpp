#include "export/excel_export.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/char_boundary.h"
#include "common/codepage.h"
#include "common/utf8_path.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/base/record_ranges.h"
#include "engine/table/live_scan.h"
#include "engine/table/view_rows.h"
#include "export/excel_cell.h"
#include "export/excel_rows.h"
#include "export/xls_writer.h"
#include "export/xlsx_stream_writer.h"

namespace ravolin::excel {

namespace fs = std::filesystem;

namespace {

// Rows formatted and encoded as one piece (and for .xlsx deflated as one):
// a few hundred kilobytes of sheet.
constexpr uint32_t kChunkRows = 1024;
constexpr uint32_t kProgressEvery = 256;

std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// A unique, hidden file beside the target, removed again unless released.
class TempFile {
 public:
  // The file has the permissions a newly created file gets.
  explicit TempFile(const std::string& target) : path_(xbase::CreateFileBeside(target)) {}
  ~TempFile() {
    if (!path_.empty()) xbase::RemoveFile(path_);
  }
  const std::string& path() const { return path_; }
  // Moves the finished file over the target.
  void commitTo(const std::string& target) {
    try {
      xbase::RenameFile(path_, target);
    } catch (const xbase::Error& e) {
      throw xbase::Error(xbase::ErrorKind::IOError, "cannot replace " + target + ": " + e.what());
    }
    path_.clear();
  }

 private:
  std::string path_;
};

}  // namespace

ExcelFormat ExcelFormatForPath(const std::string& path) {
  std::string ext = xbase::LowerExtension(xbase::FileBaseName(path));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xlsx" ? ExcelFormat::Xlsx : ExcelFormat::Xls;
}

uint32_t MaxDataRows(ExcelFormat format) {
  return (format == ExcelFormat::Xls ? kXlsMaxRows : kXlsxMaxRows) - 1;  // the title row
}

std::vector<ExcelColumn> ExcelColumns(const xbase::RecordLayout& layout) {
  using xbase::Storage;
  std::vector<ExcelColumn> columns;
  for (int i = 0; i < static_cast<int>(layout.fields.size()); ++i) {
    const auto& f = layout.fields[i];
    ExcelColumnKind kind;
    switch (f.storage) {
      case Storage::Text:
        // Only real character fields; other letters stored as raw bytes
        // (auto-increment, unknown types) are not text.
        if (f.type != 'C') continue;
        kind = ExcelColumnKind::Text;
        break;
      case Storage::VarText:
        if (f.type != 'V') continue;  // Q is binary
        kind = ExcelColumnKind::Text;
        break;
      case Storage::Numeric:
      case Storage::Integer:
      case Storage::Currency:
      case Storage::Double:
        kind = ExcelColumnKind::Number;
        break;
      case Storage::Date:
        kind = ExcelColumnKind::Date;
        break;
      case Storage::DateTime:
        kind = ExcelColumnKind::DateTime;
        break;
      case Storage::Logical:
        kind = ExcelColumnKind::Logical;
        break;
      case Storage::MemoPointer:
        if (f.type != 'M') continue;  // B, G, P, W hold bytes such as pictures
        kind = ExcelColumnKind::Memo;
        break;
      default:
        continue;
    }
    columns.push_back({i, kind});
  }
  return columns;
}

std::string CutMemo(std::string_view bytes, int codePage) {
  if (bytes.size() < kMemoCutFrom) return std::string(bytes);
  std::string out(CutAtCharBoundary(bytes, kMemoKeep, codePage));
  out += "...";
  return out;
}

std::string TooManyRowsMessage(ExcelFormat format, uint64_t records) {
  std::string msg = "레코드 " + Thousands(records) + "개는 " +
                    (format == ExcelFormat::Xls ? ".xls" : ".xlsx") + " 파일에 다 들어가지 않습니다 (최대 " +
                    Thousands(MaxDataRows(format)) + "개).";
  if (format == ExcelFormat::Xls) msg += " .xlsx 형식으로 저장하십시오.";
  else msg += " 검색으로 레코드를 줄여 주십시오.";
  return msg;
}

namespace {

// Which records a pass over the export's rows reads, range by range.
//
// Rows of the view: the view's records in its order, gathered window by
// window (xbase::ViewWindow); a range is a stretch of view rows.
//
// Records in file order: the view of every live record in record-number
// order that is not yet read whole (what a table shows unfiltered and
// unsorted, just opened). A range is then a stretch of records, and its
// rows are those the view shows there (xbase::PartialViewRows). So the
// deletion flags are read once, in the pass, rather than in a read of
// every record before it, and a range's rows get their sheet numbers when
// it is joined: only an .xlsx chunk can wait for them.
class ExportRows {
 public:
  ExportRows(xbase::Table& table, ExcelFormat format) : table_(table) {
    table.knownCount();  // makes the view (partial until read), reading no record
    if (format == ExcelFormat::Xlsx && !table.viewComplete() && table.recordCount() <= MaxDataRows(format)) {
      partial_.emplace(table);
    } else {
      // The rows to write are known before the first is written (the
      // sheet's size is checked): a view still partial is read whole on
      // every core.
      xbase::CompleteLiveView(table);
    }
  }
  bool byRecord() const { return partial_.has_value(); }
  // What the pass goes over: records or view rows, from 1.
  uint32_t passLength() const { return byRecord() ? table_.recordCount() : table_.count(); }
  // Set up before the pass: the view's windows for a pass by view rows.
  void attach(xbase::RecordPass& pass) {
    if (!byRecord()) window_.emplace(table_, pass);
  }
  // Calls `row(recno)` for each record of pass stretch first..last that the
  // sheet shows, in sheet order; gives the highest record number read.
  template <typename Row>
  uint32_t forEach(uint32_t first, uint32_t last, Row&& row) const {
    if (byRecord()) {
      partial_->forEach(first, last, row);
      return last;
    }
    uint32_t highest = 0;
    for (uint32_t i = first; i <= last; ++i) {
      const uint32_t recno = window_->recno(i);
      highest = std::max(highest, recno);
      row(recno);
    }
    return highest;
  }

 private:
  xbase::Table& table_;
  std::optional<xbase::PartialViewRows> partial_;  // by records
  std::optional<xbase::ViewWindow> window_;        // by view rows
};

}  // namespace

ExcelExportResult ExportToExcel(xbase::Table& table, const std::string& path, ExcelFormat format,
                                const ExcelProgress& progress) {
  if (!table.active()) throw xbase::Error(xbase::ErrorKind::NotOpen, kMessageDatasetNotActive);
  ExportRows rows(table, format);
  // By records, the table has no more records than the sheet has rows.
  if (!rows.byRecord() && table.count() > MaxDataRows(format))
    throw xbase::Error(xbase::ErrorKind::NotSupported, TooManyRowsMessage(format, table.count()));
  // Progress counts what the pass goes over: the view's rows, or the
  // table's records when the pass reads them in file order.
  const uint32_t total = rows.passLength();
  const xbase::RecordLayout& layout = table.layout();
  const std::vector<ExcelColumn> columns = ExcelColumns(layout);
  const uint32_t maxColumns = format == ExcelFormat::Xls ? kXlsMaxColumns : kXlsxMaxColumns;
  if (columns.size() > maxColumns)
    throw xbase::Error(xbase::ErrorKind::NotSupported,
                       "필드 " + std::to_string(columns.size()) + "개는 " +
                           (format == ExcelFormat::Xls ? ".xls" : ".xlsx") + " 파일의 열 수(최대 " +
                           Thousands(maxColumns) + "개)를 넘습니다.");

  ExcelExportResult result;
  result.columns = static_cast<uint32_t>(columns.size());
  if (progress && !progress(0, total)) {
    result.outcome = ExcelOutcome::Cancelled;
    return result;
  }

  TempFile temp(path);
  std::unique_ptr<ExcelSheetWriter> writer;
  if (format == ExcelFormat::Xls) writer = std::make_unique<XlsWriter>(temp.path());
  else writer = std::make_unique<XlsxStreamWriter>(temp.path());

  const int codePage = table.codePage();
  writer->addRow(ExcelTitleCells(layout, columns, codePage));

  // The rows are formatted and encoded in ranges on every core, each into
  // its own chunk, and joined in row order (engine/base/record_ranges.h).
  // The ranges are cut at the same rows whatever the thread count, so the
  // file's bytes are too.
  xbase::RecordPass pass;
  pass.last = total;
  pass.rangeRecords = kChunkRows;
  pass.fixedRanges = true;
  rows.attach(pass);
  struct alignas(xbase::kCacheLine) Slot {
    Slot(xbase::Table& table, const std::vector<ExcelColumn>& columns, std::unique_ptr<ExcelRowChunk> c)
        : formatter(table, columns), chunk(std::move(c)) {}
    ExcelRowFormatter formatter;
    std::unique_ptr<ExcelRowChunk> chunk;
    uint32_t highestRecno = 0;
    uint32_t passed = 0;  // the pass's last record or row of the range
  };
  std::vector<std::unique_ptr<Slot>> slots;
  for (unsigned i = 0; i < pass.slots(); ++i)
    slots.push_back(std::make_unique<Slot>(table, columns, writer->newChunk()));
  auto work = [&](unsigned slot, uint32_t first, uint32_t last) {
    Slot& s = *slots[slot];
    // By view rows, data row i is sheet row i, below the titles; by
    // records, an .xlsx chunk's rows are numbered when it is added.
    s.chunk->begin(rows.byRecord() ? 0 : first);
    s.highestRecno = rows.forEach(first, last, [&s](uint32_t recno) { s.chunk->addRow(s.formatter.format(recno)); });
    s.passed = last;
    s.chunk->end();
  };
  uint32_t highestRecno = 0;  // checked against a cut of the table (read_faults.h)
  uint32_t passed = 0;
  auto join = [&](unsigned slot) {
    Slot& s = *slots[slot];
    highestRecno = std::max(highestRecno, s.highestRecno);
    xbase::RequireRecordsStillInFile(table, highestRecno);
    std::vector<xbase::ReadFault>& faults = s.formatter.damaged;
    result.damaged.insert(result.damaged.end(), faults.begin(), faults.end());
    faults.clear();
    writer->addChunk(*s.chunk);
    result.records += s.chunk->rows();
    const uint32_t before = passed;
    passed = s.passed;
    if (!progress) return true;
    // Progress at every kProgressEvery records the range went past, and at
    // the end.
    for (uint32_t at = before / kProgressEvery * kProgressEvery + kProgressEvery;; at += kProgressEvery) {
      if (at > passed) at = passed;
      if ((at % kProgressEvery == 0 || at == total) && !progress(at, total)) {
        result.outcome = ExcelOutcome::Cancelled;
        return false;
      }
      if (at == passed) return true;
    }
  };
  xbase::RunRecordPass(pass, work, join);
  if (result.outcome == ExcelOutcome::Cancelled) return result;  // the writer and the temporary file go
  xbase::RequireRecordsStillInFile(table, highestRecno);
  writer->finish();
  writer.reset();
  temp.commitTo(path);
  return result;
}

}  // namespace ravolin::excel
