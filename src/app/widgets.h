// Small widgets of the main window that stand in for platform components:
// the bottom-aligned splitter bar, the animated logo, the cross glyph.
#pragma once

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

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

  // The tallest the target may be made by a drag (by default all of the
  // parent but 60 pixels), asked at each move.
  std::function<int()> maxTargetHeight;

 signals:
  // The user dragged the bar: the target's height is the one they chose.
  void dragged();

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

// The window font: 굴림체 at 12 pixels (see ui::GulimCheFont).
QFont WindowFont();

// `text` line by line (lines end at LF), each line that holds a path (a '/'
// or '\\') and is wider than `width` cut in its middle with "…", so that the
// start of the path and the file name stay readable and the line never wraps
// at the separators. Other lines are left to the label's word wrap.
QString ElidePathLines(const QString& text, const QFontMetrics& metrics, int width);
// The width a line of `label`'s text may take without wrapping.
int LineRoom(const QLabel& label);

}  // namespace ravolin::app
