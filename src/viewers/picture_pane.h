// The picture section of the main window's memo pane (imgPic inside Pan_jpg,
// with cbPic, btnJPG and ckVpicwin) and its handlers. The main window owns
// the controls; PicturePane drives them.
//
// The pane fits the picture into Pan_jpg with its aspect ratio kept (see
// FitPicture) and decodes a JPEG only as large as that fit, so moving
// through records of large photos stays quick.
#pragma once

#include <QPointer>
#include <QString>
#include <string>

#include "viewers/picture_reader.h"

class QAbstractButton;
class QComboBox;
class QWidget;

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::viewers {

class FieldSource;
class Thimage;
class TfmVpic;

// The picture field chosen in cbPic: its text when the selection index is 1
// or more and the text is not empty, else "".
QString ChosenPictureField(const QComboBox* cbPic);

class PicturePane {
 public:
  // `window` parents the dialogs and error reports.
  PicturePane(QWidget* window, QComboBox* cbPic, QAbstractButton* btnJPG, QWidget* Pan_jpg,
              Thimage* imgPic, QAbstractButton* ckVpicwin, FieldSource& source,
              ui::Prompts& prompts);

  // The picture window that follows record moves and ckVpicwin.
  void SetPictureWindow(TfmVpic* window);

  // Reloads the pane from the chosen field of the current record. Throws
  // PictureError for damaged picture data (the pane is then empty).
  void ShowPictureField();
  // Empties the pane (OpenTable does this before each open).
  void Clear();

  // Event handlers; each reports its own errors through the standard error
  // report and returns.
  void ApolloTable1AfterScroll();  // disable btnJPG, reload pane, then the window
  void cbPicChange();
  void btnJPGClick();
  void ckVpicwinClick();

  PictureKind LoadedKind() const { return kind_; }

 private:
  QWidget* window_;
  QComboBox* cbPic_;
  QAbstractButton* btnJPG_;
  QWidget* panJpg_;
  Thimage* imgPic_;
  QAbstractButton* ckVpicwin_;
  FieldSource& source_;
  ui::Prompts& prompts_;
  QPointer<TfmVpic> pictureWindow_;

  // What "그림저장" saves: the field's exact bytes for a JPEG, the full-size
  // bitmap for a BMP.
  PictureKind kind_ = PictureKind::None;
  std::string jpegBytes_;
  QImage bitmap_;
};

}  // namespace ravolin::viewers
