// Small widgets of the main window that stand in for platform components:
// the bottom-aligned splitter bar, the animated logo, the cross glyph.
#pragma once

#include <QIcon>
#include <QWidget>

class QTimer;

namespace ravolin::app {

// A bar a few pixels high that resizes `target` when dragged. The target sits
// below the bar (bottom-aligned pane: dragging up makes it taller) or above it
// (top-aligned section: dragging down makes it taller).
class SplitterBar : public QWidget {
  Q_OBJECT
 public:
  enum class Target { Below, Above };
  SplitterBar(QWidget* target, Target where, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* target_;
  Target where_;
  int pressY_ = -1;
  int startHeight_ = 0;
};

// The animated logo: the program's name with a light sweeping across it. A
// click emits clicked().
class LogoAnimator : public QWidget {
  Q_OBJECT
 public:
  explicit LogoAnimator(QWidget* parent = nullptr);
  int frame() const { return frame_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QTimer* timer_;
  int frame_ = 0;
};

// The cross the symbol font draws for the letter "r", as an icon of `size`.
QIcon CrossIcon(int size, const QColor& color);

// The window font ("굴림체", 12 pixels), with Korean fonts that stand in for it.
QFont WindowFont();

}  // namespace ravolin::app
