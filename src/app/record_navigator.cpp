/*
 * Builds the navigator's ten flat tool buttons, each with a painted glyph and a tooltip, and lays
 * out whichever of them are in the visible set. The constructor creates every button once and
 * wires its click to clicked() with the button's index as its kind. setVisibleButtons stores the
 * set and resizeEvent re-runs placeButtons, so the layout is recomputed whenever the set or the
 * width changes. Buttons left out of the set are hidden, not destroyed.
 */
#include "app/record_navigator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace ravolin::app {
namespace {

// Tooltips in enum order: entry i belongs to Button i, so this array has to follow any reordering
// of the enum.
const char* const kHints[RecordNavigator::kButtonCount] = {"처음 레코드로",
                                                           "앞 레코드로",
                                                           "다음 레코드로",
                                                           "마지만 레코드로",
                                                           "새로 추가",
                                                           "삭제",
                                                           "수정",
                                                           "입력한 자료 저장하기",
                                                           "입력한 자료 취소(포기)하기",
                                                           "새로고침"};

// The navigator's glyphs, drawn rather than taken from a font so that every
// platform shows them.
QIcon Glyph(RecordNavigator::Button b) {
  // Every glyph is painted on a 14-pixel transparent square; all coordinates below are in that
  // square.
  const int s = 14;
  QPixmap pm(s, s);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 30, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // A solid triangle 5 wide and 8 tall whose flat side starts at x0, pointing right or left, with
  // its tip at mid-height (y 7).
  auto triangle = [&](double x0, bool right) {
    QPainterPath path;
    if (right) {
      path.moveTo(x0, 3);
      path.lineTo(x0 + 5, 7);
      path.lineTo(x0, 11);
    } else {
      path.moveTo(x0 + 5, 3);
      path.lineTo(x0, 7);
      path.lineTo(x0 + 5, 11);
    }
    path.closeSubpath();
    p.drawPath(path);
  };
  switch (b) {
    // A bar at x 3 to 4.6 followed by a left triangle from x 5.5; nbLast mirrors it with a right
    // triangle and a bar at x 9.4.
    case RecordNavigator::nbFirst:
      p.drawRect(QRectF(3, 3, 1.6, 8));
      triangle(5.5, false);
      break;
    case RecordNavigator::nbPrior:
      triangle(4.5, false);
      break;
    case RecordNavigator::nbNext:
      triangle(4.5, true);
      break;
    case RecordNavigator::nbLast:
      triangle(3.5, true);
      p.drawRect(QRectF(9.4, 3, 1.6, 8));
      break;
    case RecordNavigator::nbInsert:
      p.drawRect(QRectF(3, 6.2, 8, 1.6));
      p.drawRect(QRectF(6.2, 3, 1.6, 8));
      break;
    case RecordNavigator::nbDelete:
      p.drawRect(QRectF(3, 6.2, 8, 1.6));
      break;
    case RecordNavigator::nbEdit: {
      QPainterPath path;
      path.moveTo(7, 3);
      path.lineTo(11, 10);
      path.lineTo(3, 10);
      path.closeSubpath();
      p.drawPath(path);
      break;
    }
    case RecordNavigator::nbPost:
      // Post and Cancel stroke with coloured pens; the other glyphs fill with the ink brush.
      p.setPen(QPen(QColor(0, 110, 0), 1.8));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(3, 7.5), QPointF(6, 10.5), QPointF(11, 3.5)}));
      break;
    case RecordNavigator::nbCancel:
      p.setPen(QPen(QColor(160, 0, 0), 1.8));
      p.drawLine(QPointF(3.5, 3.5), QPointF(10.5, 10.5));
      p.drawLine(QPointF(10.5, 3.5), QPointF(3.5, 10.5));
      break;
    case RecordNavigator::nbRefresh:
      p.setPen(QPen(ink, 1.5));
      p.setBrush(Qt::NoBrush);
      // Qt arc angles are in sixteenths of a degree: the arc starts at the top and sweeps 270
      // degrees, and the small triangle on its top end is the arrowhead.
      p.drawArc(QRectF(3, 3, 8, 8), 90 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(6, 1), QPointF(9, 3), QPointF(6, 5)}));
      break;
  }
  return QIcon(pm);
}

}  // namespace

RecordNavigator::RecordNavigator(QWidget* parent) : QWidget(parent) {
  for (int i = 0; i < kButtonCount; ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QStringLiteral("navigatorButton%1").arg(i));
    b->setAutoRaise(true);  // flat
    b->setFocusPolicy(Qt::NoFocus);
    b->setIcon(Glyph(static_cast<Button>(i)));
    b->setToolTip(QString::fromUtf8(kHints[i]));
    // The lambda captures i by value, so each button reports its own kind rather than the loop's
    // last value.
    connect(b, &QToolButton::clicked, this, [this, i] { emit clicked(static_cast<Button>(i)); });
    buttons_[i] = b;
  }
  // The default set shows six of the ten buttons; editing buttons appear only when a caller widens
  // the set.
  setVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbRefresh});
}

void RecordNavigator::setVisibleButtons(const std::set<Button>& buttons) {
  visible_ = buttons;
  placeButtons();
}

void RecordNavigator::resizeEvent(QResizeEvent*) { placeButtons(); }

// The visible buttons share the navigator's width equally, as the record
// navigator does; the remainder goes to the first buttons.
void RecordNavigator::placeButtons() {
  // When the set is empty every button takes the hide branch, so the division by n below is never
  // reached.
  const int n = static_cast<int>(visible_.size());
  int x = 0;
  int k = 0;
  for (int i = 0; i < kButtonCount; ++i) {
    QToolButton* b = buttons_[i];
    if (!visible_.count(static_cast<Button>(i))) {
      b->hide();
      continue;
    }
    // Example: width 100 and n 6 give 100 / 6 = 16 with remainder 4, so the first four visible
    // buttons are 17 wide and the last two 16, filling exactly 100.
    const int w = width() / n + (k < width() % n ? 1 : 0);
    b->setGeometry(x, 0, w, height());
    b->show();
    x += w;
    ++k;
  }
}

}  // namespace ravolin::app
