// The text Ctrl+C puts on the clipboard from a block of the grid's cells:
// tab-separated, a title row first, one line per row, so that it pastes into
// a spreadsheet as columns.
#pragma once

#include <QString>

namespace ravolin::app {

class TableModel;

// The most rows one copy takes (the text is built in memory at once).
inline constexpr int kMostCopiedRows = 100000;

// Rows `top`..`bottom` and columns `left`..`right` (inclusive) of `model`.
// A value holding a tab, a line break or a double quote is quoted as
// spreadsheets quote it ("..." with inner quotes doubled); lines end in CRLF.
QString CopiedCells(const TableModel& model, int top, int bottom, int left, int right);

}  // namespace ravolin::app
