// The picture section of the main window's lower pane (pictureView inside
// pictureSlot, with pictureFieldBox, savePictureButton and
// showPictureWindowBox) and its handlers. The main window owns the controls;
// PicturePane drives them.
//
// The pane fits the picture into pictureSlot with its aspect ratio kept (see
// FitPicture) and decodes a JPEG only as large as that fit, so moving
// through records of large photos stays quick.
//
// The picture answers the mouse as its hint says: a double-click opens the
// picture window (그림보기), and dragging one of its corners resizes the
// lower pane, the picture growing or shrinking with it.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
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
class PictureMouse;

// The picture field chosen in pictureFieldBox: its text when the selection index is 1
// or more and the text is not empty, else "".
QString ChosenPictureField(const QComboBox* pictureFieldBox);

class PicturePane {
 public:
  // `window` parents the dialogs and error reports.
  PicturePane(QWidget* window, QComboBox* pictureFieldBox, QAbstractButton* savePictureButton,
              QWidget* pictureSlot, PictureView* pictureView, QAbstractButton* showPictureWindowBox,
              FieldSource& source, ui::Prompts& prompts);
  ~PicturePane();

  // The picture window that follows record moves and showPictureWindowBox.
  void setPictureWindow(PictureWindow* window);
  // The lower pane a corner drag of the picture resizes: its height is set
  // as the splitter above it sets it, within what its window's layout leaves
  // to it. Without one a corner drag does nothing.
  void SetResizablePane(QWidget* lowerPane);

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
  // 그림보기 (a double-click on the picture): ticks "그림창보기", shows the
  // picture window with the current record's picture and brings it to the
  // front.
  void OpenPictureWindow();

  PictureKind loadedKind() const { return kind_; }

 private:
  friend class PictureMouse;

  // The size a picture of `natural` size is fitted to in pictureSlot as it is
  // now (1 x 1 when either has no area).
  QSize FitSize(QSize natural) const;
  // Sizes and places pictureView for a picture of `natural` size in pictureSlot as it
  // is now.
  void PlacePicture(QSize natural);
  // A corner drag: the lower pane takes `height` (kept within its limits),
  // and the shown picture is fitted into the panel's new size.
  void ResizeLowerPane(int height);
  int LowerPaneHeight() const;

  QWidget* window_;
  QComboBox* pictureFieldBox_;
  QAbstractButton* savePictureButton_;
  QWidget* pictureSlot_;
  PictureView* pictureView_;
  QAbstractButton* showPictureWindowBox_;
  FieldSource& source_;
  ui::Prompts& prompts_;
  QPointer<PictureWindow> pictureWindow_;
  QPointer<QWidget> lowerPane_;
  std::unique_ptr<PictureMouse> mouse_;

  // What "그림저장" saves: the field's exact bytes for a JPEG, the full-size
  // bitmap for a BMP.
  PictureKind kind_ = PictureKind::None;
  std::string jpegBytes_;
  QImage bitmap_;
};

}  // namespace ravolin::viewers
