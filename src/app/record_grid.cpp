#include "app/record_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace ravolin::app {
namespace {

// Paints the indicator strip: one fixed cell per visible row, the current
// row's cell carrying the model's vertical header text ("▶" or "I").
class IndicatorStrip : public QWidget {
 public:
  explicit IndicatorStrip(RecordGrid* grid) : grid_(grid) {
    setFixedWidth(RecordGrid::kIndicatorWidth);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(239, 239, 239));
    p.setPen(QColor(160, 160, 160));
    p.drawLine(width() - 1, 0, width() - 1, height());
    // The strip's top is the grid's top: rows start below the column titles.
    const QRect vg = grid_->viewport()->geometry();
    p.drawLine(0, vg.top() - 1, width() - 1, vg.top() - 1);
    p.setClipRect(0, vg.top(), width(), vg.height());
    QAbstractItemModel* m = grid_->model();
    if (!m || m->rowCount() == 0) return;
    const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
    int row = grid_->rowAt(0);
    if (row < 0) return;
    for (int y = vg.top() + grid_->rowViewportPosition(row); y < vg.bottom() && row < m->rowCount();
         y += rowHeight, ++row) {
      p.setPen(QColor(160, 160, 160));
      p.drawLine(0, y + rowHeight - 1, width() - 1, y + rowHeight - 1);
      const QString mark = m->headerData(row, Qt::Vertical).toString();
      if (mark.isEmpty()) continue;
      const QRectF cell(0, y, width() - 1, rowHeight - 1);
      p.setRenderHint(QPainter::Antialiasing);
      if (mark == QLatin1String("I")) {
        p.setPen(QPen(Qt::black, 1.2));
        const double x = cell.center().x();
        p.drawLine(QPointF(x, cell.top() + 4), QPointF(x, cell.bottom() - 4));
        p.drawLine(QPointF(x - 2, cell.top() + 4), QPointF(x + 2, cell.top() + 4));
        p.drawLine(QPointF(x - 2, cell.bottom() - 4), QPointF(x + 2, cell.bottom() - 4));
      } else {
        QPainterPath tri;
        const double cy = cell.center().y();
        tri.moveTo(3, cy - 4);
        tri.lineTo(8, cy);
        tri.lineTo(3, cy + 4);
        tri.closeSubpath();
        p.fillPath(tri, Qt::black);
      }
      p.setRenderHint(QPainter::Antialiasing, false);
    }
  }

 private:
  RecordGrid* grid_;
};

}  // namespace

RecordGrid::RecordGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // A block of cells can be selected (with Shift or the mouse) for copying.
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(true);  // Tab moves to the next cell
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // Large views: fixed row heights, nothing measured from the contents.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumSectionSize(14);
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);  // columns resize
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A click on a column title sorts (the window's handler); it must not
  // select the column, which would also move the current record.
  disconnect(horizontalHeader(), SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
  disconnect(horizontalHeader(), SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
  horizontalHeader()->setSectionsClickable(false);
  indicator_ = new IndicatorStrip(this);

  // The scroll bar's own actions (drag, arrows, page clicks) scroll the rows
  // under the current record; once the rows have moved, the current record
  // follows them into view. Qt connects the bar to the view first, so the
  // rows have been scrolled when this runs.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int) {
    userScrolled_ = verticalScrollBar()->sliderPosition() != verticalScrollBar()->value();
  });
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] {
    if (!userScrolled_) return;
    userScrolled_ = false;
    keepCurrentVisible();
  });
}

// The strip lives beside the grid (a sibling in the window's layout) but
// belongs with it.
RecordGrid::~RecordGrid() { delete indicator_; }

void RecordGrid::setModel(QAbstractItemModel* model) {
  QTableView::setModel(model);
  if (!model) return;
  auto repaint = [this] { indicator_->update(); };
  connect(model, &QAbstractItemModel::headerDataChanged, indicator_, repaint);
  connect(model, &QAbstractItemModel::modelReset, indicator_, repaint);
  connect(model, &QAbstractItemModel::layoutChanged, indicator_, repaint);
}

void RecordGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  if (dy != 0) {
    alignTopRow();
    indicator_->update();
  }
}

void RecordGrid::updateGeometries() {
  QTableView::updateGeometries();
  if (!model()) return;
  // The last scroll position shows the last rows that fit whole, from the top.
  const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
  const int whole = std::max(1, viewport()->height() / rowHeight);
  const int last = std::max(0, model()->rowCount() - whole);
  QScrollBar* bar = verticalScrollBar();
  if (bar->maximum() != last) bar->setMaximum(last);
  alignTopRow();
}

void RecordGrid::alignTopRow() {
  if (!model() || model()->rowCount() == 0) return;
  const int row = std::clamp(verticalScrollBar()->value(), 0, model()->rowCount() - 1);
  const int offset = verticalHeader()->sectionPosition(row);
  if (verticalHeader()->offset() == offset) return;
  verticalHeader()->setOffset(offset);
  viewport()->update();
  indicator_->update();
}

void RecordGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier) {
    event->accept();
    emit deleteRequested();
    return;
  }
  // Delete on a cell that is not being edited deletes the record (the
  // window asks first); inside a cell editor it deletes a character.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier &&
      state() != QAbstractItemView::EditingState) {
    event->accept();
    emit deleteOneRequested();
    return;
  }
  // Ctrl+Home and Ctrl+End go to the first and the last record and keep the
  // column (Qt's table would also go to the first or last column).
  if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) &&
      event->modifiers() == Qt::ControlModifier && model() && model()->rowCount() > 0) {
    event->accept();
    if (event->key() == Qt::Key_End && model()->canFetchMore({}))
      emit lastRowRequested();
    else
      moveCurrentToRow(event->key() == Qt::Key_Home ? 0 : model()->rowCount() - 1);
    return;
  }
  QTableView::keyPressEvent(event);
}

void RecordGrid::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  const bool vertical = angle.y() != 0 && std::abs(angle.y()) >= std::abs(angle.x()) &&
                        !(event->modifiers() & Qt::AltModifier);
  if (!vertical || !model() || model()->rowCount() == 0 || !currentIndex().isValid()) {
    QTableView::wheelEvent(event);
    return;
  }
  event->accept();
  // Whole notches of 120 eighths of a degree; fine-grained wheels add up.
  wheelRemainder_ += angle.y();
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ %= 120;
  if (notches == 0) return;
  const int rows = -notches * QApplication::wheelScrollLines();
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + rows);  // one step of the bar is one row
  const int last = model()->rowCount() - 1;
  int target = std::clamp(currentIndex().row() + rows, 0, last);
  // At either end of the view the rows stop while the record goes on, to
  // the first or last row; and it never lands outside the rows shown.
  const auto [first, lastShown] = visibleRows();
  if (first >= 0) target = std::clamp(target, first, std::max(first, lastShown));
  moveCurrentToRow(target);
}

void RecordGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

std::pair<int, int> RecordGrid::visibleRows() const {
  if (!model() || model()->rowCount() == 0) return {-1, -1};
  const int height = viewport()->height();
  const int first = rowAt(0);
  if (first < 0) return {-1, -1};
  int last = rowAt(height - 1);
  if (last < 0) last = model()->rowCount() - 1;
  if (last > first && rowViewportPosition(last) + rowHeight(last) > height) --last;
  return {first, last};
}

void RecordGrid::keepCurrentVisible() {
  if (!currentIndex().isValid()) return;
  const auto [first, last] = visibleRows();
  if (first < 0) return;
  const int row = currentIndex().row();
  if (row < first) moveCurrentToRow(first);
  else if (row > last) moveCurrentToRow(last);
}

void RecordGrid::moveCurrentToRow(int row) {
  const int column = currentIndex().isValid() ? currentIndex().column() : 0;
  const QModelIndex target = model()->index(row, column);
  if (target.isValid() && target != currentIndex()) setCurrentIndex(target);
}

void RecordGrid::setEditingEnabled(bool on) {
  editingEnabled_ = on;
  if (!on) cancelEditor();
  setEditTriggers(on ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed)
                     : QAbstractItemView::NoEditTriggers);
}

bool RecordGrid::hasOpenEditor() const { return indexWidget(currentIndex()) != nullptr; }

void RecordGrid::commitEditor() {
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void RecordGrid::cancelEditor() {
  if (QWidget* editor = indexWidget(currentIndex()))
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

}  // namespace ravolin::app
