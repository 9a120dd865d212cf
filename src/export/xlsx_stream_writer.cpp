#include "export/xlsx_stream_writer.h"

#include <charconv>
#include <cstdio>

#include "engine/base/error.h"
#include "export/xlsx_zip.h"

namespace ravolin::excel {

namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

void Member(ZipWriter& zip, const std::string& name, const std::string& xml) {
  zip.beginMember(name);
  zip.write(kXmlHead);
  zip.write(xml);
  zip.endMember();
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '_':
        // A literal _xHHHH_ would be read as an escape: escape its underscore.
        if (i + 6 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) &&
            IsHex(s[i + 4]) && IsHex(s[i + 5]) && s[i + 6] == '_')
          out += "_x005F_";
        else
          out += c;
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
}

XlsxStreamWriter::XlsxStreamWriter(const std::string& path, std::string_view sheetNameUtf8)
    : sheetName_(sheetNameUtf8) {
  if (sheetName_.empty() || Utf16Length(sheetName_) > 31 ||
      sheetName_.find_first_of(":\\/?*[]") != std::string::npos)
    throw xbase::Error(xbase::ErrorKind::InvalidArgument,
                       "a worksheet name needs 1 to 31 characters and none of : \\ / ? * [ ]");
  zip_ = std::make_unique<ZipWriter>(path);
  zip_->beginMember("xl/worksheets/sheet1.xml");
  zip_->write(kXmlHead);
  zip_->write(std::string("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
              "\"><sheetData>");
}

XlsxStreamWriter::~XlsxStreamWriter() = default;

const std::string& XlsxStreamWriter::columnName(size_t col) {
  while (columnNames_.size() <= col) {
    size_t n = columnNames_.size() + 1;
    std::string name;
    while (n > 0) {
      name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
      n = (n - 1) / 26;
    }
    columnNames_.push_back(name);
  }
  return columnNames_[col];
}

void XlsxStreamWriter::addRow(std::span<const ExcelCell> cells) {
  const size_t used = CheckRow(cells, finished_, rows_, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
  char num[32];
  auto rowText = std::to_chars(num, num + sizeof num, rows_ + 1);
  const std::string_view rowNumber(num, rowText.ptr - num);
  row_.clear();
  row_ += "<row r=\"";
  row_ += rowNumber;
  row_ += "\">";
  for (size_t i = 0; i < used; ++i) {
    const ExcelCell& c = cells[i];
    if (c.kind == ExcelCell::Kind::Empty || (c.kind == ExcelCell::Kind::Text && c.text.empty()))
      continue;
    row_ += "<c r=\"";
    row_ += columnName(i);
    row_ += rowNumber;
    if (c.kind == ExcelCell::Kind::Number) {
      char v[40];
      auto r = std::to_chars(v, v + sizeof v, c.number);
      row_ += "\" s=\"1\"><v>";
      row_.append(v, r.ptr);
      row_ += "</v></c>";
    } else {
      row_ += "\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      AppendXmlText(row_, c.text);
      row_ += "</t></is></c>";
    }
  }
  row_ += "</row>";
  zip_->write(row_);
  ++rows_;
}

void XlsxStreamWriter::finish() {
  if (finished_) return;
  zip_->write("</sheetData></worksheet>");
  zip_->endMember();

  std::string sheetName;
  AppendXmlText(sheetName, sheetName_);
  std::string fontName;
  AppendXmlText(fontName, kExportFontName);
  Member(*zip_, "[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "</Types>");
  Member(*zip_, "_rels/.rels",
         std::string("<Relationships xmlns=\"") + kPkgRelNs +
             "\"><Relationship Id=\"rId1\" Type=\"" + kRelNs +
             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  Member(*zip_, "xl/workbook.xml",
         std::string("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs +
             "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"" + sheetName +
             "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  Member(*zip_, "xl/_rels/workbook.xml.rels",
         std::string("<Relationships xmlns=\"") + kPkgRelNs + "\"><Relationship Id=\"rId1\" Type=\"" +
             kRelNs + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             kRelNs + "/styles\" Target=\"styles.xml\"/></Relationships>");
  Member(*zip_, "xl/styles.xml",
         std::string("<styleSheet xmlns=\"") + kMainNs + "\">"
             "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
             "<font><sz val=\"" + std::to_string(kExportFontPoints) + "\"/><name val=\"" + fontName +
             "\"/><family val=\"3\"/><charset val=\"" + std::to_string(kHangulCharset) + "\"/></font></fonts>"
             "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
             "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
             "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
             "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
             "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
             "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
             "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>");
  zip_->finish();
  finished_ = true;
}

}  // namespace ravolin::excel
