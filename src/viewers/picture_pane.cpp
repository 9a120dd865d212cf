#include "viewers/picture_pane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "viewers/picture_view.h"
#include "viewers/memo_source.h"
#include "viewers/picture_window.h"

namespace ravolin::viewers {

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
      prompts_(prompts) {
  pictureView_->SetStretch(true);
}

void PicturePane::setPictureWindow(PictureWindow* window) { pictureWindow_ = window; }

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
  const int panelWidth = pictureSlot_->width();
  const int panelHeight = pictureSlot_->height();

  std::string bytes = source_.fieldBytes(field);
  const FieldPicture picture = ReadFieldPicture(bytes, [&](QSize natural) {
    const auto fit = FitPicture(panelWidth, panelHeight, natural.width(), natural.height());
    return fit ? QSize(fit->width, fit->height) : QSize(1, 1);
  });
  if (!picture.isPicture()) return;

  savePictureButton_->setEnabled(true);
  kind_ = picture.kind;
  if (kind_ == PictureKind::Jpeg)
    jpegBytes_ = std::move(bytes);
  else
    bitmap_ = picture.image;
  pictureView_->SetPicture(picture.image, picture.naturalSize);
  const auto fit = FitPicture(panelWidth, panelHeight, picture.naturalSize.width(),
                              picture.naturalSize.height());
  // A panel or picture without area shows nothing rather than dividing by 0.
  if (fit)
    pictureView_->setGeometry(fit->left, fit->top, fit->width, fit->height);
  else
    pictureView_->setGeometry(0, 0, 0, 0);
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

}  // namespace ravolin::viewers
