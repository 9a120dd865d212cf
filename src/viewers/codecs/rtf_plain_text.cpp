// Plain text of a read document, and the test that tells RTF from plain text.
#include "viewers/codecs/rtf_reader.h"

namespace ravolin::rtf {

namespace {

// Joins the cell's non-empty paragraphs with single spaces and turns newlines and tabs into
// spaces, so a cell stays inside one tab-separated field of one line.
void AppendCellText(const TableCell& cell, std::string& out) {
  bool first = true;
  for (const Paragraph& p : cell.paragraphs) {
    std::string t = p.text();
    if (t.empty()) continue;
    if (!first) out.push_back(' ');
    first = false;
    for (char c : t) out.push_back(c == '\n' || c == '\t' ? ' ' : c);
  }
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Paragraph::text() const {
  // A single run is returned as is, without building a new string.
  if (runs.size() == 1) return runs.front().text;
  std::string t;
  for (const Run& r : runs) t.append(r.text);
  return t;
}

// Each paragraph block becomes one line; each table row becomes one line whose cells are separated
// by tabs.
std::string PlainText(const Document& document) {
  std::string out;
  for (const Block& b : document.blocks) {
    if (b.kind == Block::Kind::Paragraph) {
      for (const Run& r : b.paragraph.runs) out.append(r.text);
      out.push_back('\n');
      continue;
    }
    for (const TableRow& row : b.table.rows) {
      for (size_t k = 0; k < row.cells.size(); ++k) {
        if (k) out.push_back('\t');
        AppendCellText(row.cells[k], out);
      }
      out.push_back('\n');
    }
  }
  return out;
}

std::string RtfToPlainText(std::string_view rtf, int defaultCodePage) {
  ReadOptions o;
  o.defaultCodePage = defaultCodePage;
  // Plain text needs no formats, so the reader is told not to keep them.
  o.keepFormats = false;
  return PlainText(ReadRtf(rtf, o));
}

// Accepts "{\rtf" in any letter case, then optional digits, then a backslash: "{\RTF1\ansi"
// passes, while "{\rtf1 x" fails.
bool LooksLikeRtf(std::string_view text) {
  static constexpr std::string_view kHead = "{\\rtf";
  if (text.size() < kHead.size()) return false;
  for (size_t k = 0; k < kHead.size(); ++k) {
    char c = text[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kHead[k]) return false;
  }
  size_t k = kHead.size();
  while (k < text.size() && IsDigit(static_cast<unsigned char>(text[k]))) ++k;
  return k < text.size() && text[k] == '\\';
}

}  // namespace ravolin::rtf
