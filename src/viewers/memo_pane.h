// The memo section of the main window's lower pane: the check box
// "메모필드보기" (showMemoFieldsBox) that shows or hides the pane, the field
// list memoFieldBox and the text box memoBox bound to the chosen field, plus
// the grid's cell click (choose the field in memoFieldBox and
// pictureFieldBox) and double click (the excerpt window for a memo, the byte
// board for a blob). The main window owns the controls; MemoPane drives them.
//
// memoBox follows the current record: recordChanged() reloads it. In edit
// mode typing stores the text, encoded in the table's code page, into the
// record being edited; it is written when the record is posted. Typing is
// stored only into the record the box shows: when the cursor has moved
// without the box being told, the keystroke is dropped, the box shows the
// current record and the user is told.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QAbstractButton;
class QComboBox;
class QDialog;
class QPlainTextEdit;
class QWidget;

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::viewers {

class FieldSource;
class PicturePane;

// The bytes the byte board receives for a blob field of `fieldBytes`: the
// field and one zero byte, at most 256 bytes.
std::string ByteBoardBuffer(const std::string& fieldBytes);

class MemoPane {
 public:
  struct Controls {
    QAbstractButton* showMemoFieldsBox;
    QComboBox* memoFieldBox;
    QComboBox* pictureFieldBox;
    QPlainTextEdit* memoBox;
    QWidget* lowerPane;
    QWidget* lowerPaneSplitter;  // may be null when the splitter handle hides with lowerPane
  };
  // `hasMemoFile` asks the main window whether a memo file is open; `picture` reloads the
  // picture section on a blob cell click.
  MemoPane(QWidget* window, const Controls& controls, std::function<bool()> hasMemoFile,
           PicturePane& picture, FieldSource& source, ui::Prompts& prompts);

  // Shows a per-use window modally (exec() by default; tests replace it).
  std::function<void(QDialog& dialog)> showModal;

  const QString& dataField() const { return dataField_; }

  void showOrHideLowerPane();
  void memoFieldChosen();
  void gridCellClicked(const QString& fieldName);
  void gridCellDoubleClicked(const QString& fieldName);

  // Reloads memoBox from the bound field of the current record.
  void recordChanged();
  // "입력가능": typing in memoBox changes the table only while this is on.
  void setEditMode(bool on);

  // openTableFile's steps around an open: hide the pane and unbind the box
  // before; afterwards select entry 0 of memoFieldBox and apply the visibility rule.
  void beforeOpen();
  void afterOpen();

 private:
  void applyVisibility();
  void updateReadOnly();
  void onTextEdited();

  QWidget* window_;
  Controls c_;
  std::function<bool()> hasMemoFile_;
  PicturePane& picture_;
  FieldSource& source_;
  ui::Prompts& prompts_;
  QString dataField_;
  bool editMode_ = false;
  bool loading_ = false;
  bool editable_ = false;  // the bound field round-trips through text
  uint32_t shownRecno_ = 0;  // the record whose memo the box holds (0: none)
};

}  // namespace ravolin::viewers
