#include "viewers/picture_pane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "viewers/hi_image.h"
#include "viewers/memo_source.h"
#include "viewers/picture_window.h"

namespace ravolin::viewers {

QString ChosenPictureField(const QComboBox* cbPic) {
  if (cbPic == nullptr || cbPic->currentIndex() < 1) return {};
  return cbPic->currentText();
}

PicturePane::PicturePane(QWidget* window, QComboBox* cbPic, QAbstractButton* btnJPG,
                         QWidget* Pan_jpg, Thimage* imgPic, QAbstractButton* ckVpicwin,
                         FieldSource& source, ui::Prompts& prompts)
    : window_(window),
      cbPic_(cbPic),
      btnJPG_(btnJPG),
      panJpg_(Pan_jpg),
      imgPic_(imgPic),
      ckVpicwin_(ckVpicwin),
      source_(source),
      prompts_(prompts) {
  imgPic_->SetStretch(true);
}

void PicturePane::SetPictureWindow(TfmVpic* window) { pictureWindow_ = window; }

void PicturePane::Clear() {
  imgPic_->ClearPicture();
  kind_ = PictureKind::None;
  jpegBytes_.clear();
  bitmap_ = QImage();
}

void PicturePane::ShowPictureField() {
  Clear();
  const std::string field = ChosenPictureField(cbPic_).toStdString();
  if (field.empty() || !source_.isBlobField(field)) return;
  const int panelWidth = panJpg_->width();
  const int panelHeight = panJpg_->height();

  std::string bytes = source_.fieldBytes(field);
  const FieldPicture picture = ReadFieldPicture(bytes, [&](QSize natural) {
    const auto fit = FitPicture(panelWidth, panelHeight, natural.width(), natural.height());
    return fit ? QSize(fit->width, fit->height) : QSize(1, 1);
  });
  if (!picture.isPicture()) return;

  btnJPG_->setEnabled(true);
  kind_ = picture.kind;
  if (kind_ == PictureKind::Jpeg)
    jpegBytes_ = std::move(bytes);
  else
    bitmap_ = picture.image;
  imgPic_->SetPicture(picture.image, picture.naturalSize);
  const auto fit = FitPicture(panelWidth, panelHeight, picture.naturalSize.width(),
                              picture.naturalSize.height());
  // A panel or picture without area shows nothing rather than dividing by 0.
  if (fit)
    imgPic_->setGeometry(fit->left, fit->top, fit->width, fit->height);
  else
    imgPic_->setGeometry(0, 0, 0, 0);
}

void PicturePane::ApolloTable1AfterScroll() {
  ui::RunGuarded(window_, prompts_, [&] {
    btnJPG_->setEnabled(false);
    ShowPictureField();
    if (pictureWindow_) pictureWindow_->ShowPicture();
  });
}

void PicturePane::cbPicChange() {
  ui::RunGuarded(window_, prompts_, [&] { ShowPictureField(); });
}

void PicturePane::btnJPGClick() {
  ui::RunGuarded(window_, prompts_, [&] {
    if (ChosenPictureField(cbPic_).isEmpty()) return;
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

void PicturePane::ckVpicwinClick() {
  if (!pictureWindow_) return;
  const bool show = ckVpicwin_->isChecked();
  pictureWindow_->setVisible(show);
  if (show) ui::RunGuarded(window_, prompts_, [&] { pictureWindow_->ShowPicture(); });
}

}  // namespace ravolin::viewers
