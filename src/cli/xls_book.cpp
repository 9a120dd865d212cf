// BIFF records of a legacy workbook into a sheet's cells (xls_book.h).
//
// Records: uint16 type, uint16 length, data; data longer than a record
// holds goes on in CONTINUE (0x003C) records right after it. Cell records
// start with uint16 row, uint16 column, uint16 XF index.
#include "cli/xls_book.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>

#include "cli/cfb_reader.h"
#include "common/codepage.h"

namespace cli {

namespace {

constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kBoundSheet = 0x0085, kSst = 0x00FC,
                   kFormat = 0x041E, kXf = 0x00E0, kDateMode = 0x0022, kCodePage = 0x0042, kLabelSst = 0x00FD,
                   kLabel = 0x0204, kRString = 0x00D6, kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD,
                   kBoolErr = 0x0205, kFormula = 0x0006, kString = 0x0207, kFilePass = 0x002F;
constexpr uint16_t kBiff8 = 0x0600;
constexpr size_t kMaxColumns = 256;

uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }
double F64(std::string_view b, size_t at) {
  uint64_t bits = U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

[[noreturn]] void Bad(const std::string& what) { throw SheetError("a damaged workbook: " + what); }

// A record with its CONTINUE records, read as one run of bytes whose
// pieces matter only to text: characters that go on in the next piece are
// preceded there by a flag byte (bit 0: two bytes a character).
class Pieces {
 public:
  explicit Pieces(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}

  bool atEnd() {
    while (piece_ < pieces_.size() && at_ >= pieces_[piece_].size()) ++piece_, at_ = 0;
    return piece_ >= pieces_.size();
  }
  uint8_t u8() {
    if (atEnd()) Bad("a record shorter than its contents");
    return static_cast<uint8_t>(pieces_[piece_][at_++]);
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  void skip(size_t n) {
    while (n > 0) {
      if (atEnd()) Bad("a record shorter than its contents");
      const size_t step = std::min(n, pieces_[piece_].size() - at_);
      at_ += step, n -= step;
    }
  }
  // `count` characters, one byte each (the first 256 code points) or
  // UTF-16 as `wide` says, switching where a piece ends.
  std::string chars(size_t count, bool wide) {
    std::string out;
    uint32_t high = 0;  // a surrogate waiting for its pair
    for (size_t n = 0; n < count; ++n) {
      if (at_ >= pieces_[piece_].size()) {
        if (piece_ + 1 >= pieces_.size()) Bad("a text longer than its record");
        ++piece_, at_ = 0;
        wide = (u8() & 1) != 0;
      }
      const uint32_t c = wide ? u16() : u8();
      if (c >= 0xD800 && c < 0xDC00) {
        high = c;
        continue;
      }
      if (c >= 0xDC00 && c < 0xE000 && high) AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
      else AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
      high = 0;
    }
    return out;
  }
  // A BIFF8 string: character count (`longCount`: 16 bits, else 8), flags,
  // rich-text runs and phonetic data counted and skipped after the text.
  std::string unicode(bool longCount) {
    const size_t count = longCount ? u16() : u8();
    const uint8_t flags = u8();
    const size_t runs = flags & 0x08 ? u16() : 0;
    const size_t ext = flags & 0x04 ? u32() : 0;
    std::string text = chars(count, (flags & 1) != 0);
    skip(4 * runs);
    skip(ext);
    return text;
  }

 private:
  std::vector<std::string_view> pieces_;
  size_t piece_ = 0, at_ = 0;
};

struct Record {
  uint16_t type = 0;
  std::string_view data;
  std::vector<std::string_view> continues;
  Pieces pieces() const {
    std::vector<std::string_view> all{data};
    all.insert(all.end(), continues.begin(), continues.end());
    return Pieces(std::move(all));
  }
};

// The records of a stream from a position, each with its CONTINUEs.
class Records {
 public:
  Records(std::string_view stream, size_t at) : stream_(stream), at_(at) {}
  bool next(Record& r) {
    if (!header(r.type, r.data, true)) return false;
    r.continues.clear();
    uint16_t type;
    std::string_view data;
    // Whatever follows the last record (padding, junk) is only looked at.
    for (size_t back = at_; header(type, data, false); back = at_) {
      if (type != kContinue) {
        at_ = back;
        break;
      }
      r.continues.push_back(data);
    }
    return true;
  }

 private:
  bool header(uint16_t& type, std::string_view& data, bool strict) {
    if (at_ + 4 > stream_.size()) return false;
    type = U16(stream_, at_);
    const size_t length = U16(stream_, at_ + 2);
    if (at_ + 4 + length > stream_.size()) {
      if (!strict) return false;
      Bad("a record past the end of the stream");
    }
    data = stream_.substr(at_ + 4, length);
    at_ += 4 + length;
    return true;
  }
  std::string_view stream_;
  size_t at_;
};

// The shortest text that reads back to `v`, in plain decimals as a sheet
// program writes its values (1000000, 0.000123), exponents only for the
// very large and very small (as .xlsx files hold them).
std::string NumberText(double v) {
  char b[64];
  const double a = v < 0 ? -v : v;
  const bool plain = a == 0 || (a >= 1e-6 && a < 1e21);
  const auto end = std::to_chars(b, b + sizeof b, v, plain ? std::chars_format::fixed : std::chars_format::general).ptr;
  return std::string(b, end);
}

double RkValue(uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return rk & 1 ? v / 100 : v;
}

const char* ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";
  }
}

struct Globals {
  bool biff8 = true;
  bool date1904 = false;
  int codePage = 1252;  // BIFF5 text
  struct Sheet {
    std::string name;
    uint32_t offset = 0;
    uint8_t type = 0;
  };
  std::vector<Sheet> sheets;
  std::vector<std::string> strings;
  std::map<int, std::string> formats;
  std::vector<bool> dateXf;
};

class SheetCells {
 public:
  explicit SheetCells(const Globals& g) : g_(g) {}

  void read(std::string_view stream, size_t offset) {
    Records records(stream, offset);
    Record r;
    if (!records.next(r) || r.type != kBof) Bad("a sheet that does not start where the workbook says");
    int depth = 0;
    while (records.next(r)) {
      if (r.type == kBof) ++depth;
      if (r.type == kEof && depth-- == 0) return;
      if (depth == 0) cell(r);
    }
  }

  std::vector<XlsRow> rows() {
    std::vector<XlsRow> out;
    for (auto& [number, cells] : rows_) out.push_back(XlsRow{number + 1, std::move(cells)});
    return out;
  }

 private:
  // A text of a BIFF5 record: 8-bit characters in the workbook's code page.
  std::string byteText(Pieces& p, bool longCount) {
    const size_t count = longCount ? p.u16() : p.u8();
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(p.u8());
    return ravolin::ToUtf8(bytes, g_.codePage);
  }

  JsonValue& at(uint16_t row, size_t col) {
    if (col >= kMaxColumns) Bad("a cell in column " + std::to_string(col + 1) + ", past the 256 a sheet holds");
    std::vector<JsonValue>& cells = rows_[row];
    if (cells.size() <= col) cells.resize(col + 1);
    return cells[col];
  }
  void text(uint16_t row, size_t col, std::string value) {
    if (value.empty()) return;
    JsonValue& v = at(row, col);
    v.kind = JsonValue::Kind::String;
    v.text = std::move(value);
  }
  void number(uint16_t row, size_t col, uint16_t xf, double value) {
    if (xf < g_.dateXf.size() && g_.dateXf[xf]) return text(row, col, SerialDate(value, g_.date1904));
    JsonValue& v = at(row, col);
    v.kind = JsonValue::Kind::Number;
    v.text = NumberText(value);
  }
  void boolean(uint16_t row, uint16_t col, bool value) {
    JsonValue& v = at(row, col);
    v.kind = JsonValue::Kind::Bool;
    v.boolean = value;
  }

  void cell(const Record& r) {
    const std::string_view d = r.data;
    if (r.type == kString) {
      if (!pendingString_) return;
      pendingString_ = false;
      Pieces p = r.pieces();
      return text(pendingRow_, pendingCol_, g_.biff8 ? p.unicode(true) : byteText(p, true));
    }
    if (r.type != kLabelSst && r.type != kLabel && r.type != kRString && r.type != kNumber && r.type != kRk &&
        r.type != kMulRk && r.type != kBoolErr && r.type != kFormula)
      return;
    if (d.size() < 6) Bad("a cell record of " + std::to_string(d.size()) + " bytes");
    const uint16_t row = U16(d, 0), col = U16(d, 2), xf = U16(d, 4);
    switch (r.type) {
      case kLabelSst:
        if (d.size() < 10) Bad("a short LABELSST record");
        if (U32(d, 6) < g_.strings.size()) text(row, col, g_.strings[U32(d, 6)]);
        return;
      case kLabel:
      case kRString: {
        Pieces p = r.pieces();
        p.skip(6);
        return text(row, col, g_.biff8 ? p.unicode(true) : byteText(p, true));
      }
      case kNumber:
        if (d.size() < 14) Bad("a short NUMBER record");
        return number(row, col, xf, F64(d, 6));
      case kRk:
        if (d.size() < 10) Bad("a short RK record");
        return number(row, col, xf, RkValue(U32(d, 6)));
      case kMulRk: {
        // row, first column, then (XF, RK) per cell, then the last column.
        const size_t n = (d.size() - 6) / 6;
        for (size_t i = 0; i < n; ++i)
          number(row, col + i, U16(d, 4 + 6 * i), RkValue(U32(d, 6 + 6 * i)));
        return;
      }
      case kBoolErr:
        if (d.size() < 8) Bad("a short BOOLERR record");
        if (d[7]) return text(row, col, ErrorText(static_cast<uint8_t>(d[6])));
        return boolean(row, col, d[6] != 0);
      case kFormula:
        // The cached result: a double, or (top bytes FFFF) a kind in byte 0:
        // 0 text in the next STRING record, 1 boolean, 2 error, 3 empty.
        if (d.size() < 20) Bad("a short FORMULA record");
        if (U16(d, 12) != 0xFFFF) return number(row, col, xf, F64(d, 6));
        switch (d[6]) {
          case 0:
            pendingString_ = true, pendingRow_ = row, pendingCol_ = col;
            return;
          case 1: return boolean(row, col, d[8] != 0);
          case 2: return text(row, col, ErrorText(static_cast<uint8_t>(d[8])));
          default: return;
        }
    }
  }

  const Globals& g_;
  std::map<uint32_t, std::vector<JsonValue>> rows_;
  bool pendingString_ = false;
  uint16_t pendingRow_ = 0, pendingCol_ = 0;
};

Globals ReadGlobals(std::string_view stream) {
  Globals g;
  Records records(stream, 0);
  Record r;
  if (!records.next(r) || r.type != kBof || r.data.size() < 4)
    throw SheetError("not a workbook of Excel 5 or later (no BIFF5/BIFF8 start record)");
  g.biff8 = U16(r.data, 0) == kBiff8;
  std::vector<int> xfFormats;
  int depth = 0;
  while (records.next(r)) {
    if (r.type == kBof) ++depth;
    if (r.type == kEof && depth-- == 0) break;
    if (depth != 0) continue;
    // Past FILEPASS every record's data is encrypted: refused, not read as
    // garbage.
    if (r.type == kFilePass) throw SheetError("the workbook is protected by a password; save it without one first");
    Pieces p = r.pieces();
    switch (r.type) {
      case kBoundSheet: {
        Globals::Sheet s;
        s.offset = p.u32();
        p.u8();
        s.type = p.u8();
        if (g.biff8) {
          s.name = p.unicode(false);
        } else {
          const size_t n = p.u8();
          std::string bytes;
          for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(p.u8());
          s.name = ravolin::ToUtf8(bytes, g.codePage);
        }
        g.sheets.push_back(std::move(s));
        break;
      }
      case kSst:
        // Total and unique counts, then the unique strings; a count larger
        // than the strings there are is not trusted.
        p.skip(8);
        while (!p.atEnd()) g.strings.push_back(p.unicode(true));
        break;
      case kFormat: {
        const int id = p.u16();
        if (g.biff8) {
          g.formats[id] = p.unicode(true);
        } else {
          const size_t n = p.u8();
          std::string bytes;
          for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(p.u8());
          g.formats[id] = bytes;
        }
        break;
      }
      case kXf:
        p.skip(2);
        xfFormats.push_back(p.u16());
        break;
      case kDateMode:
        g.date1904 = p.u16() == 1;
        break;
      case kCodePage: {
        const int cp = p.u16();
        // 0x8001 and 1200 name Windows 1252 and UTF-16 (BIFF8, where 8-bit
        // text is Latin-1 anyway); 0x8000 Macintosh Roman.
        g.codePage = cp == 0x8000 ? 10000 : cp == 0x8001 || cp == 1200 || cp == 0 ? 1252 : cp;
        break;
      }
      default: break;
    }
  }
  for (int f : xfFormats) g.dateXf.push_back(IsDateFormat(f, g.formats));
  return g;
}

}  // namespace

std::vector<XlsRow> ReadXlsSheet(std::string_view bytes, const std::string& sheet) {
  if (!IsCompoundFile(bytes)) throw SheetError("not a legacy workbook (no compound-file header)");
  const std::string stream = ReadCompoundStream(bytes, {u"Workbook", u"Book"});
  const Globals g = ReadGlobals(stream);
  for (const Globals::Sheet& s : g.sheets) {
    if (s.type != 0 || !(sheet.empty() || s.name == sheet)) continue;
    if (s.offset >= stream.size()) Bad("sheet " + s.name + " starts past the end of the stream");
    SheetCells cells(g);
    cells.read(stream, s.offset);
    return cells.rows();
  }
  throw SheetError(sheet.empty() ? "no worksheet" : "no sheet named " + sheet);
}

}  // namespace cli
