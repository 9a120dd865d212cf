// .xlsx sheets into rows (import_source.h): the zip container read through
// its central directory, members inflated with zlib, and the few XML parts
// a sheet's values live in (workbook, its relations, shared strings,
// styles, the sheet) scanned for the elements that matter.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "common/utf8_path.h"
#include "cli/commands.h"
#include "cli/import_source.h"
#include "cli/sheet_cells.h"

namespace cli {

namespace {

// Reads `n` bytes at `at` as a little-endian unsigned number, so bytes 01 02 with n=2 give 0x0201;
// the caller must make sure at+n lies inside `b`.
uint32_t Le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// The members of a zip file by name, inflated on demand.
class Zip {
 public:
  // Loads the whole file, finds the end-of-central-directory record, then walks the central
  // directory into `entries_`; each member is inflated only later, when read() asks for it.
  explicit Zip(const std::string& path) : path_(path) {
    std::ifstream in(ravolin::PathFromUtf8(path), std::ios::binary);
    if (!in) throw CliError("cannot read " + path);
    std::ostringstream all;
    all << in.rdbuf();
    bytes_ = all.str();
    size_t eocd = std::string::npos;
    // The record is 22 bytes long, so the search starts 22 bytes before the end and goes backward;
    // a file shorter than 22 bytes starts at npos and never enters the loop, and stepping back
    // past 0 wraps to npos, which ends it.
    for (size_t i = bytes_.size() >= 22 ? bytes_.size() - 22 : std::string::npos; i != std::string::npos; --i) {
      if (bytes_.compare(i, 4, "PK\x05\x06") == 0) {
        eocd = i;
        break;
      }
      // A zip comment is at most 65535 bytes, so the record cannot start farther back than this.
      if (bytes_.size() - i > 22 + 65535) break;
    }
    if (eocd == std::string::npos) bad("no zip directory");
    // The total entry count is at offset 10 of the record and the directory's start offset is at
    // 16.
    const uint32_t entries = Le(bytes_, eocd + 10, 2);
    size_t at = Le(bytes_, eocd + 16, 4);
    for (uint32_t e = 0; e < entries; ++e) {
      // Each central header is 46 fixed bytes followed by its name, extra field and comment.
      if (at + 46 > bytes_.size() || bytes_.compare(at, 4, "PK\x01\x02") != 0) bad("a damaged zip directory");
      Entry en;
      en.method = Le(bytes_, at + 10, 2);
      en.compressed = Le(bytes_, at + 20, 4);
      en.size = Le(bytes_, at + 24, 4);
      const uint32_t nameLen = Le(bytes_, at + 28, 2), extra = Le(bytes_, at + 30, 2), comment = Le(bytes_, at + 32, 2);
      en.local = Le(bytes_, at + 42, 4);
      if (at + 46 + nameLen > bytes_.size()) bad("a damaged zip directory");
      // When two entries share a name, the later one replaces the earlier.
      entries_[bytes_.substr(at + 46, nameLen)] = en;
      at += 46 + nameLen + extra + comment;
    }
  }

  bool has(const std::string& name) const { return entries_.count(name) != 0; }

  std::string read(const std::string& name) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) bad("no part " + name);
    const Entry& en = it->second;
    if (en.local + 30 > bytes_.size() || bytes_.compare(en.local, 4, "PK\x03\x04") != 0) bad("a damaged part " + name);
    // The local header has its own name and extra lengths (offsets 26 and 28), which may differ
    // from the central ones, so the data start is computed from the local header.
    const size_t data = en.local + 30 + Le(bytes_, en.local + 26, 2) + Le(bytes_, en.local + 28, 2);
    if (data + en.compressed > bytes_.size()) bad("a part " + name + " past the end of the file");
    if (en.method == 0) return bytes_.substr(data, en.compressed);
    if (en.method != 8) bad("part " + name + " is compressed in a way this reader does not know");
    // The output is sized from the directory's uncompressed size, and one inflate call with
    // Z_FINISH must fill it.
    std::string out(en.size, '\0');
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header, which is how zip stores
    // members.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) bad("zlib refused to start");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes_.data() + data));
    z.avail_in = en.compressed;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // Both a stream that does not end and one that gives a different byte count than the directory
    // states are refused.
    if (rc != Z_STREAM_END || z.total_out != en.size) bad("part " + name + " does not inflate");
    return out;
  }

 private:
  struct Entry {
    uint32_t method = 0, compressed = 0, size = 0, local = 0;
  };
  [[noreturn]] void bad(const std::string& what) const { throw CliError(path_ + " is not a workbook this reader can read: " + what); }
  std::string path_, bytes_;
  std::map<std::string, Entry> entries_;
};

// XML text with its five entities and character references decoded.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // An entity runs to the next ';'; an '&' with no ';' after it is copied as is.
    const size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) {
      out += s[i];
      continue;
    }
    const std::string_view e = s.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    if (e == "amp") cp = '&';
    else if (e == "lt") cp = '<';
    else if (e == "gt") cp = '>';
    else if (e == "quot") cp = '"';
    else if (e == "apos") cp = '\'';
    else if (e.size() > 1 && e[0] == '#') cp = static_cast<uint32_t>(std::stoul(std::string(e.substr(e[1] == 'x' ? 2 : 1)), nullptr, e[1] == 'x' ? 16 : 10));
    // cp is 0 for a name not listed (and for "&#0;"): the '&' is copied and the rest of the entity
    // is copied text.
    if (cp == 0) {
      out += s[i];
      continue;
    }
    AppendUtf8(out, cp);
    // Jumps to the ';', which the loop's increment then passes.
    i = semi;
  }
  return out;
}

// The value of attribute `name` in the start tag `tag` ("" when absent).
std::string Attribute(std::string_view tag, std::string_view name) {
  // Finds each occurrence of `name` and takes only one that follows whitespace and is followed
  // directly by '='. For example, a search for "id" in `<sheet r:id="rId1">` skips the "id" after
  // ':'.
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool startsWord = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r');
    size_t eq = at + name.size();
    if (!startsWord || eq >= tag.size() || tag[eq] != '=') continue;
    // The quote is whichever character follows '=', single or double, and the value runs to the
    // next copy of that same character.
    const char q = tag[eq + 1];
    const size_t end = tag.find(q, eq + 2);
    return Unescape(tag.substr(eq + 2, end - eq - 2));
  }
  return "";
}

// Calls `f(startTag, inner)` for every element `name` in `xml` (inner ""
// for an empty element).
template <class F>
void ForEach(std::string_view xml, std::string_view name, F&& f) {
  const std::string open = "<" + std::string(name), close = "</" + std::string(name) + ">";
  for (size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    // The name must be followed by whitespace, '>' or '/', so a search for "c" does not take
    // "<cols" or "<col".
    const char after = xml[at + open.size()];
    if (after != ' ' && after != '>' && after != '/' && after != '\n' && after != '\r' && after != '\t') continue;
    const size_t tagEnd = xml.find('>', at);
    if (tagEnd == std::string_view::npos) return;
    const std::string_view tag = xml.substr(at, tagEnd - at + 1);
    // A self-closing tag has no inner text.
    if (xml[tagEnd - 1] == '/') {
      f(tag, std::string_view());
      continue;
    }
    // The inner text ends at the first closing tag of this name after the start tag.
    const size_t end = xml.find(close, tagEnd);
    if (end == std::string_view::npos) return;
    f(tag, xml.substr(tagEnd + 1, end - tagEnd - 1));
    // The search goes on after the closing tag, so elements of the same name inside this one are
    // not visited again.
    at = end;
  }
}

// The text of every <t> in `xml` outside phonetic runs (<rPh>).
std::string Text(std::string_view xml) {
  std::string out;
  size_t at = 0;
  for (;;) {
    // Only the text between phonetic runs is scanned; each run is skipped as a whole.
    const size_t ph = xml.find("<rPh", at);
    const std::string_view part = xml.substr(at, ph == std::string_view::npos ? std::string_view::npos : ph - at);
    ForEach(part, "t", [&](std::string_view, std::string_view inner) { out += Unescape(inner); });
    if (ph == std::string_view::npos) break;
    const size_t end = xml.find("</rPh>", ph);
    // An <rPh> with no closing tag ends the text there.
    if (end == std::string_view::npos) break;
    // 6 is the length of "</rPh>".
    at = end + 6;
  }
  return out;
}

// Column letters read as base 26 with A=1 and then made zero-based: "B3" gives 2, then 1; "AA1"
// gives 27, then 26. Reading stops at the first character that is not an uppercase letter, and a
// reference with no letters gives 0.
size_t ColumnOf(std::string_view ref) {
  size_t c = 0;
  for (char ch : ref) {
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<size_t>(ch - 'A' + 1);
  }
  return c ? c - 1 : 0;
}

}  // namespace

namespace {

// A sheet's rows, read whole (sheets are small beside CSV files).
class SheetReader : public RowReader {
 public:
  // Holds all rows in memory; next() copies the row at `at_` and moves on, and rewind() starts
  // again from the first row.
  SheetReader(std::vector<std::string> columns, std::vector<SourceRow> rows) : rows_(std::move(rows)) {
    columns_ = std::move(columns);
  }
  void rewind() override { at_ = 0; }
  bool next(SourceRow& row) override {
    if (at_ >= rows_.size()) return false;
    row = rows_[at_++];
    return true;
  }

 private:
  std::vector<SourceRow> rows_;
  size_t at_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> XlsxRows(const std::string& path, const std::string& sheet) {
  const Zip zip(path);
  const std::string workbook = zip.read("xl/workbook.xml");
  std::string rid;
  // The first <sheet> whose name matches is taken, or the first of all when `sheet` is empty; its
  // r:id leads through the workbook's relations to the sheet's part.
  ForEach(workbook, "sheet", [&](std::string_view tag, std::string_view) {
    if (rid.empty() && (sheet.empty() || Attribute(tag, "name") == sheet)) rid = Attribute(tag, "r:id");
  });
  if (rid.empty()) throw CliError(path + (sheet.empty() ? " has no sheet" : " has no sheet named " + sheet));
  std::string target;
  ForEach(zip.read("xl/_rels/workbook.xml.rels"), "Relationship", [&](std::string_view tag, std::string_view) {
    if (Attribute(tag, "Id") == rid) target = Attribute(tag, "Target");
  });
  if (target.empty()) throw CliError(path + ": the sheet's part is not named");
  // A Target that starts with '/' is taken from the zip root; any other is relative to "xl/", so
  // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
  target = target[0] == '/' ? target.substr(1) : "xl/" + target;

  // A shared string's index is the position of its <si> element.
  std::vector<std::string> shared;
  if (zip.has("xl/sharedStrings.xml"))
    ForEach(zip.read("xl/sharedStrings.xml"), "si", [&](std::string_view, std::string_view inner) { shared.push_back(Text(inner)); });
  // Indexed by a cell's style (its "s" attribute), which is the position of an <xf> in cellXfs;
  // true when that style's number format shows a date, with custom formats looked up in `formats`.
  std::vector<bool> dateStyle;
  if (zip.has("xl/styles.xml")) {
    const std::string styles = zip.read("xl/styles.xml");
    std::map<int, std::string> formats;
    ForEach(styles, "numFmt", [&](std::string_view tag, std::string_view) {
      formats[std::atoi(Attribute(tag, "numFmtId").c_str())] = Attribute(tag, "formatCode");
    });
    // Only <xf> inside cellXfs is counted, because only those positions are the "s" values of
    // cells.
    ForEach(styles, "cellXfs", [&](std::string_view, std::string_view inner) {
      ForEach(inner, "xf", [&](std::string_view tag, std::string_view) {
        dateStyle.push_back(IsDateFormat(std::atoi(Attribute(tag, "numFmtId").c_str()), formats));
      });
    });
  }

  std::vector<SourceRow> rows;
  ForEach(zip.read(target), "row", [&](std::string_view rowTag, std::string_view inner) {
    SourceRow row;
    // The row number comes from "r"; when it is missing or 0, the row's position (count so far +
    // 1) is used.
    row.line = static_cast<size_t>(std::atol(Attribute(rowTag, "r").c_str()));
    if (row.line == 0) row.line = rows.size() + 1;
    size_t next = 0;
    ForEach(inner, "c", [&](std::string_view tag, std::string_view cell) {
      const std::string ref = Attribute(tag, "r");
      // A cell with no reference goes in the column after the previous cell.
      const size_t col = ref.empty() ? next : ColumnOf(ref);
      next = col + 1;
      const std::string type = Attribute(tag, "t");
      std::string value;
      // When a cell has more than one <v>, the last one wins.
      ForEach(cell, "v", [&](std::string_view, std::string_view v) { value = Unescape(v); });
      JsonValue v;
      if (type == "s") {
        const size_t i = static_cast<size_t>(std::atol(value.c_str()));
        // A shared-string cell whose index is empty or past the table is left out.
        if (value.empty() || i >= shared.size()) return;
        v.kind = JsonValue::Kind::String;
        v.text = shared[i];
      } else if (type == "inlineStr") {
        v.kind = JsonValue::Kind::String;
        v.text = Text(cell);
      } else if (type == "str" || type == "e") {
        v.kind = JsonValue::Kind::String;
        v.text = value;
      } else if (type == "b") {
        if (value.empty()) return;
        v.kind = JsonValue::Kind::Bool;
        // Only "1" is true; any other non-empty value is false.
        v.boolean = value == "1";
      } else {
        if (value.empty()) return;
        const size_t style = static_cast<size_t>(std::atol(Attribute(tag, "s").c_str()));
        // A style past the end of dateStyle, which is every style when there is no styles.xml,
        // gives a plain number.
        if (style < dateStyle.size() && dateStyle[style]) {
          v.kind = JsonValue::Kind::String;
          v.text = SerialDate(std::strtod(value.c_str(), nullptr));
        } else {
          v.kind = JsonValue::Kind::Number;
          // The number keeps the text the sheet stores.
          v.text = value;
        }
      }
      // An empty text is no cell, so that column stays Null.
      if (v.kind == JsonValue::Kind::String && v.text.empty()) return;
      // Columns skipped between cells are filled with Null.
      if (row.cells.size() <= col) row.cells.resize(col + 1);
      row.cells[col] = std::move(v);
    });
    // A row with no cells left is still kept, with an empty cell list.
    rows.push_back(std::move(row));
  });
  return SheetRowReader(path, std::move(rows));
}

// The first row names the columns, and a Null or empty name becomes "COLUMN" plus its 1-based
// position, so a header of "id", Null, "x" gives "id", "COLUMN2", "x". Every other row is padded
// with Null to that width, and a row wider than the header throws. With no rows there are no
// columns and no body.
std::unique_ptr<RowReader> SheetRowReader(const std::string& path, std::vector<SourceRow> rows) {
  std::vector<std::string> columns;
  std::vector<SourceRow> body;
  if (!rows.empty()) {
    for (const JsonValue& c : rows[0].cells) columns.push_back(c.kind == JsonValue::Kind::Null ? std::string() : c.text);
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].empty()) columns[c] = "COLUMN" + std::to_string(c + 1);
    for (size_t r = 1; r < rows.size(); ++r) {
      if (rows[r].cells.size() > columns.size())
        throw CliError(path + ": row " + std::to_string(rows[r].line) + " has cells past the named columns");
      rows[r].cells.resize(columns.size());
      body.push_back(std::move(rows[r]));
    }
  }
  return std::make_unique<SheetReader>(std::move(columns), std::move(body));
}

}  // namespace cli
