/*
 * Builds a QTextDocument from the RTF reader's model, with one QTextCursor moving forward through
 * it. FillTextDocument walks the model's blocks in order. It hands paragraphs to InsertParagraph
 * and tables to InsertTable, which fills each cell through InsertParagraphs. BlockFormat and
 * CharFormat translate paragraph and run attributes, looking fonts and colours up in the model's
 * tables.
 */
#include "viewers/rtf_document.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>
#include <algorithm>

namespace ravolin::viewers {

namespace {

// 1440 twips to the inch, 96 pixels to the inch.
double TwipsToPixels(int twips) { return twips / 15.0; }

// Lengths convert at 15 twips per pixel, so a 720-twip indent becomes a 48-pixel margin. Margins
// are clamped at zero, but the first-line indent may stay negative, as for a hanging indent.
QTextBlockFormat BlockFormat(const rtf::ParagraphFormat& p) {
  QTextBlockFormat f;
  switch (p.alignment) {
    case rtf::Alignment::Left: f.setAlignment(Qt::AlignLeft); break;
    case rtf::Alignment::Center: f.setAlignment(Qt::AlignHCenter); break;
    case rtf::Alignment::Right: f.setAlignment(Qt::AlignRight); break;
    case rtf::Alignment::Justify: f.setAlignment(Qt::AlignJustify); break;
  }
  f.setLeftMargin(std::max(0.0, TwipsToPixels(p.leftIndent)));
  f.setRightMargin(std::max(0.0, TwipsToPixels(p.rightIndent)));
  f.setTextIndent(TwipsToPixels(p.firstIndent));
  f.setTopMargin(std::max(0.0, TwipsToPixels(p.spaceBefore)));
  f.setBottomMargin(std::max(0.0, TwipsToPixels(p.spaceAfter)));
  return f;
}

QTextCharFormat CharFormat(const rtf::CharFormat& c, const rtf::Document& model) {
  QTextCharFormat f;
  f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(c.italic);
  f.setFontUnderline(c.underline);
  f.setFontStrikeOut(c.strike);
  // Sizes are in half points, so 24 gives 12 pt; a size of 0 or less is raised to 1, which gives
  // 0.5 pt.
  f.setFontPointSize(std::max(1, c.fontSizeHalfPoints) / 2.0);
  if (c.font >= 0 && static_cast<size_t>(c.font) < model.fonts.size()) {
    const std::string& name = model.fonts[static_cast<size_t>(c.font)].name;
    if (!name.empty()) f.setFontFamilies({QString::fromUtf8(name)});
  }
  auto colorAt = [&](int index, QColor* out) {
    // Index 0, out-of-range indices and automatic entries leave the default colour, so only
    // explicit table entries from 1 up set a colour.
    if (index <= 0 || static_cast<size_t>(index) >= model.colors.size()) return false;
    const rtf::Color& k = model.colors[static_cast<size_t>(index)];
    if (k.isAuto) return false;
    *out = QColor(k.r, k.g, k.b);
    return true;
  };
  QColor color;
  if (colorAt(c.color, &color)) f.setForeground(color);
  if (colorAt(c.highlight, &color)) f.setBackground(color);
  return f;
}

// Fills the block the cursor stands in (an empty block) with `p`.
void InsertParagraph(QTextCursor& cursor, const rtf::Paragraph& p, const rtf::Document& model) {
  cursor.setBlockFormat(BlockFormat(p.format));
  for (const rtf::Run& run : p.runs) {
    QString text = QString::fromUtf8(run.text);
    // A line break inside a run becomes U+2028, so it breaks the line without starting a new block
    // and the paragraph keeps one format.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    cursor.insertText(text, CharFormat(run.format, model));
  }
}

void InsertParagraphs(QTextCursor& cursor, const std::vector<rtf::Paragraph>& paragraphs,
                      const rtf::Document& model) {
  for (size_t k = 0; k < paragraphs.size(); ++k) {
    // Each table cell starts with one empty block, so the first paragraph goes into it and only
    // later paragraphs need a new block; a cell with no paragraphs stays empty.
    if (k) cursor.insertBlock();
    InsertParagraph(cursor, paragraphs[k], model);
  }
}

void InsertTable(QTextCursor& cursor, const rtf::Table& table, const rtf::Document& model) {
  int columns = 1;
  for (const rtf::TableRow& row : table.rows)
    columns = std::max(columns, static_cast<int>(row.cells.size()));
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setCellPadding(2);
  format.setCellSpacing(0);
  // front() relies on FillTextDocument skipping tables that have no rows. Widths are set only when
  // the first row's right edges match the column count. Each column is the gap between edges, at
  // least 8 pixels, so edges 1440 and 2880 give two 96-pixel columns.
  const std::vector<int>& edges = table.rows.front().cellRightEdges;
  if (static_cast<int>(edges.size()) == columns) {
    QList<QTextLength> widths;
    int left = 0;
    for (int edge : edges) {
      widths.append(QTextLength(QTextLength::FixedLength, std::max(8.0, TwipsToPixels(edge - left))));
      left = edge;
    }
    format.setColumnWidthConstraints(widths);
  }
  QTextTable* t = cursor.insertTable(static_cast<int>(table.rows.size()), columns, format);
  // Rows with fewer cells than the widest row leave their last cells empty.
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const rtf::TableRow& row = table.rows[r];
    for (size_t c = 0; c < row.cells.size(); ++c) {
      QTextCursor cell = t->cellAt(static_cast<int>(r), static_cast<int>(c)).firstCursorPosition();
      InsertParagraphs(cell, row.cells[c].paragraphs, model);
    }
  }
}

}  // namespace

void FillTextDocument(const rtf::Document& model, QTextDocument& document) {
  document.clear();
  QTextCursor cursor(&document);
  // The document starts with one empty block, and a table inserted at the
  // end is followed by one: those take the next paragraph.
  bool blockFree = true;
  for (const rtf::Block& block : model.blocks) {
    if (block.kind == rtf::Block::Kind::Table) {
      if (block.table.rows.empty()) continue;
      if (!blockFree) cursor.insertBlock();
      InsertTable(cursor, block.table, model);
      // After insertTable the cursor stands inside the table; moving to the end takes it out, so
      // the next block lands after the table.
      cursor.movePosition(QTextCursor::End);
      blockFree = true;
      continue;
    }
    if (!blockFree) cursor.insertBlock();
    InsertParagraph(cursor, block.paragraph, model);
    blockFree = false;
  }
}

}  // namespace ravolin::viewers
