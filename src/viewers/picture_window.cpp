#include "viewers/picture_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QResizeEvent>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "ui/screen_font.h"
#include "viewers/hi_image.h"
#include "viewers/memo_source.h"
#include "viewers/picture_pane.h"
#include "viewers/picture_reader.h"

namespace ravolin::viewers {

TfmVpic::TfmVpic(QComboBox* cbPic, QAbstractButton* ckVpicwin, FieldSource& source,
                 ui::Prompts& prompts, QWidget* owner)
    : QWidget(owner, Qt::Tool),
      cbPic_(cbPic),
      ckVpicwin_(ckVpicwin),
      source_(source),
      prompts_(prompts) {
  setObjectName(QStringLiteral("fmVpic"));
  setWindowTitle(QStringLiteral("그림보기"));
  setFont(ui::GulimCheFont(12));
  move(385, 174);
  resize(488, 420);
  // Closing only hides the window; it must not keep the program alive once
  // the main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);

  imgPic = new Thimage(this);
  imgPic->setObjectName(QStringLiteral("imgPic"));
  imgPic->SetStretch(true);
  imgPic->setCursor(Qt::ArrowCursor);
  imgPic->setToolTip(QStringLiteral("더블클릭=그림보기\r\n모서리끌기=크기조절"));
  imgPic->setGeometry(rect());

  PopupMenu1 = new QMenu(this);
  N1 = PopupMenu1->addAction(QStringLiteral("파일로 뽑기"));
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  imgPic->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(imgPic, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(imgPic->mapToGlobal(pos)); });
}

void TfmVpic::ShowPicture() {
  imgPic->ClearPicture();
  bytes_.clear();
  if (!ckVpicwin_ || !ckVpicwin_->isChecked()) return;
  const std::string field = ChosenPictureField(cbPic_).toStdString();
  if (field.empty() || !source_.isBlobField(field)) return;
  bytes_ = source_.fieldBytes(field);
  Decode();
}

void TfmVpic::Decode() {
  // The control stretches the picture over the window, so the picture is
  // needed at most at the window's size.
  const QSize shown = size();
  FieldPicture picture;
  try {
    picture = ReadFieldPicture(bytes_, [shown](QSize) { return shown; });
  } catch (...) {
    bytes_.clear();
    throw;
  }
  if (picture.isPicture()) imgPic->SetPicture(picture.image, picture.naturalSize);
}

void TfmVpic::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  imgPic->setGeometry(rect());
  // A picture decoded at a reduced scale for a smaller window is decoded
  // again when the window grows past it.
  const QImage& shown = imgPic->Picture();
  if (!shown.isNull() && imgPic->PictureSize() != shown.size() &&
      (shown.width() < width() || shown.height() < height()))
    ui::RunGuarded(this, prompts_, [&] { Decode(); });
}

void TfmVpic::N1Click() {
  ui::RunGuarded(this, prompts_, [&] {
    const QString path = ui::ChooseSaveFileAskingToReplace(
        prompts_, this, QString(), QStringLiteral("all (*.*)"), QString(), QString());
    if (path.isEmpty()) return;
    SaveFieldToFile(path);
  });
}

void TfmVpic::SaveFieldToFile(const QString& path) {
  const std::string field = ChosenPictureField(cbPic_).toStdString();
  if (field.empty() || !source_.isBlobField(field)) return;
  WriteBytesToFile(source_.fieldBytes(field), path);
}

}  // namespace ravolin::viewers
