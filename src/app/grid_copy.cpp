/*
 * Builds the clipboard text for a block of cells: a tab-separated title line of field names, then
 * one line per row of the model's copy text, each ending in CRLF, with AppendValue quoting the
 * values that need it.
 */
#include "app/grid_copy.h"

#include "app/table_model.h"

namespace ravolin::app {
namespace {

void AppendValue(QString& out, const QString& value) {
  const bool quote = value.contains(QLatin1Char('\t')) || value.contains(QLatin1Char('\n')) ||
                     value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('"'));
  if (!quote) {
    out += value;
    return;
  }
  out += QLatin1Char('"');
  for (QChar c : value) {
    // Inner quotes are doubled: a"b becomes "a""b".
    if (c == QLatin1Char('"')) out += QLatin1Char('"');
    out += c;
  }
  out += QLatin1Char('"');
}

}  // namespace

QString CopiedCells(const TableModel& model, int top, int bottom, int left, int right) {
  QString out;
  // With left past right each line is only its CRLF; with top past bottom only the title line is
  // written.
  for (int column = left; column <= right; ++column) {
    if (column > left) out += QLatin1Char('\t');
    AppendValue(out, model.fieldName(column));
  }
  out += QStringLiteral("\r\n");
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      if (column > left) out += QLatin1Char('\t');
      AppendValue(out, model.copyText(row, column));
    }
    out += QStringLiteral("\r\n");
  }
  return out;
}

}  // namespace ravolin::app
