#include "export/dat_export.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <span>

#include "common/codepage.h"
#include "common/strings.h"
#include "common/codepage_decoder.h"
#include "common/utf8_path.h"
#include "engine/base/platform_file.h"
#include "export/dat_writer.h"

namespace ravolin::dat {

namespace {

using xbase::Error;
using xbase::ErrorKind;
using xbase::FieldDescriptor;
using xbase::Storage;

// How the value of one source field becomes the value of its column.
enum class ValueKind { Text, Memo, Number, Integer32, OtherNumber };

struct SourceColumn {
  int field = 0;        // 0-based field of the table
  int column = 0;       // writer column
  ValueKind kind = ValueKind::Text;
  bool real = false;    // the column is REAL (decimals above 0)
  const FieldDescriptor* descriptor = nullptr;
  std::string buffer;   // UTF-8 text of the current row
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Parses the text of an N field: false when it is not a number. A number
// without a fraction that fits 64 bits is an integer, anything else a double.
bool ParseNumber(std::string_view text, bool* isInteger, int64_t* i, double* d) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto ri = std::from_chars(text.data(), end, *i);
  if (ri.ec == std::errc() && ri.ptr == end) {
    *isInteger = true;
    return true;
  }
  auto rd = std::from_chars(text.data(), end, *d, std::chars_format::general);
  if (rd.ec == std::errc() && rd.ptr == end) {
    *isInteger = false;
    return true;
  }
  return false;
}

bool IsNull(const xbase::RecordLayout& layout, const FieldDescriptor& f,
            std::span<const uint8_t> record) {
  if (f.nullBit < 0 || layout.nullFlagsOffset < 0) return false;
  size_t at = static_cast<size_t>(layout.nullFlagsOffset) + static_cast<size_t>(f.nullBit / 8);
  return at < record.size() && (record[at] >> (f.nullBit % 8) & 1) != 0;
}

}  // namespace

std::string NoFieldExistsMessage(const std::string& noName) {
  return "[" + noName + "] 필드는 이미 존재합니다.";
}

std::string DatTableName(const std::string& path) {
  return xbase::StripExtension(xbase::FileBaseName(path));
}

std::string NormalizeIndexLine(const std::string& line) {
  std::string_view s(line);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  // The text is UTF-8: no byte of a multi-byte character is an ASCII letter.
  return AsciiUpper(s, 0);
}

DatExportResult ExportToDat(xbase::Table& table, const DatExportOptions& options,
                            const DatProgress& progress) {
  if (!table.active()) throw Error(ErrorKind::NotOpen, "No table is open");
  DatExportResult result;

  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(ravolin::PathFromUtf8(options.path), ec))) {
    result.outcome = DatOutcome::FileExists;
    result.message = kMessageFileExists;
    return result;
  }

  const int codePage = table.codePage();
  const std::string noName = AsciiUpper(options.noText, 0);

  // The field list, upper-cased, and the columns of the fields with a mapping.
  std::vector<DatColumn> columns;
  std::vector<SourceColumn> sources;
  if (options.addNo) {
    if (noName.empty())
      throw Error(ErrorKind::InvalidArgument, "Invalid field name: the NO field has no name");
    columns.push_back({noName, ColumnType::Integer, 0});
  }
  const xbase::RecordLayout& layout = table.layout();
  const int fieldCount = table.fieldCount();
  for (int i = 0; i < fieldCount; ++i) {
    const FieldDescriptor& f = table.field(i);
    std::string name = ToUtf8(AsciiUpper(f.name, codePage), codePage);
    if (options.addNo && name == noName) {
      result.outcome = DatOutcome::NoFieldExists;
      result.message = NoFieldExistsMessage(noName);
      return result;
    }
    SourceColumn s;
    s.field = i;
    s.descriptor = &f;
    DatColumn c{name, ColumnType::Text, 0};
    switch (f.type) {
      case 'C':
        c.width = f.width;
        s.kind = f.storage == Storage::Text ? ValueKind::Text : ValueKind::Memo;
        break;
      case 'M':
        s.kind = ValueKind::Memo;
        break;
      case 'N':
      case 'I':
        s.real = f.decimals > 0;
        c.type = s.real ? ColumnType::Real : ColumnType::Integer;
        s.kind = f.storage == Storage::Numeric   ? ValueKind::Number
                 : f.storage == Storage::Integer ? ValueKind::Integer32
                                                 : ValueKind::OtherNumber;
        break;
      default:
        continue;  // no column, no index, no value
    }
    s.column = static_cast<int>(columns.size());
    columns.push_back(std::move(c));
    sources.push_back(std::move(s));
  }

  // Indexes: the NO index, then the accepted index lines.
  std::vector<DatIndex> indexes;
  if (options.addNo) indexes.push_back({noName, 0, false});
  for (const std::string& line : options.indexLines) {
    std::string name = NormalizeIndexLine(line);
    if (name.empty() || name == noName) continue;
    for (const SourceColumn& s : sources) {
      if (columns[static_cast<size_t>(s.column)].name == name) {
        indexes.push_back({name, s.column, true});
        break;
      }
    }
  }

  // The bytes each record must have for the fields read from it.
  size_t recordBytesNeeded = 0;
  for (const SourceColumn& s : sources)
    recordBytesNeeded = std::max<size_t>(recordBytesNeeded,
                                         s.descriptor->offset + s.descriptor->width);

  DatWriter writer(options.path, DatTableName(options.path), std::move(columns));
  if (!writer.isOpen()) {
    result.outcome = DatOutcome::CreateFailed;
    result.message = kMessageCreateFailed;
    return result;  // the writer removes the file
  }

  const CodePageDecoder toUtf8(codePage);
  const uint32_t total = table.count();
  // A few hundred calls over the copy, and one every few thousand records at
  // least, so that a cancel thrown from the callback is seen at once.
  const uint32_t step = std::clamp<uint32_t>(total / 256, 1, 4096);
  if (progress) progress(0, total);
  uint32_t row = 0;
  uint32_t highestRecno = 0;  // checked against a cut of the table (read_faults.h)
  try {
    for (; row < total; ++row) {
      const uint32_t recno = table.recnoAt(row);
      highestRecno = std::max(highestRecno, recno);
      std::span<const uint8_t> record = table.recordBytes(recno);
      if (record.size() < recordBytesNeeded)
        throw Error(ErrorKind::Corruption,
                    table.path() + ": record " + std::to_string(recno) + " is cut short");
      for (SourceColumn& s : sources) {
        const FieldDescriptor& f = *s.descriptor;
        if (IsNull(layout, f, record)) {
          writer.setNull(s.column);
          continue;
        }
        std::string_view raw(reinterpret_cast<const char*>(record.data()) + f.offset, f.width);
        switch (s.kind) {
          case ValueKind::Text: {
            std::string_view text = raw;
            while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
              text.remove_suffix(1);
            writer.setText(s.column, toUtf8.convert(text, s.buffer));
            break;
          }
          case ValueKind::Memo: {
            std::optional<std::string> read = xbase::ReadMemoOrFault(table, recno, s.field, result.damaged);
            if (!read) {
              writer.setNull(s.column);
              break;
            }
            std::string memo = std::move(*read);
            std::string_view utf8 = toUtf8.convert(memo, s.buffer);
            if (utf8.data() == memo.data()) s.buffer = std::move(memo), utf8 = s.buffer;
            writer.setText(s.column, utf8);
            break;
          }
          case ValueKind::Number: {
            std::string_view text = TrimBlanks(raw);
            if (text.empty()) {
              writer.setNull(s.column);
              break;
            }
            bool isInteger = false;
            int64_t i = 0;
            double d = 0;
            if (!ParseNumber(text, &isInteger, &i, &d)) {
              xbase::NumericTextOrFault(text, recno, f.name, result.damaged);
              writer.setNull(s.column);
              break;
            }
            if (s.real) writer.setReal(s.column, isInteger ? static_cast<double>(i) : d);
            else if (isInteger) writer.setInteger(s.column, i);
            else writer.setReal(s.column, d);  // a fraction or past 64 bits
            break;
          }
          case ValueKind::Integer32: {
            if (raw.size() < 4) {
              writer.setNull(s.column);
              break;
            }
            uint32_t u = static_cast<uint32_t>(record[f.offset]) |
                         static_cast<uint32_t>(record[f.offset + 1]) << 8 |
                         static_cast<uint32_t>(record[f.offset + 2]) << 16 |
                         static_cast<uint32_t>(record[f.offset + 3]) << 24;
            int32_t v = static_cast<int32_t>(u);
            if (s.real) writer.setReal(s.column, v);
            else writer.setInteger(s.column, v);
            break;
          }
          case ValueKind::OtherNumber: {
            bool isNull = false;
            double v = table.asNumber(recno, s.field, &isNull);
            if (isNull) writer.setNull(s.column);
            else if (s.real) writer.setReal(s.column, v);
            else writer.setInteger(s.column, static_cast<int64_t>(v));
            break;
          }
        }
      }
      if (options.addNo) writer.setInteger(0, static_cast<int64_t>(row) + 1);
      writer.insertRow(static_cast<int64_t>(row) + 1);
      const uint32_t copied = row + 1;
      if (copied % step == 0 || copied == total) {
        xbase::RequireRecordsStillInFile(table, highestRecno);
        if (progress) progress(copied, total);
      }
    }
  } catch (...) {
    // The table stays on the record the copy stopped at.
    if (row < total) {
      try {
        table.moveToRow(row);
      } catch (...) {
      }
    }
    throw;  // the writer removes the file
  }
  // The table ends on the last record copied; one move, so the window
  // refreshes once.
  if (total > 0) table.moveToRow(total - 1);

  // Building the indexes of a big copy takes seconds: the callback hears of
  // it (all records copied) and may stop it by throwing.
  std::function<void()> whileBuilding;
  if (progress) whileBuilding = [&progress, total] { progress(total, total); };
  result.indexes = writer.commit(indexes, whileBuilding);
  result.copied = total;
  result.message = kMessageDone;
  return result;
}

}  // namespace ravolin::dat
