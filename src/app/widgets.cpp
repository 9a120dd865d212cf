/*
 * Implements the main window's small hand-drawn widgets and two text-fitting helpers. SplitterBar
 * keeps its only drag state in pressY_: a left press records it along with the target's height,
 * release resets it to -1, and moves are ignored while it is negative. LogoAnimator advances a
 * 40-frame cycle on an 80 ms timer and repaints at each step. CrossIcon paints two antialiased
 * diagonals on a transparent pixmap. LineRoom and ElidePathLines together cut path lines so that a
 * label never wraps them.
 */
#include "app/widgets.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

#include "ui/screen_font.h"

namespace ravolin::app {

SplitterBar::SplitterBar(QWidget* target, Target where, QWidget* parent)
    : QWidget(parent), target_(target), where_(where) {
  setCursor(Qt::SizeVerCursor);
  setFixedHeight(5);
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressY_ = event->globalPosition().toPoint().y();
  startHeight_ = target_->height();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (pressY_ < 0) return;
  const int dy = event->globalPosition().toPoint().y() - pressY_;
  // With the target below the bar, dragging up grows it: a press at y 300 and a move to 280 give
  // dy -20, so grow is +20.
  const int grow = where_ == Target::Below ? -dy : dy;
  // Keep both sides usable: the target never vanishes, and never takes the
  // whole parent.
  const int limit = maxTargetHeight  ? maxTargetHeight()
                    : parentWidget() ? parentWidget()->height() - 60
                                     : 4000;
  // The height never drops under 20, and the max with 20 keeps the clamp's upper bound from
  // falling below its lower bound when the limit is small.
  target_->setFixedHeight(std::clamp(startHeight_ + grow, 20, std::max(20, limit)));
  emit dragged();
}

void SplitterBar::mouseReleaseEvent(QMouseEvent*) { pressY_ = -1; }

LogoAnimator::LogoAnimator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  setCursor(Qt::PointingHandCursor);
  connect(timer_, &QTimer::timeout, this, [this] {
    // 40 frames of 80 ms each make a 3.2 s cycle.
    frame_ = (frame_ + 1) % 40;
    update();
  });
  timer_->start(80);
}

void LogoAnimator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect().adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient bg(r.topLeft(), r.bottomLeft());
  bg.setColorAt(0, QColor(40, 84, 160));
  bg.setColorAt(1, QColor(18, 44, 104));
  p.setPen(QColor(10, 30, 80));
  p.setBrush(bg);
  p.drawRoundedRect(r, 4, 4);
  // A light band sweeps from left to right, then rests for a while.
  const double x = (frame_ / 24.0) * (width() + 60) - 30;
  // Frames 0 to 23 move the band's centre from -30 to just short of width + 30; frames 24 to 39
  // draw no band, which is the rest.
  if (frame_ < 24) {
    QLinearGradient shine(x - 25, 0, x + 25, 0);
    shine.setColorAt(0, QColor(255, 255, 255, 0));
    shine.setColorAt(0.5, QColor(255, 255, 255, 90));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawRoundedRect(r, 4, 4);
  }
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(13);
  p.setFont(f);
  p.setPen(QColor(255, 214, 64));
  p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Ravolin"));
}

void LogoAnimator::mouseReleaseEvent(QMouseEvent* event) {
  // A click counts only when the release lands inside the widget, so pressing and dragging off it
  // emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

QIcon CrossIcon(int size, const QColor& color) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 1.6));
  // Each arm is inset 28% of the size from the edges: for size 16, m is 4.48 and the lines run
  // from 4.48 to 11.52.
  const double m = size * 0.28;
  p.drawLine(QPointF(m, m), QPointF(size - m, size - m));
  p.drawLine(QPointF(size - m, m), QPointF(m, size - m));
  return QIcon(pm);
}

QFont WindowFont() { return ui::GulimCheFont(12); }

int LineRoom(const QLabel& label) {
  // The text layout measures in fractions of a pixel where the metrics round:
  // a few pixels of slack keep a line that was cut to fit from wrapping.
  constexpr int kSlack = 4;
  // This is the content width minus the margin on both sides, the indent and the slack, and it is
  // never negative.
  return std::max(0, label.contentsRect().width() - 2 * label.margin() - label.indent() - kSlack);
}

QString ElidePathLines(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const bool path = line.contains(QLatin1Char('/')) || line.contains(QLatin1Char('\\'));
    if (path && metrics.horizontalAdvance(line) > width)
      line = metrics.elidedText(line, Qt::ElideMiddle, width);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace ravolin::app
