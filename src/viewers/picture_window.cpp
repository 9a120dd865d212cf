/*
 * Shows the chosen picture field in a separate tool window, stretched over the whole client area.
 * showPicture reads the field through FieldSource and keeps its bytes. decode turns them into a
 * picture no larger than the window needs. resizeEvent decodes the kept bytes again when a reduced
 * picture becomes too small for the window. The pop-up menu writes the field's raw bytes through
 * saveFieldToFile, which reads the field afresh instead of using the kept bytes.
 */
#include "viewers/picture_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QResizeEvent>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "ui/screen_font.h"
#include "viewers/picture_view.h"
#include "viewers/memo_source.h"
#include "viewers/picture_pane.h"
#include "viewers/picture_reader.h"

namespace ravolin::viewers {

PictureWindow::PictureWindow(QComboBox* pictureFieldBox, QAbstractButton* showPictureWindowBox,
                             FieldSource& source, ui::Prompts& prompts, QWidget* owner)
    : QWidget(owner, Qt::Tool),
      pictureFieldBox_(pictureFieldBox),
      showPictureWindowBox_(showPictureWindowBox),
      source_(source),
      prompts_(prompts) {
  setObjectName(QStringLiteral("pictureWindow"));
  setWindowTitle(QStringLiteral("그림보기"));
  setFont(ui::GulimCheFont(12));
  move(385, 174);
  resize(488, 420);
  // Closing only hides the window; it must not keep the program alive once
  // the main window has closed.
  setAttribute(Qt::WA_QuitOnClose, false);

  pictureView = new PictureView(this);
  pictureView->setObjectName(QStringLiteral("pictureView"));
  pictureView->SetStretch(true);
  pictureView->setCursor(Qt::ArrowCursor);
  pictureView->setToolTip(QStringLiteral("더블클릭=그림보기\r\n모서리끌기=크기조절"));
  pictureView->setGeometry(rect());

  contextMenu = new QMenu(this);
  extractToFileAction = contextMenu->addAction(QStringLiteral("파일로 뽑기"));
  connect(extractToFileAction, &QAction::triggered, this, [this] { extractToFile(); });
  pictureView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pictureView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { contextMenu->popup(pictureView->mapToGlobal(pos)); });
}

void PictureWindow::showPicture() {
  // Clearing first means that an unchecked box, no chosen blob field, or damaged data all leave
  // the window empty, with no bytes kept for resizing.
  pictureView->ClearPicture();
  bytes_.clear();
  if (!showPictureWindowBox_ || !showPictureWindowBox_->isChecked()) return;
  const std::string field = ChosenPictureField(pictureFieldBox_).toStdString();
  if (field.empty() || !source_.isBlobField(field)) return;
  bytes_ = source_.fieldBytes(field);
  decode();
}

void PictureWindow::decode() {
  // The control stretches the picture over the window, so the picture is
  // needed at most at the window's size.
  const QSize shown = size();
  FieldPicture picture;
  try {
    picture = ReadFieldPicture(bytes_, [shown](QSize) { return shown; });
  } catch (...) {
    // Dropping the bytes stops a later decode from reading the damaged data again before the
    // exception goes on to the caller.
    bytes_.clear();
    throw;
  }
  if (picture.isPicture()) pictureView->SetPicture(picture.image, picture.naturalSize);
}

void PictureWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pictureView->setGeometry(rect());
  // A picture decoded at a reduced scale for a smaller window is decoded
  // again when the window grows past it.
  const QImage& shown = pictureView->Picture();
  // Decodes again only when the picture was reduced (its pixels differ from its natural size) and
  // falls short of the window in width or height: a 3000 x 2000 photo decoded at 750 x 500 is read
  // again once the window is widened to 800. Errors are reported through RunGuarded instead of
  // leaving the event handler.
  if (!shown.isNull() && pictureView->PictureSize() != shown.size() &&
      (shown.width() < width() || shown.height() < height()))
    ui::RunGuarded(this, prompts_, [&] { decode(); });
}

void PictureWindow::extractToFile() {
  ui::RunGuarded(this, prompts_, [&] {
    const QString path = ui::ChooseSaveFileAskingToReplace(
        prompts_, this, QString(), QStringLiteral("all (*.*)"), QString(), QString());
    // An empty path means the file dialog was cancelled, and nothing is written.
    if (path.isEmpty()) return;
    saveFieldToFile(path);
  });
}

void PictureWindow::saveFieldToFile(const QString& path) {
  const std::string field = ChosenPictureField(pictureFieldBox_).toStdString();
  if (field.empty() || !source_.isBlobField(field)) return;
  WriteBytesToFile(source_.fieldBytes(field), path);
}

}  // namespace ravolin::viewers
