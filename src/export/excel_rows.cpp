/*
 * Turns table records into spreadsheet cells for the Excel export: a title row of decoded field
 * names, then one format call per record. Each ExcelRowFormatter reuses its cells_ and scratch
 * bytes_ on every call, so the span that format returns is overwritten by the next call. The
 * column kind from ExcelColumns picks the branch that fills each cell. Fields that cannot be read
 * go into damaged, which the export's join copies out and clears.
 */
#include "export/excel_rows.h"

#include <cmath>
#include <optional>

#include "common/strings.h"
#include "engine/table/field_values.h"

namespace ravolin::excel {

namespace {

// A Text field's shown bytes: stored blanks and NULs at the end dropped.
std::string_view RightTrimmed(std::string_view s) {
  return s.substr(0, LengthWithoutTrailingBlanks(s.data(), s.size()));
}

}  // namespace

std::vector<ExcelCell> ExcelTitleCells(const xbase::RecordLayout& layout, const std::vector<ExcelColumn>& columns,
                                       int codePage) {
  const CodePageDecoder& decoder = CodePageDecoder::shared(codePage);
  std::vector<ExcelCell> titles(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    decoder.append(titles[c].text, layout.fields[columns[c].field].name);
    // Any NUL the name decodes to is dropped, as decode does for values.
    std::erase(titles[c].text, '\0');
    titles[c].kind = ExcelCell::Kind::Text;
  }
  return titles;
}

ExcelRowFormatter::ExcelRowFormatter(const xbase::Table& table, const std::vector<ExcelColumn>& columns)
    : table_(table), layout_(table.layout()), columns_(columns), codePage_(table.codePage()),
      decoder_(CodePageDecoder::shared(codePage_)), cells_(columns.size()) {}

void ExcelRowFormatter::decode(std::string_view bytes, std::string& out) {
  out.clear();
  decoder_.append(out, bytes);
  if (out.find('\0') != std::string::npos) std::erase(out, '\0');
}

std::span<const ExcelCell> ExcelRowFormatter::format(uint32_t recno) {
  const uint8_t* rec = table_.recordBytes(recno).data();
  for (size_t c = 0; c < columns_.size(); ++c) {
    const xbase::FieldDescriptor& fd = layout_.fields[columns_[c].field];
    ExcelCell& cell = cells_[c];
    // Resetting to Empty first means every early break leaves an empty cell rather than the
    // previous record's value.
    cell.kind = ExcelCell::Kind::Empty;
    switch (columns_[c].kind) {
      case ExcelColumnKind::Text:
        decode(RightTrimmed(xbase::FieldTextBytes(rec, fd, layout_, bytes_)), cell.text);
        cell.kind = ExcelCell::Kind::Text;
        break;
      case ExcelColumnKind::Number: {
        // Only Numeric storage holds number text; the other number storages go straight to
        // FieldNumber below.
        if (fd.storage == xbase::Storage::Numeric && !xbase::FieldIsNull(rec, fd, layout_)) {
          const std::string_view text = xbase::TrimmedField(rec, fd);
          // Most stored numbers are their own shortest text (and so good
          // numbers): no check, parse or formatting beyond this for them.
          double v;
          size_t shortest;
          if (ShortestDecimal(text, &v, &shortest)) {
            cell.setNumber(v, text.substr(0, shortest));
            break;
          }
          // When NumericTextOrFault returns false the cell stays empty; otherwise the value is
          // read through FieldNumber like the other storages.
          if (!xbase::NumericTextOrFault(text, recno, fd.name, damaged)) break;
        }
        bool isNull = false;
        double v = xbase::FieldNumber(rec, fd, layout_, &isNull);
        if (isNull) break;
        if (std::isfinite(v)) {
          cell.setNumber(v);
        } else {  // a double field holding Inf/NaN: shown as its text
          bytes_.clear();
          xbase::AppendFieldText(bytes_, rec, fd, layout_);
          decode(bytes_, cell.text);
          cell.kind = ExcelCell::Kind::Text;
        }
        break;
      }
      case ExcelColumnKind::Date: {
        std::string d = xbase::FieldDate(rec, fd, layout_);
        // Eight characters yyyymmdd become yyyy.mm.dd by inserting two dots; any other length, or
        // all zeros, is a blank date and leaves the cell empty.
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
        bytes_.clear();
        xbase::AppendFieldText(bytes_, rec, fd, layout_);
        // An empty or all-zero date-time text counts as blank.
        if (bytes_.empty() || bytes_.starts_with("0000.00.00")) break;
        decode(bytes_, cell.text);
        cell.kind = ExcelCell::Kind::Text;
        break;
      case ExcelColumnKind::Logical: {
        if (xbase::FieldIsNull(rec, fd, layout_)) break;
        int v = xbase::FieldLogical(rec, fd);
        // A negative result means the value is unknown, shown as an empty cell.
        if (v < 0) break;
        cell.setText(v ? "True" : "False");
        break;
      }
      case ExcelColumnKind::Memo: {
        std::optional<std::string> memo = xbase::ReadMemoOrFault(table_, recno, columns_[c].field, damaged);
        if (!memo) break;
        // Most memos are short: decoded as they are, not copied first.
        if (memo->size() < kMemoCutFrom) decode(*memo, cell.text);
        else decode(CutMemo(*memo, codePage_), cell.text);
        cell.kind = ExcelCell::Kind::Text;
        break;
      }
    }
  }
  return cells_;
}

}  // namespace ravolin::excel
