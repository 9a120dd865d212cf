// Reads a written spreadsheet back through an independent reader (xlrd for
// .xls, openpyxl for .xlsx, olefile for a bare compound file) by running
// tests/export/check_xls.py under Debian's /usr/bin/python3.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace excel_test {

inline const char* kPython = "/usr/bin/python3";

struct ReadCell {
  std::string type;   // text, number, bool, date
  std::string value;  // text decoded to UTF-8; numbers as Python's repr
  std::string font;
  int heightTwips = 0;
  int charset = 0;
  double number() const { return std::strtod(value.c_str(), nullptr); }
};

struct ReadBook {
  bool ok = false;          // the reader ran and printed something
  std::string output;       // everything it printed (for failure messages)
  std::vector<std::string> sheets;
  int rows = 0, cols = 0;   // of the last sheet
  std::map<std::pair<int, int>, ReadCell> cells;
  std::vector<std::string> warnings;
  std::vector<std::string> streams;  // compound-file mode: "name<TAB>size<TAB>match"

  const ReadCell* at(int row, int col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
};

inline bool IndependentReaderAvailable(const char* module) {
  std::string cmd = std::string(kPython) + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The judge of a file-format test must be there: a missing reader fails the
// test (scripts/install-deps.sh installs every one) instead of letting it
// pass without having read anything back.
inline ::testing::AssertionResult ReaderInstalled(const char* module) {
  if (IndependentReaderAvailable(module)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "python3-" << module << " is missing (scripts/install-deps.sh installs it)";
}

// Decodes a JSON string literal (as Python's json.dumps writes it) to UTF-8.
inline std::string DecodeJsonString(const std::string& s) {
  if (s.size() < 2 || s.front() != '"') return s;
  std::string out;
  auto putCodePoint = [&](unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned cp = std::stoul(s.substr(i + 1, 4), nullptr, 16);
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i + 1, 2, "\\u") == 0) {
          unsigned lo = std::stoul(s.substr(i + 3, 4), nullptr, 16);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
        putCodePoint(cp);
        break;
      }
      default: out += e;
    }
  }
  return out;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : line) {
    if (c == '\t') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

// `rowsLimit` < 0: every row; else the first rowsLimit rows and the last.
inline ReadBook ReadBack(const std::string& path, int rowsLimit = -1,
                         const std::string& extraArg = "") {
  ReadBook book;
  std::string cmd = std::string(kPython) + " " RAVOLIN_SOURCE_DIR "/tests/export/check_xls.py '" +
                    path + "'";
  if (rowsLimit >= 0) cmd += " --rows " + std::to_string(rowsLimit);
  if (!extraArg.empty()) cmd += " '" + extraArg + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return book;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) book.output.append(buf, n);
  int rc = pclose(p);
  book.ok = rc == 0;
  std::istringstream in(book.output);
  std::string line;
  while (std::getline(in, line)) {
    auto f = SplitTabs(line);
    if (f[0] == "sheet" && f.size() >= 2) {
      book.sheets.push_back(f[1]);
    } else if (f[0] == "size" && f.size() >= 3) {
      book.rows = std::stoi(f[1]);
      book.cols = std::stoi(f[2]);
    } else if (f[0] == "cell" && f.size() >= 8) {
      ReadCell c;
      c.type = f[3];
      c.value = c.type == "text" ? DecodeJsonString(f[4]) : f[4];
      c.font = f[5];
      c.heightTwips = std::atoi(f[6].c_str());
      c.charset = f[7] == "None" ? 0 : std::atoi(f[7].c_str());
      book.cells[{std::stoi(f[1]), std::stoi(f[2])}] = c;
    } else if (f[0] == "warn") {
      book.warnings.push_back(line);
    } else if (f[0] == "stream") {
      book.streams.push_back(line.substr(7));
    } else {
      book.ok = false;  // a traceback or anything unexpected
    }
  }
  return book;
}

}  // namespace excel_test
