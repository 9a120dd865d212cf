// PictureWindow, the picture window "그림보기": the chosen picture field of the
// current record stretched over the whole window. Created hidden at start-up
// and kept for the program's lifetime; closing it only hides it. Its pop-up
// menu "파일로 뽑기" writes the field's raw bytes.
//
// It is a tool window owned by the main window: it stays above the main
// window without being above every window, so the modal dialogs the main
// window opens (DBF 구조, file dialogs, message boxes) come up over it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

class QAbstractButton;
class QAction;
class QComboBox;
class QMenu;

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::viewers {

class FieldSource;
class PictureView;

class PictureWindow : public QWidget {
  Q_OBJECT

 public:
  // Reads the main window's pictureFieldBox and showPictureWindowBox
  // directly, as it follows them.
  // `owner` is the main window, which the picture window stays above.
  PictureWindow(QComboBox* pictureFieldBox, QAbstractButton* showPictureWindowBox,
                FieldSource& source, ui::Prompts& prompts, QWidget* owner = nullptr);

  PictureView* pictureView;
  QMenu* contextMenu;
  QAction* extractToFileAction;

  // Reloads the picture (empty unless "그림창보기" is checked and a blob
  // field is chosen). Throws PictureError for damaged data.
  void showPicture();
  // "파일로 뽑기": asks for a file and writes the field's bytes (guarded).
  void extractToFile();
  // Writes the chosen field's exact bytes to `path`; nothing when no blob
  // field is chosen. Throws when the file cannot be written.
  void saveFieldToFile(const QString& path);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void decode();

  QPointer<QComboBox> pictureFieldBox_;
  QPointer<QAbstractButton> showPictureWindowBox_;
  FieldSource& source_;
  ui::Prompts& prompts_;
  std::string bytes_;  // the shown field, kept to decode again when enlarged
};

}  // namespace ravolin::viewers
