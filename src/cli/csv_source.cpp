// CSV and JSON lines into rows (import_source.h).
#include <fstream>
#include <sstream>
#include <string_view>

#include "cli/commands.h"
#include "cli/import_source.h"
#include "common/codepage.h"

namespace cli {

namespace {

char SniffSeparator(std::string_view text) {
  size_t counts[3] = {0, 0, 0};
  const char seps[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    if (quoted) continue;
    for (int i = 0; i < 3; ++i) counts[i] += c == seps[i];
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (counts[i] > counts[best]) best = i;
  return seps[best];
}

JsonValue Cell(std::string text) {
  JsonValue v;
  if (text.empty()) return v;
  v.kind = JsonValue::Kind::String;
  v.text = std::move(text);
  return v;
}

}  // namespace

SourceTable ReadCsv(const std::string& bytes, int codePage) {
  std::string utf8;
  std::string_view text = bytes;
  if (codePage == 0 || codePage == ravolin::kUtf8CodePage) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  } else {
    utf8 = ravolin::ToUtf8(bytes, codePage);
    text = utf8;
  }
  const char sep = SniffSeparator(text);
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> lines;
  size_t line = 1, i = 0;
  while (i < text.size()) {
    std::vector<std::string> row;
    const size_t start = line;
    std::string field;
    bool endOfRow = false;
    while (!endOfRow) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        const size_t opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) throw CliError("line " + std::to_string(opened) + ": a quoted field never closes");
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        // Anything between the closing quote and the separator is kept as
        // text, as spreadsheet programs do.
        while (i < text.size() && text[i] != sep && text[i] != '\n' && text[i] != '\r') field += text[i++];
      } else {
        while (i < text.size() && text[i] != sep && text[i] != '\n' && text[i] != '\r') field += text[i++];
      }
      row.push_back(field);
      if (i < text.size() && text[i] == sep) {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      endOfRow = true;
    }
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    rows.push_back(std::move(row));
    lines.push_back(start);
  }
  SourceTable out;
  if (rows.empty()) return out;
  out.columns = rows[0];
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() > out.columns.size())
      throw CliError("line " + std::to_string(lines[r]) + ": " + std::to_string(rows[r].size()) + " fields, but the first line names " +
                     std::to_string(out.columns.size()) + " columns");
    SourceRow row;
    row.line = lines[r];
    for (auto& cell : rows[r]) row.cells.push_back(Cell(std::move(cell)));
    row.cells.resize(out.columns.size());
    out.rows.push_back(std::move(row));
  }
  return out;
}

SourceTable ReadJsonLines(const std::string& bytes) {
  SourceTable out;
  size_t line = 0;
  std::vector<std::vector<std::pair<size_t, JsonValue>>> rows;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view text(bytes.data() + at, end - at);
    at = end + 1;
    ++line;
    if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
    JsonValue v;
    try {
      v = ParseJson(text);
    } catch (const JsonError& e) {
      throw CliError("line " + std::to_string(line) + ": not JSON: " + e.what());
    }
    if (v.kind != JsonValue::Kind::Object) throw CliError("line " + std::to_string(line) + ": not a JSON object");
    SourceRow row;
    row.line = line;
    for (auto& m : v.members) {
      if (!m.key.empty() && m.key[0] == '_') continue;
      size_t c = 0;
      while (c < out.columns.size() && out.columns[c] != m.key) ++c;
      if (c == out.columns.size()) out.columns.push_back(m.key);
      if (row.cells.size() <= c) row.cells.resize(c + 1);
      row.cells[c] = m.value;
    }
    out.rows.push_back(std::move(row));
  }
  for (auto& row : out.rows) row.cells.resize(out.columns.size());
  return out;
}

SourceTable ReadSource(const std::string& path, int codePage, const std::string& sheet) {
  std::string ext;
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos)
    for (char c : path.substr(dot)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == ".xlsx") return ReadXlsx(path, sheet);
  if (ext == ".xls")
    throw CliError(path + ": .xls workbooks are not read; save the sheet as .xlsx or .csv first");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  if (ext == ".jsonl" || ext == ".json") return ReadJsonLines(all.str());
  return ReadCsv(all.str(), codePage);
}

}  // namespace cli
