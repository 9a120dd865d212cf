#include "viewers/picture_pane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLayout>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "viewers/picture_view.h"
#include "viewers/memo_source.h"
#include "viewers/picture_window.h"

namespace ravolin::viewers {

namespace {

// How near a corner of the picture (in pixels, on both axes) a press starts
// a resize.
constexpr int kCornerGrip = 8;
// The least height the picture panel keeps when a corner drag shrinks the
// lower pane.
constexpr int kSmallestPicturePanel = 20;

enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };

Corner CornerAt(const QWidget* picture, QPoint at) {
  const bool left = at.x() < kCornerGrip;
  const bool right = at.x() >= picture->width() - kCornerGrip;
  const bool top = at.y() < kCornerGrip;
  const bool bottom = at.y() >= picture->height() - kCornerGrip;
  if (top && left) return Corner::TopLeft;
  if (top && right) return Corner::TopRight;
  if (bottom && left) return Corner::BottomLeft;
  if (bottom && right) return Corner::BottomRight;
  return Corner::None;
}

Qt::CursorShape CursorFor(Corner corner) {
  switch (corner) {
    case Corner::TopLeft:
    case Corner::BottomRight:
      return Qt::SizeFDiagCursor;
    case Corner::TopRight:
    case Corner::BottomLeft:
      return Qt::SizeBDiagCursor;
    case Corner::None:
      break;
  }
  return Qt::ArrowCursor;
}

}  // namespace

// The picture's mouse: a double-click opens the picture window; a press
// near a corner and a drag resize the lower pane. Dragging a corner away
// from the picture (a top corner up, a bottom corner down) makes the pane,
// and so the picture, taller; dragging it inwards makes it smaller.
class PictureMouse : public QObject {
 public:
  explicit PictureMouse(PicturePane& pane) : pane_(pane) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* picture = qobject_cast<QWidget*>(watched);
    if (picture == nullptr) return false;
    switch (event->type()) {
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        dragged_ = Corner::None;
        pane_.OpenPictureWindow();
        return true;
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !Resizable()) return false;
        dragged_ = CornerAt(picture, mouse->position().toPoint());
        if (dragged_ == Corner::None) return false;
        pressY_ = mouse->globalPosition().toPoint().y();
        startHeight_ = pane_.LowerPaneHeight();
        return true;
      }
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragged_ == Corner::None) {
          const QPoint at = mouse->position().toPoint();
          picture->setCursor(Resizable() ? CursorFor(CornerAt(picture, at)) : Qt::ArrowCursor);
          return false;
        }
        const int dy = mouse->globalPosition().toPoint().y() - pressY_;
        const bool top = dragged_ == Corner::TopLeft || dragged_ == Corner::TopRight;
        pane_.ResizeLowerPane(startHeight_ + (top ? -dy : dy));
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (dragged_ == Corner::None) return false;
        dragged_ = Corner::None;
        return true;
      default:
        return false;
    }
  }

 private:
  // Corners are handles only while a picture is shown and there is a pane
  // to resize.
  bool Resizable() const { return pane_.lowerPane_ && pane_.pictureView_->HasGraphic(); }

  PicturePane& pane_;
  Corner dragged_ = Corner::None;
  int pressY_ = 0;
  int startHeight_ = 0;
};

QString ChosenPictureField(const QComboBox* pictureFieldBox) {
  if (pictureFieldBox == nullptr || pictureFieldBox->currentIndex() < 1) return {};
  return pictureFieldBox->currentText();
}

PicturePane::PicturePane(QWidget* window, QComboBox* pictureFieldBox,
                         QAbstractButton* savePictureButton, QWidget* pictureSlot,
                         PictureView* pictureView, QAbstractButton* showPictureWindowBox,
                         FieldSource& source, ui::Prompts& prompts)
    : window_(window),
      pictureFieldBox_(pictureFieldBox),
      savePictureButton_(savePictureButton),
      pictureSlot_(pictureSlot),
      pictureView_(pictureView),
      showPictureWindowBox_(showPictureWindowBox),
      source_(source),
      prompts_(prompts),
      mouse_(std::make_unique<PictureMouse>(*this)) {
  pictureView_->SetStretch(true);
  pictureView_->setMouseTracking(true);  // the cursor shows where a corner can be dragged
  pictureView_->installEventFilter(mouse_.get());
}

PicturePane::~PicturePane() = default;

void PicturePane::setPictureWindow(PictureWindow* window) { pictureWindow_ = window; }

void PicturePane::SetResizablePane(QWidget* lowerPane) { lowerPane_ = lowerPane; }

void PicturePane::clear() {
  pictureView_->ClearPicture();
  kind_ = PictureKind::None;
  jpegBytes_.clear();
  bitmap_ = QImage();
}

void PicturePane::showPictureField() {
  clear();
  const std::string field = ChosenPictureField(pictureFieldBox_).toStdString();
  if (field.empty() || !source_.isBlobField(field)) return;

  std::string bytes = source_.fieldBytes(field);
  const FieldPicture picture =
      ReadFieldPicture(bytes, [this](QSize natural) { return FitSize(natural); });
  if (!picture.isPicture()) return;

  savePictureButton_->setEnabled(true);
  kind_ = picture.kind;
  if (kind_ == PictureKind::Jpeg)
    jpegBytes_ = std::move(bytes);
  else
    bitmap_ = picture.image;
  pictureView_->SetPicture(picture.image, picture.naturalSize);
  PlacePicture(picture.naturalSize);
}

QSize PicturePane::FitSize(QSize natural) const {
  const auto fit =
      FitPicture(pictureSlot_->width(), pictureSlot_->height(), natural.width(), natural.height());
  return fit ? QSize(fit->width, fit->height) : QSize(1, 1);
}

void PicturePane::PlacePicture(QSize natural) {
  const auto fit =
      FitPicture(pictureSlot_->width(), pictureSlot_->height(), natural.width(), natural.height());
  // A panel or picture without area shows nothing rather than dividing by 0.
  if (fit)
    pictureView_->setGeometry(fit->left, fit->top, fit->width, fit->height);
  else
    pictureView_->setGeometry(0, 0, 0, 0);
}

int PicturePane::LowerPaneHeight() const { return lowerPane_ ? lowerPane_->height() : 0; }

void PicturePane::ResizeLowerPane(int height) {
  QWidget* pane = lowerPane_;
  if (pane == nullptr) return;
  // The pane keeps its other sections and at least a small picture panel,
  // and leaves the rest of its window at least the least size its layout
  // allows it.
  const int least = pane->height() - pictureSlot_->height() + kSmallestPicturePanel;
  int most = height;
  QWidget* window = pane->parentWidget();
  QLayout* layout = window ? window->layout() : nullptr;
  if (layout) most = window->height() - (layout->minimumSize().height() - pane->minimumHeight());
  pane->setFixedHeight(std::clamp(height, least, std::max(least, most)));
  // The new size reaches the picture panel now rather than at the next
  // layout pass, so the picture follows the drag.
  if (layout) layout->activate();

  if (kind_ == PictureKind::None || !pictureView_->HasGraphic()) return;
  const QSize natural = pictureView_->PictureSize();
  const QSize shown = FitSize(natural);
  const QSize pixels = pictureView_->Picture().size();
  // A JPEG decoded at a reduced scale for the smaller panel is decoded again
  // once the fit outgrows it.
  if (kind_ == PictureKind::Jpeg && pixels != natural &&
      (pixels.width() < shown.width() || pixels.height() < shown.height())) {
    ui::RunGuarded(window_, prompts_, [&] {
      const FieldPicture picture =
          ReadFieldPicture(jpegBytes_, [this](QSize size) { return FitSize(size); });
      if (picture.isPicture()) pictureView_->SetPicture(picture.image, picture.naturalSize);
    });
  }
  PlacePicture(natural);
}

void PicturePane::recordChanged() {
  ui::RunGuarded(window_, prompts_, [&] {
    savePictureButton_->setEnabled(false);
    showPictureField();
    if (pictureWindow_) pictureWindow_->showPicture();
  });
}

void PicturePane::pictureFieldChosen() {
  ui::RunGuarded(window_, prompts_, [&] { showPictureField(); });
}

void PicturePane::savePicture() {
  ui::RunGuarded(window_, prompts_, [&] {
    if (ChosenPictureField(pictureFieldBox_).isEmpty()) return;
    const QString path = ui::ChooseSaveFileAskingToReplace(
        prompts_, window_, QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"), QStringLiteral("jpg"),
        QString());
    if (path.isEmpty()) return;
    // A JPEG field is saved as the field's exact bytes (the zero byte added
    // while reading is not part of the picture); a bitmap is compressed.
    if (kind_ == PictureKind::Jpeg)
      WriteBytesToFile(jpegBytes_, path);
    else if (kind_ == PictureKind::Bmp)
      SaveImageAsJpeg(bitmap_, path);
  });
}

void PicturePane::showOrHidePictureWindow() {
  if (!pictureWindow_) return;
  const bool show = showPictureWindowBox_->isChecked();
  pictureWindow_->setVisible(show);
  if (show) ui::RunGuarded(window_, prompts_, [&] { pictureWindow_->showPicture(); });
}

void PicturePane::OpenPictureWindow() {
  if (!pictureWindow_) return;
  showPictureWindowBox_->setChecked(true);
  showOrHidePictureWindow();
  pictureWindow_->raise();
  pictureWindow_->activateWindow();
}

}  // namespace ravolin::viewers
