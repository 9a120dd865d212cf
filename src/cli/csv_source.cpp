// CSV and JSON lines read row by row (import_source.h).
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/utf8_path.h"
#include "cli/commands.h"
#include "cli/import_source.h"
#include "common/codepage.h"

namespace cli {

namespace {

// The first line is scanned, with quoted text skipped, and whichever of comma, semicolon and tab
// appears most often is chosen. A tie goes to the earlier one in that order, and no separator at
// all gives a comma. Example: a;b;"c,d" counts semicolon 2 and comma 0, giving ';'.
char SniffSeparator(std::string_view text) {
  size_t counts[3] = {0, 0, 0};
  const char seps[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    // A newline inside quotes does not end the scan, because quoting spans lines.
    if (!quoted && (c == '\n' || c == '\r')) break;
    if (quoted) continue;
    for (int i = 0; i < 3; ++i) counts[i] += c == seps[i];
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (counts[i] > counts[best]) best = i;
  return seps[best];
}

// The whole text is kept as UTF-8. The first non-blank row names the columns and next() yields the
// rows after it; columns a row lacks, and empty fields, stay null.
class CsvReader : public RowReader {
 public:
  CsvReader(std::string bytes, int codePage) {
    // With no code page or UTF-8, the bytes are used as they are and a leading byte-order mark is
    // skipped through start_. Any other code page is converted whole first.
    if (codePage == 0 || codePage == ravolin::kUtf8CodePage) {
      text_ = std::move(bytes);
      if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) start_ = 3;
    } else {
      text_ = ravolin::ToUtf8(bytes, codePage);
    }
    sep_ = SniffSeparator(std::string_view(text_).substr(start_));
    rewind();
  }

  // The header is read again on every rewind, so next() always resumes at the first data row; a
  // text with no non-blank line leaves no columns.
  void rewind() override {
    at_ = start_;
    line_ = 1;
    std::vector<std::string> header;
    size_t line = 0;
    columns_.clear();
    if (readFields(header, &line)) columns_ = std::move(header);
  }

  bool next(SourceRow& row) override {
    if (!readFields(fields_, &row.line)) return false;
    // More fields than columns is an error, while fewer are allowed. Example: header a,b,c and row
    // 1,2 give cells "1","2",null.
    if (fields_.size() > columns_.size())
      throw CliError("line " + std::to_string(row.line) + ": " + std::to_string(fields_.size()) +
                     " fields, but the first line names " + std::to_string(columns_.size()) + " columns");
    row.cells.assign(columns_.size(), JsonValue{});
    for (size_t c = 0; c < fields_.size(); ++c) {
      // An empty field, quoted or not, stays null rather than an empty string.
      if (fields_[c].empty()) continue;
      row.cells[c].kind = JsonValue::Kind::String;
      row.cells[c].text = std::move(fields_[c]);
    }
    return true;
  }

 private:
  // The fields of the next row that is not blank, as RFC 4180 writes them.
  bool readFields(std::vector<std::string>& row, size_t* startLine) {
    const std::string_view text = text_;
    // Blank lines are skipped here, so startLine names the line where the returned row begins.
    while (at_ < text.size()) {
      row.clear();
      *startLine = line_;
      for (;;) {
        std::string field;
        if (at_ < text.size() && text[at_] == '"') {
          // The opening line is kept so an unclosed quote is reported where it began, not at the
          // end of the text.
          const size_t opened = line_;
          ++at_;
          for (;;) {
            if (at_ >= text.size()) throw CliError("line " + std::to_string(opened) + ": a quoted field never closes");
            const char c = text[at_++];
            if (c == '"') {
              // Inside quotes, a doubled quote is one literal quote, and any other quote closes
              // the field.
              if (at_ < text.size() && text[at_] == '"') {
                field += '"';
                ++at_;
                continue;
              }
              break;
            }
            // Newlines inside quotes still advance line_, so later messages name the right
            // physical line.
            if (c == '\n') ++line_;
            field += c;
          }
        }
        // Text after a closing quote, up to the separator, is kept as
        // spreadsheet programs keep it.
        const size_t from = at_;
        while (at_ < text.size() && text[at_] != sep_ && text[at_] != '\n' && text[at_] != '\r') ++at_;
        field.append(text.substr(from, at_ - from));
        row.push_back(std::move(field));
        if (at_ < text.size() && text[at_] == sep_) {
          ++at_;
          continue;
        }
        // CRLF, a lone CR or a lone LF each end the row; the end of the text ends it too and still
        // counts a line.
        if (at_ < text.size() && text[at_] == '\r') ++at_;
        if (at_ < text.size() && text[at_] == '\n') ++at_;
        ++line_;
        break;
      }
      // Only a line giving one empty field counts as blank. A line holding just a separator gives
      // two empty fields and is a row; a line holding "" counts as blank.
      if (!(row.size() == 1 && row[0].empty())) return true;  // a blank line is no row
    }
    return false;
  }

  std::string text_;
  size_t start_ = 0, at_ = 0, line_ = 1;
  char sep_ = ',';
  std::vector<std::string> fields_;
};

// The constructor makes a full pass with collect on to learn every column, then rewinds. next()
// runs with collect off, so later passes see no new names.
class JsonLineReader : public RowReader {
 public:
  explicit JsonLineReader(std::string bytes) : text_(std::move(bytes)) {
    // The columns are every member name in the order first met.
    SourceRow row;
    while (nextObject(row, true)) {
    }
    rewind();
  }
  // line_ starts at 0 because nextObject counts each line before using it.
  void rewind() override { at_ = 0, line_ = 0; }
  bool next(SourceRow& row) override { return nextObject(row, false); }

 private:
  bool nextObject(SourceRow& row, bool collect) {
    while (at_ < text_.size()) {
      size_t end = text_.find('\n', at_);
      if (end == std::string::npos) end = text_.size();
      std::string_view text(text_.data() + at_, end - at_);
      // On the last line without a newline, at_ moves past the end, which stops the loop.
      at_ = end + 1;
      ++line_;
      // A byte-order mark is stripped only from the first line.
      if (line_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
      JsonValue v;
      try {
        v = ParseJson(text);
      } catch (const JsonError& e) {
        throw CliError("line " + std::to_string(line_) + ": not JSON: " + e.what());
      }
      if (v.kind != JsonValue::Kind::Object) throw CliError("line " + std::to_string(line_) + ": not a JSON object");
      row.line = line_;
      row.cells.assign(columns_.size(), JsonValue{});
      for (auto& m : v.members) {
        // Members whose names start with '_' (such as a dump's _recno) are never columns.
        if (!m.key.empty() && m.key[0] == '_') continue;
        size_t c = 0;
        while (c < columns_.size() && columns_[c] != m.key) ++c;
        // A name already present reuses its column, so a key repeated within one object leaves the
        // later value.
        if (c == columns_.size()) {
          if (!collect) continue;
          columns_.push_back(m.key);
          row.cells.resize(columns_.size());
        }
        row.cells[c] = std::move(m.value);
      }
      return true;
    }
    return false;
  }

  std::string text_;
  size_t at_ = 0, line_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> CsvRows(std::string bytes, int codePage) {
  return std::make_unique<CsvReader>(std::move(bytes), codePage);
}

std::unique_ptr<RowReader> JsonLineRows(std::string bytes) { return std::make_unique<JsonLineReader>(std::move(bytes)); }

// Only ASCII letters in the extension are lowered. .xlsx and .xls are opened by path; everything
// else is read whole, with .jsonl and .json read as JSON lines, and any other extension, or none,
// read as CSV in `codePage`.
std::unique_ptr<RowReader> OpenSource(const std::string& path, int codePage, const std::string& sheet) {
  std::string ext;
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos)
    for (char c : path.substr(dot)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == ".xlsx") return XlsxRows(path, sheet);
  if (ext == ".xls") return XlsRows(path, sheet);
  std::ifstream in(ravolin::PathFromUtf8(path), std::ios::binary);
  if (!in) throw CliError("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  if (ext == ".jsonl" || ext == ".json") return JsonLineRows(all.str());
  return CsvRows(all.str(), codePage);
}

}  // namespace cli
