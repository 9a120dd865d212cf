#include "export/excel_export.h"

#include <cstring>
#include <filesystem>
#include <memory>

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

ExcelExportResult ExportToExcel(xbase::Table& table, const std::string& path, ExcelFormat format,
                                const ExcelProgress& progress) {
  if (!table.active()) throw xbase::Error(xbase::ErrorKind::NotOpen, kMessageDatasetNotActive);
  // The rows to write are known before the first is written (the sheet's
  // size is checked): a view still partial is read whole on every core.
  xbase::CompleteLiveView(table);
  const uint32_t total = table.count();
  if (total > MaxDataRows(format))
    throw xbase::Error(xbase::ErrorKind::NotSupported, TooManyRowsMessage(format, total));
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
  xbase::ViewWindow window(table, pass);
  struct alignas(xbase::kCacheLine) Slot {
    Slot(xbase::Table& table, const std::vector<ExcelColumn>& columns, std::unique_ptr<ExcelRowChunk> c)
        : formatter(table, columns), chunk(std::move(c)) {}
    ExcelRowFormatter formatter;
    std::unique_ptr<ExcelRowChunk> chunk;
    uint32_t highestRecno = 0;
  };
  std::vector<std::unique_ptr<Slot>> slots;
  for (unsigned i = 0; i < pass.slots(); ++i)
    slots.push_back(std::make_unique<Slot>(table, columns, writer->newChunk()));
  auto work = [&](unsigned slot, uint32_t first, uint32_t last) {
    Slot& s = *slots[slot];
    s.chunk->begin(first);  // data row i is sheet row i, below the titles
    s.highestRecno = 0;
    for (uint32_t i = first; i <= last; ++i) {
      const uint32_t recno = window.recno(i);
      s.highestRecno = std::max(s.highestRecno, recno);
      s.chunk->addRow(s.formatter.format(recno));
    }
    s.chunk->end();
  };
  uint32_t highestRecno = 0;  // checked against a cut of the table (read_faults.h)
  auto join = [&](unsigned slot) {
    Slot& s = *slots[slot];
    highestRecno = std::max(highestRecno, s.highestRecno);
    xbase::RequireRecordsStillInFile(table, highestRecno);
    std::vector<xbase::ReadFault>& faults = s.formatter.damaged;
    result.damaged.insert(result.damaged.end(), faults.begin(), faults.end());
    faults.clear();
    writer->addChunk(*s.chunk);
    const uint32_t before = result.records;
    result.records += s.chunk->rows();
    if (!progress) return true;
    // Progress at every kProgressEvery records the chunk went past, and at
    // the end.
    for (uint32_t at = before / kProgressEvery * kProgressEvery + kProgressEvery;; at += kProgressEvery) {
      if (at > result.records) at = result.records;
      if ((at % kProgressEvery == 0 || at == total) && !progress(at, total)) {
        result.outcome = ExcelOutcome::Cancelled;
        return false;
      }
      if (at == result.records) return true;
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
