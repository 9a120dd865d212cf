#include "export/xlsx_stream_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "engine/base/cache_line.h"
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

namespace {

// Bytes XML text may not hold as they are: & < > (markup), and control
// characters. An underscore is looked at too, as it may start what reads as
// an _xHHHH_ escape, and tab and line breaks, which stay as they are but ask
// the reader to keep white space.
constexpr std::array<bool, 256> kLookAt = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[size_t(c)] = true;
  t['&'] = t['<'] = t['>'] = t['_'] = true;
  return t;
}();

// Most escapes write this many bytes at most for one byte read.
constexpr size_t kEscapeGrowth = 7;

template <size_t N>
char* Put(char* out, const char (&literal)[N]) {
  std::memcpy(out, literal, N - 1);
  return out + N - 1;
}

// Writes `s` escaped for XML text content at `out` (room for
// kEscapeGrowth bytes a byte); gives the end. `breaks` (may be null) is set
// when `s` holds a tab or a line break.
char* WriteXmlText(char* out, std::string_view s, bool* breaks = nullptr) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p != end) {
    // A run of bytes that need nothing, copied whole.
    const char* run = p;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
    const __m128i underscore = _mm_set1_epi8('_'), space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Below 0x20: max(v, 0x20) differs from v (bytes compared unsigned).
      const __m128i control = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v), _mm_set1_epi8(-1));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)),
                                       _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, underscore)),
                                                    control));
      if (_mm_movemask_epi8(hit) != 0) break;
      p += 16;
    }
#endif
    while (p != end && !kLookAt[static_cast<unsigned char>(*p)]) ++p;
    std::memcpy(out, run, size_t(p - run));
    out += p - run;
    if (p == end) break;
    const char c = *p;
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t' || c == '\n' || c == '\r') {
      *out++ = c;
      if (breaks) *breaks = true;
    } else if (c == '&') {
      out = Put(out, "&amp;");
    } else if (c == '<') {
      out = Put(out, "&lt;");
    } else if (c == '>') {
      out = Put(out, "&gt;");
    } else if (c == '_') {
      // A literal _xHHHH_ would be read as an escape: its underscore is escaped.
      const size_t i = size_t(p - s.data());
      if (i + 6 < s.size() && s[i + 1] == 'x' && IsHex(s[i + 2]) && IsHex(s[i + 3]) && IsHex(s[i + 4]) &&
          IsHex(s[i + 5]) && s[i + 6] == '_')
        out = Put(out, "_x005F_");
      else
        *out++ = c;
    } else {  // a control character XML cannot hold
      static const char* hex = "0123456789ABCDEF";
      out = Put(out, "_x00");
      *out++ = hex[u >> 4];
      *out++ = hex[u & 15];
      *out++ = '_';
    }
    ++p;
  }
  return out;
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view s) {
  const size_t start = out.size();
  out.resize(start + s.size() * kEscapeGrowth);
  const char* end = WriteXmlText(out.data() + start, s);
  out.resize(size_t(end - out.data()));
}

void XmlBytes::grow(size_t n) {
  // Left unfilled: a page of the buffer is first touched when written. A
  // chunk's rows take a few hundred kilobytes; starting at 256 KB spares
  // most of the steps of doubling (each a new buffer to fault in).
  const size_t capacity = std::max({size_ + n, capacity_ * 2, size_t(256) << 10});
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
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

class alignas(xbase::kCacheLine) XlsxChunk : public ExcelRowChunk {
 public:
  // The rows carry no number (AppendRowXml): the chunk is the same
  // wherever it lands, and `firstRow` is not needed.
  void begin(uint32_t) override {
    rows_ = 0;
    tooLong_ = kNone;
    xml_.clear();
  }
  void addRow(std::span<const ExcelCell> cells) override {
    if (tooLong_ != kNone) return;  // refused when added
    // The sheet's row limit is checked as the chunk is added.
    const size_t used = CheckRowShape(cells, false, 0, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
    if (const size_t i = FirstTooLongText(cells, used); i < used) {
      tooLongRow_ = rows_;
      tooLong_ = i;
      return;
    }
    AppendRowXml(xml_, cells, used);
    ++rows_;
  }
  void end() override {
    piece_.deflate(xml_.view());
  }
  uint32_t rows() const override { return rows_; }
  const DeflatedPiece& piece() const { return piece_; }
  // A text too long for a cell: its row within the chunk and its column.
  bool refused(uint32_t* row, size_t* column) const {
    *row = tooLongRow_;
    *column = tooLong_;
    return tooLong_ != kNone;
  }

 private:
  static constexpr size_t kNone = ~size_t(0);
  uint32_t rows_ = 0, tooLongRow_ = 0;
  size_t tooLong_ = kNone;
  XmlBytes xml_;
  DeflatedPiece piece_;
};

}  // namespace

void AppendRowXml(XmlBytes& bytes, std::span<const ExcelCell> cells, size_t used) {
  // Room for the row at its longest: per cell its markup (the tags, an
  // empty cell's <c/>, xml:space) and its value escaped.
  size_t longest = 32;
  for (size_t i = 0; i < used; ++i)
    longest += 80 + (cells[i].kind == ExcelCell::Kind::Number ? 40 : cells[i].text.size() * kEscapeGrowth);
  char* out = bytes.room(longest);
  auto append = [&out](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    out += s.size();
  };
  // Every sheet row is written (an empty one too), in order, so a row needs
  // no r="...": readers count the rows as they come. Its cells carry no
  // reference either: readers place a cell right after the one before (the
  // row's first in column A), and an empty cell before one with a value
  // holds its place as <c/>. So the row's XML is the same whatever its
  // number. No s="...": every cell has the first cell format (the export
  // font).
  out = Put(out, "<row>");
  size_t next = 0;  // the column the next cell written stands in
  for (size_t i = 0; i < used; ++i) {
    const ExcelCell& c = cells[i];
    if (c.kind == ExcelCell::Kind::Empty || (c.kind == ExcelCell::Kind::Text && c.text.empty()))
      continue;
    for (; next < i; ++next) out = Put(out, "<c/>");
    out = Put(out, "<c");
    next = i + 1;
    if (c.kind == ExcelCell::Kind::Number) {
      out = Put(out, "><v>");
      if (!c.numberText().empty()) {
        append(c.numberText());
      } else {
        out = std::to_chars(out, out + 40, c.number).ptr;
      }
      out = Put(out, "</v></c>");
    } else {
      out = Put(out, " t=\"inlineStr\"><is><t");
      // A text with blanks at either end, tabs or line breaks keeps its
      // white space only with xml:space="preserve": known once the text is
      // written, and then put in before it.
      static constexpr std::string_view kPreserve = " xml:space=\"preserve\"";
      char* const text = out;
      *out++ = '>';
      bool breaks = false;
      out = WriteXmlText(out, c.text, &breaks);
      if (breaks || c.text.front() == ' ' || c.text.back() == ' ') {
        std::memmove(text + kPreserve.size(), text, size_t(out - text));
        std::memcpy(text, kPreserve.data(), kPreserve.size());
        out += kPreserve.size();
      }
      out = Put(out, "</t></is></c>");
    }
  }
  out = Put(out, "</row>");
  bytes.commit(out);
}

void XlsxStreamWriter::addRow(std::span<const ExcelCell> cells) {
  const size_t used = CheckRow(cells, finished_, rows_, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
  row_.clear();
  AppendRowXml(row_, cells, used);
  zip_->write(row_.view());
  ++rows_;
}

std::unique_ptr<ExcelRowChunk> XlsxStreamWriter::newChunk() const { return std::make_unique<XlsxChunk>(); }

void XlsxStreamWriter::addChunk(ExcelRowChunk& chunk) {
  const auto& c = static_cast<const XlsxChunk&>(chunk);
  if (finished_) throw xbase::Error(xbase::ErrorKind::InvalidArgument, "the workbook is already written");
  uint32_t row = 0;
  size_t column = 0;
  if (c.refused(&row, &column))
    throw xbase::Error(xbase::ErrorKind::NotSupported, TooLongTextMessage(rows_ + row, column));
  if (c.rows() > kXlsxMaxRows - rows_)
    throw xbase::Error(xbase::ErrorKind::NotSupported, SheetRowsMessage(kXlsxMaxRows, ".xlsx"));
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
