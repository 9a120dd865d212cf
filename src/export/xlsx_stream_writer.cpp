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
  size_t plain = 0;  // start of the bytes not yet appended, none of them special
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (u > '>' && c != '_') continue;
    if (u >= 0x20 && c != '&' && c != '<' && c != '>' && c != '_') continue;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // A literal _xHHHH_ would be read as an escape: its underscore is escaped.
    if (c == '_' && !(i + 6 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) &&
                      IsHex(s[i + 4]) && IsHex(s[i + 5]) && s[i + 6] == '_'))
      continue;
    out.append(s, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '_': out += "_x005F_"; break;
      default: {  // a control character XML cannot hold
        char buf[8];
        std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(u));
        out += buf;
      }
    }
  }
  out.append(s, plain, s.size() - plain);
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

namespace {

// Column letters of 0-based column `col`: A..Z, AA..ZZ, AAA...
void AppendColumnName(std::string& out, size_t col) {
  char name[8];
  char* p = name + sizeof name;
  for (size_t n = col + 1; n > 0; n = (n - 1) / 26) *--p = static_cast<char>('A' + (n - 1) % 26);
  out.append(p, name + sizeof name);
}

class XlsxChunk : public ExcelRowChunk {
 public:
  void begin(uint32_t firstRow) override {
    first_ = firstRow;
    rows_ = 0;
    xml_.clear();
  }
  void addRow(std::span<const ExcelCell> cells) override {
    const size_t used = CheckRow(cells, false, first_ + rows_, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
    AppendRowXml(xml_, first_ + rows_, cells, used);
    ++rows_;
  }
  void end() override {
    piece_.deflate(xml_);
  }
  uint32_t rows() const override { return rows_; }
  uint32_t first() const { return first_; }
  const DeflatedPiece& piece() const { return piece_; }

 private:
  uint32_t first_ = 0, rows_ = 0;
  std::string xml_;
  DeflatedPiece piece_;
};

}  // namespace

namespace {

// Whether a text needs xml:space="preserve" to keep its white space: blanks
// at either end, or tabs and line breaks.
bool NeedsPreserve(std::string_view t) {
  if (t.front() == ' ' || t.back() == ' ') return true;
  for (const char c : t)
    if (c == '\t' || c == '\n' || c == '\r') return true;
  return false;
}

}  // namespace

void AppendRowXml(std::string& out, uint32_t row, std::span<const ExcelCell> cells, size_t used) {
  char num[16];
  auto rowText = std::to_chars(num, num + sizeof num, row + 1);
  const std::string_view rowNumber(num, rowText.ptr - num);
  out += "<row r=\"";
  out += rowNumber;
  out += "\">";
  size_t next = 0;  // the column a cell without a reference stands in
  for (size_t i = 0; i < used; ++i) {
    const ExcelCell& c = cells[i];
    if (c.kind == ExcelCell::Kind::Empty || (c.kind == ExcelCell::Kind::Text && c.text.empty()))
      continue;
    // A cell right after the one before (or the row's first in column A)
    // needs no reference; readers count it on.
    // No s="...": every cell has the first cell format (the export font).
    if (i == next) {
      out += "<c";
    } else {
      out += "<c r=\"";
      AppendColumnName(out, i);
      out += rowNumber;
      out += "\"";
    }
    next = i + 1;
    if (c.kind == ExcelCell::Kind::Number) {
      out += "><v>";
      if (!c.numberText.empty()) {
        out += c.numberText;
      } else {
        char v[40];
        auto r = std::to_chars(v, v + sizeof v, c.number);
        out.append(v, r.ptr);
      }
      out += "</v></c>";
    } else {
      out += NeedsPreserve(c.text) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>";
      AppendXmlText(out, c.text);
      out += "</t></is></c>";
    }
  }
  out += "</row>";
}

void XlsxStreamWriter::addRow(std::span<const ExcelCell> cells) {
  const size_t used = CheckRow(cells, finished_, rows_, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
  row_.clear();
  AppendRowXml(row_, rows_, cells, used);
  zip_->write(row_);
  ++rows_;
}

std::unique_ptr<ExcelRowChunk> XlsxStreamWriter::newChunk() const { return std::make_unique<XlsxChunk>(); }

void XlsxStreamWriter::addChunk(ExcelRowChunk& chunk) {
  const auto& c = static_cast<const XlsxChunk&>(chunk);
  if (finished_) throw xbase::Error(xbase::ErrorKind::InvalidArgument, "the workbook is already written");
  if (c.first() != rows_) throw xbase::Error(xbase::ErrorKind::InvalidArgument, "worksheet rows out of order");
  if (c.rows() == 0) return;
  zip_->writeDeflated(c.piece());
  rows_ += c.rows();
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
             // The cells' format (the first, which a cell without s="..."
             // takes) has the export font; the Normal style keeps the
             // default font, from which readers size the default columns.
             "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
             "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
             "</styleSheet>");
  zip_->finish();
  finished_ = true;
}

}  // namespace ravolin::excel
