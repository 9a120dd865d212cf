// PictureView: the program's picture control. A light widget that draws one
// picture from its own container: scaled over its whole rectangle
// (Stretch), centred at natural size (Center), or at natural size from the
// top-left corner; it can size itself to the picture (AutoSize), key out the
// picture's background colour (Transparent) and draw a 3-pixel magenta frame
// (Outline). It has no mouse handling of its own.
//
// The container keeps the picture's natural size apart from its pixels: a
// JPEG decoded at a reduced DCT scale still measures as the photo it is, so
// PictureRect, AutoSize and the opaque rule work on the natural size and the
// pixels are scaled into PictureRect when painted.
//
// Palettes do not exist on this platform: GetPalette gives 0 and
// RequestPalette never asks for one.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

namespace ravolin::viewers {

class PictureView : public QWidget {
  Q_OBJECT

 public:
  enum class ProgressStage { Starting, Running, Ending };
  using ProgressHandler = std::function<void(QObject* sender, ProgressStage stage, int percentDone,
                                             bool redrawNow, const QRect& rect,
                                             const QString& message)>;

  explicit PictureView(QWidget* parent = nullptr);  // 105 x 105

  // Copies `image` into the control's container; `naturalSize` is the size the
  // picture measures (empty: the image's own size). A null image clears.
  void SetPicture(const QImage& image, QSize naturalSize = {});
  void ClearPicture();
  const QImage& Picture() const { return image_; }
  bool HasGraphic() const { return !image_.isNull(); }
  QSize PictureSize() const { return HasGraphic() ? natural_ : QSize(0, 0); }

  bool AutoSize() const { return autoSize_; }
  bool Stretch() const { return stretch_; }
  bool Center() const { return center_; }
  bool Outline() const { return outline_; }
  bool Transparent() const { return transparent_; }
  bool IncrementalDisplay() const { return incrementalDisplay_; }
  // AutoSize re-applies itself even when set to the value it has; the others
  // do nothing when the value does not change.
  void SetAutoSize(bool on);
  void SetStretch(bool on);
  void SetCenter(bool on);
  void SetOutline(bool on);
  void SetTransparent(bool on);
  void SetIncrementalDisplay(bool on) { incrementalDisplay_ = on; }
  ProgressHandler OnProgress;

  // The rectangle the picture is drawn into, in the control's coordinates.
  QRect PictureRect() const;
  quintptr GetPalette() const { return 0; }
  bool RequestPalette() { return false; }
  // A graphic's loading progress; repaints at once when IncrementalDisplay is
  // on and the report asks for it, then passes the report on.
  void PictureProgress(QObject* sender, ProgressStage stage, int percentDone, bool redrawNow,
                       const QRect& rect, const QString& message);

  // True when the control paints its whole rectangle itself (the parent's
  // background is not drawn behind it): Qt's opaque-paint attribute.
  bool IsOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void HandlePictureChange();

  QImage image_;
  QImage drawn_;  // image_ with the background keyed out when Transparent
  QSize natural_;
  bool autoSize_ = false;
  bool stretch_ = false;
  bool center_ = false;
  bool outline_ = false;
  bool transparent_ = false;
  bool incrementalDisplay_ = false;
  bool drawing_ = false;
};

}  // namespace ravolin::viewers
