/*
 * Draws one picture in a plain widget. Every setter and SetPicture lead to HandlePictureChange,
 * which applies AutoSize, rebuilds drawn_ (the keyed-out copy when Transparent) and sets the
 * opaque-paint attribute. paintEvent then draws drawn_ into PictureRect and adds the outline.
 * PictureRect is worked out from the natural size, not from the decoded pixels. drawing_ marks a
 * paint in progress, so HandlePictureChange does not queue an update from inside one.
 */
#include "viewers/picture_view.h"

#include <QPainter>
#include <QPen>

#include "viewers/codecs/picture_format.h"

namespace ravolin::viewers {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  resize(105, 105);
  // No background of its own: where no picture is drawn the parent shows.
  setAutoFillBackground(false);
  HandlePictureChange();
}

void PictureView::SetPicture(const QImage& image, QSize naturalSize) {
  image_ = image;
  // The natural size drives the layout: an image decoded at 400 x 300 with naturalSize 1600 x 1200
  // measures 1600 x 1200, and it is scaled up into that rectangle when painted.
  natural_ = naturalSize.isEmpty() ? image.size() : naturalSize;
  HandlePictureChange();
}

void PictureView::ClearPicture() { SetPicture(QImage()); }

void PictureView::SetAutoSize(bool on) {
  autoSize_ = on;
  HandlePictureChange();
}

void PictureView::SetStretch(bool on) {
  if (stretch_ == on) return;
  stretch_ = on;
  HandlePictureChange();
}

void PictureView::SetCenter(bool on) {
  if (center_ == on) return;
  center_ = on;
  HandlePictureChange();
}

void PictureView::SetOutline(bool on) {
  if (outline_ == on) return;
  outline_ = on;
  HandlePictureChange();
}

void PictureView::SetTransparent(bool on) {
  if (transparent_ == on) return;
  transparent_ = on;
  HandlePictureChange();
}

QRect PictureView::PictureRect() const {
  const QSize p = PictureSize();
  const PictureBounds b =
      viewers::PictureRect(width(), height(), p.width(), p.height(), stretch_, center_);
  return QRect(b.left, b.top, b.width, b.height);
}

void PictureView::HandlePictureChange() {
  const QSize p = PictureSize();
  // A cleared picture measures 0 x 0, so AutoSize keeps the last geometry instead of shrinking the
  // control to nothing.
  if (autoSize_ && p.width() > 0 && p.height() > 0) setGeometry(x(), y(), p.width(), p.height());
  bool opaque = false;
  if (HasGraphic()) {
    // A transparent bitmap keys out the colour of its bottom-left pixel, the
    // usual rule for bitmaps without an alpha channel.
    drawn_ = image_;
    if (transparent_ && !image_.hasAlphaChannel()) {
      const QRgb key = image_.pixel(0, image_.height() - 1);
      drawn_ = image_.convertToFormat(QImage::Format_ARGB32);
      drawn_.setAlphaChannel(image_.createMaskFromColor(key, Qt::MaskOutColor)
                                 .convertToFormat(QImage::Format_Grayscale8));
    }
    const bool seeThrough = transparent_ || image_.hasAlphaChannel();
    // The control is opaque only when it paints every one of its pixels: either stretched, or with
    // a natural size that covers the widget. A 105 x 105 control with a 200 x 150 picture is
    // opaque; with a 100 x 150 picture it is not, and the parent shows beside it.
    opaque = !seeThrough && (stretch_ || (p.width() >= width() && p.height() >= height()));
    if (RequestPalette() && drawing_) repaint();
  } else {
    drawn_ = QImage();
  }
  setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  if (!drawing_) update();
}

void PictureView::PictureProgress(QObject* sender, ProgressStage stage, int percentDone,
                                  bool redrawNow, const QRect& rect, const QString& message) {
  if (incrementalDisplay_ && redrawNow) {
    RequestPalette();  // never asks on this platform
    repaint();
  }
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

void PictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Saving and restoring the flag keeps it right if a paint happens while another paint is under
  // way.
  const bool wasDrawing = drawing_;
  drawing_ = true;
  if (!drawn_.isNull()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(PictureRect(), drawn_);
  }
  drawing_ = wasDrawing;
  if (outline_) {
    // A 3-pixel pen centred on the edge of (0, 0, W, H): the inner half shows.
    QPen pen(QColor(255, 0, 255));
    pen.setWidth(3);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, width(), height()));
  }
}

}  // namespace ravolin::viewers
