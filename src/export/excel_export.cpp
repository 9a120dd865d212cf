#include "export/excel_export.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/char_boundary.h"
#include "common/codepage.h"
#include "common/codepage_decoder.h"
#include "common/utf8_path.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/table/field_values.h"
#include "export/excel_cell.h"
#include "export/xls_writer.h"
#include "export/xlsx_stream_writer.h"

namespace ravolin::excel {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kProgressEvery = 256;

// Table text to UTF-8 through the shared decoder (the grid and the command
// line show the same bytes the same way). NUL bytes are dropped: neither
// format can show them and .xlsx cannot hold them.
class TextDecoder {
 public:
  explicit TextDecoder(int codePage) : decoder_(CodePageDecoder::shared(codePage)) {}

  void decode(std::string_view in, std::string& out) {
    out.assign(decoder_.convert(in, scratch_));
    if (out.find('\0') != std::string::npos) std::erase(out, '\0');
  }

 private:
  const CodePageDecoder& decoder_;
  std::string scratch_;
};

std::string_view RightTrimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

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
  TextDecoder decoder(codePage);
  std::vector<ExcelCell> cells(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    decoder.decode(layout.fields[columns[c].field].name, cells[c].text);
    cells[c].kind = ExcelCell::Kind::Text;
  }
  writer->addRow(cells);

  std::string bytes;
  uint32_t highestRecno = 0;  // checked against a cut of the table (read_faults.h)
  for (uint32_t row = 0; row < total; ++row) {
    const uint32_t recno = table.recnoAt(row);
    highestRecno = std::max(highestRecno, recno);
    const uint8_t* rec = table.recordBytes(recno).data();
    for (size_t c = 0; c < columns.size(); ++c) {
      const xbase::FieldDescriptor& fd = layout.fields[columns[c].field];
      ExcelCell& cell = cells[c];
      cell.kind = ExcelCell::Kind::Empty;
      switch (columns[c].kind) {
        case ExcelColumnKind::Text:
          bytes.clear();
          xbase::AppendFieldText(bytes, rec, fd, layout);
          decoder.decode(RightTrimmed(bytes), cell.text);
          cell.kind = ExcelCell::Kind::Text;
          break;
        case ExcelColumnKind::Number: {
          if (fd.storage == xbase::Storage::Numeric && !xbase::FieldIsNull(rec, fd, layout) &&
              !xbase::NumericTextOrFault(xbase::TrimmedField(rec, fd), recno, fd.name, result.damaged))
            break;
          bool isNull = false;
          double v = xbase::FieldNumber(rec, fd, layout, &isNull);
          if (isNull) break;
          if (std::isfinite(v)) {
            cell.setNumber(v);
          } else {  // a double field holding Inf/NaN: shown as its text
            bytes.clear();
            xbase::AppendFieldText(bytes, rec, fd, layout);
            decoder.decode(bytes, cell.text);
            cell.kind = ExcelCell::Kind::Text;
          }
          break;
        }
        case ExcelColumnKind::Date: {
          std::string d = xbase::FieldDate(rec, fd, layout);
          if (d.size() != 8 || d == "00000000") break;
          cell.text.assign(d, 0, 4);
          cell.text += '.';
          cell.text.append(d, 4, 2);
          cell.text += '.';
          cell.text.append(d, 6, 2);
          cell.kind = ExcelCell::Kind::Text;
          break;
        }
        case ExcelColumnKind::DateTime:
          bytes.clear();
          xbase::AppendFieldText(bytes, rec, fd, layout);
          if (bytes.empty() || bytes.starts_with("0000.00.00")) break;
          decoder.decode(bytes, cell.text);
          cell.kind = ExcelCell::Kind::Text;
          break;
        case ExcelColumnKind::Logical: {
          if (xbase::FieldIsNull(rec, fd, layout)) break;
          int v = xbase::FieldLogical(rec, fd);
          if (v < 0) break;
          cell.setText(v ? "True" : "False");
          break;
        }
        case ExcelColumnKind::Memo: {
          std::optional<std::string> memo = xbase::ReadMemoOrFault(table, recno, columns[c].field, result.damaged);
          if (!memo) break;
          decoder.decode(CutMemo(*memo, codePage), cell.text);
          cell.kind = ExcelCell::Kind::Text;
          break;
        }
      }
    }
    writer->addRow(cells);
    ++result.records;
    if (result.records % kProgressEvery == 0) xbase::RequireRecordsStillInFile(table, highestRecno);
    if (progress && (result.records % kProgressEvery == 0 || result.records == total) &&
        !progress(result.records, total)) {
      result.outcome = ExcelOutcome::Cancelled;
      return result;  // the writer and the temporary file go; nothing is replaced
    }
  }
  xbase::RequireRecordsStillInFile(table, highestRecno);
  writer->finish();
  writer.reset();
  temp.commitTo(path);
  return result;
}

}  // namespace ravolin::excel
