// The picture section of the main window's lower pane (pictureView inside
// pictureSlot, with pictureFieldBox, savePictureButton and
// showPictureWindowBox) and its handlers. The main window owns the controls;
// PicturePane drives them.
//
// The pane fits the picture into pictureSlot with its aspect ratio kept (see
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
class PictureView;
class PictureWindow;

// The picture field chosen in pictureFieldBox: its text when the selection index is 1
// or more and the text is not empty, else "".
QString ChosenPictureField(const QComboBox* pictureFieldBox);

class PicturePane {
 public:
  // `window` parents the dialogs and error reports.
  PicturePane(QWidget* window, QComboBox* pictureFieldBox, QAbstractButton* savePictureButton,
              QWidget* pictureSlot, PictureView* pictureView, QAbstractButton* showPictureWindowBox,
              FieldSource& source, ui::Prompts& prompts);

  // The picture window that follows record moves and showPictureWindowBox.
  void setPictureWindow(PictureWindow* window);

  // Reloads the pane from the chosen field of the current record. Throws
  // PictureError for damaged picture data (the pane is then empty).
  void showPictureField();
  // Empties the pane (openTableFile does this before each open).
  void clear();

  // Event handlers; each reports its own errors through the standard error
  // report and returns.
  void recordChanged();  // disable savePictureButton, reload pane, then the window
  void pictureFieldChosen();
  void savePicture();
  void showOrHidePictureWindow();

  PictureKind loadedKind() const { return kind_; }

 private:
  QWidget* window_;
  QComboBox* pictureFieldBox_;
  QAbstractButton* savePictureButton_;
  QWidget* pictureSlot_;
  PictureView* pictureView_;
  QAbstractButton* showPictureWindowBox_;
  FieldSource& source_;
  ui::Prompts& prompts_;
  QPointer<PictureWindow> pictureWindow_;

  // What "그림저장" saves: the field's exact bytes for a JPEG, the full-size
  // bitmap for a BMP.
  PictureKind kind_ = PictureKind::None;
  std::string jpegBytes_;
  QImage bitmap_;
};

}  // namespace ravolin::viewers
