/*
 * Sets up the record grid as a QTableView that starts read-only, selects one cell at a time and
 * keeps each row at a fixed height without measuring contents. setEditingEnabled switches in-place
 * editing on and off, and commitEditor and cancelEditor act only on the editor that indexWidget
 * reports for the current cell.
 */
#include "app/db_grid.h"

#include <QHeaderView>

namespace ravolin::app {

DbGrid::DbGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // One cell at a time, so the handlers that follow the current cell always see one row and one
  // column.
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Read-only until setEditingEnabled(true) installs the edit triggers.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTabKeyNavigation(true);  // dgTabs
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // Large views: fixed row heights, nothing measured from the contents.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows are 18 pixels high, at least 14; the 14-pixel header width leaves a narrow indicator
  // column.
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumSectionSize(14);
  verticalHeader()->setFixedWidth(14);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);  // dgColumnResize
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionsClickable(false);
  horizontalHeader()->setSectionsClickable(false);
}

void DbGrid::setEditingEnabled(bool on) {
  editingEnabled_ = on;
  // An open editor is reverted before the triggers go, so turning editing off never writes a
  // half-typed value.
  if (!on) cancelEditor();
  setEditTriggers(on ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed)
                     : QAbstractItemView::NoEditTriggers);
}

bool DbGrid::hasOpenEditor() const { return indexWidget(currentIndex()) != nullptr; }

void DbGrid::commitEditor() {
  if (QWidget* editor = indexWidget(currentIndex())) {
    // The text reaches the model through commitData first; closeEditor alone would only close the
    // widget.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void DbGrid::cancelEditor() {
  if (QWidget* editor = indexWidget(currentIndex()))
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

}  // namespace ravolin::app
