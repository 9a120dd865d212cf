// The parts of the main window that the other layers supply, and what each
// of them gets from the window in return.
//
// The window drives two parts: the viewers of the current record and the
// tools the toolbar opens on the open table. It owns one of each, installed
// while it is built (InstallExtensions); a part not installed leaves its
// controls inert. The window calls them and knows nothing else about them.
//
// The parts reach the window only through a host interface, which the window
// implements: RecordViewersHost for the viewers, TableToolsHost for the
// tools. Neither hands out more than its part uses.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAbstractButton;
class QComboBox;
class QPlainTextEdit;
class QWidget;

namespace xbase {
class Table;
}

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::viewers {
class PictureWindow;
}

namespace ravolin::app {

class LongTaskRunner;

// What a command that needs an open table says, before it asks anything,
// when none is open.
inline constexpr const char* kNoTableMessage = "열린 테이블이 없습니다.";

// The memo box, the picture pane and picture window, and the RTF view.
class RecordViewers {
 public:
  virtual ~RecordViewers() = default;
  // The cursor is on another record, or the current one was read again
  // (the table's after-scroll event, a cancelled edit).
  virtual void recordChanged() = 0;
  // The data-aware controls (the memo box, and through it the RTF view) show
  // the current record again; the picture pane keeps what it shows. Runs
  // when held controls are let go (after a find) and after the view was
  // re-read, so no path that moves the cursor leaves the box on another
  // record.
  virtual void dataControlsFollow() = 0;
  virtual void showPictureField() = 0;      // the chosen picture field again
  virtual void memoFieldChosen() = 0;       // 메모필드 list
  virtual void pictureFieldChosen() = 0;    // 그림필드 list
  virtual void savePicture() = 0;           // 그림저장
  virtual void pictureWindowToggled() = 0;  // 그림창보기
  virtual void showMemoAsRtf() = 0;         // -> RTF
  virtual void cellClicked(int column) = 0;
  virtual void cellDoubleClicked() = 0;
  // The picture window that follows the picture pane (hidden); the caller
  // keeps it for the program's life.
  virtual std::unique_ptr<viewers::PictureWindow> createPictureWindow() = 0;
};

// The windows the toolbar opens for the open table.
class TableTools {
 public:
  virtual ~TableTools() = default;
  virtual void showStructure() = 0;  // DBF 구조
  virtual void exportDat() = 0;      // DAT파일로
  virtual void exportExcel() = 0;    // 엑셀파일로
  // CSV로 저장…, JSON lines로 저장… (the grid's menu)
  virtual void exportText(bool jsonLines) = 0;
};

// The controls of the lower pane the viewers drive. The window builds and
// owns them; the viewers fill, show and read them.
struct LowerPaneControls {
  QAbstractButton* showMemoFieldsBox = nullptr;     // 메모필드보기
  QComboBox* memoFieldBox = nullptr;                // the memo field list
  QPlainTextEdit* memoBox = nullptr;                // the memo box
  QWidget* lowerPane = nullptr;                     // the whole lower pane
  QComboBox* pictureFieldBox = nullptr;             // the picture field list
  QAbstractButton* savePictureButton = nullptr;     // 그림저장
  QAbstractButton* showPictureWindowBox = nullptr;  // 그림창보기
  QWidget* pictureSlot = nullptr;                   // the picture slot
};

// What the viewers of the current record get from the window.
class RecordViewersHost {
 public:
  // Parent of the viewers' windows and of their error reports.
  virtual QWidget* hostWindow() = 0;
  virtual ui::Prompts& prompts() = 0;
  // The window's table (closed when none is open); the viewers read the
  // current record from it and write the memo box's text into it in edit mode.
  virtual xbase::Table& openTable() = 0;
  // A memo file lies beside the open table.
  virtual bool hasMemoFile() const = 0;
  // Field name of grid column `column`, and of the grid's current column
  // ("" when none).
  virtual QString fieldNameAt(int column) const = 0;
  virtual QString currentFieldName() const = 0;
  virtual LowerPaneControls lowerPane() = 0;
  // Puts `picture` into the picture slot in place of the placeholder the
  // window was built with (it takes the placeholder's hint).
  virtual void placePicture(QWidget* picture) = 0;
  // `changed` runs whenever "입력가능" is switched on or off.
  virtual void onEditModeChanged(std::function<void(bool on)> changed) = 0;

 protected:
  ~RecordViewersHost() = default;
};

// What the structure window and the exports get from the window.
class TableToolsHost {
 public:
  // Parent of the tools' windows and of their messages.
  virtual QWidget* hostWindow() = 0;
  virtual ui::Prompts& prompts() = 0;
  // The window's table (closed when none is open). The exports snapshot its
  // view and leave it on the last record copied.
  virtual xbase::Table& openTable() = 0;
  // Upper-cased index tag names of the open table.
  virtual const QStringList& tagNames() const = 0;
  // Runs long work off the window's thread, with the progress window.
  virtual LongTaskRunner& longTasks() = 0;
  // "저장후XLS열기": open the saved workbook afterwards.
  virtual bool openAfterExport() const = 0;
  // Hold the grid still while a tool walks the table, and let it go.
  virtual void disableControls() = 0;
  virtual void enableControls() = 0;
  // Shows `text` in the window's message panel (a table a tool created).
  virtual void showPanelMessage(const QString& text) = 0;
  // Runs `change` of the files of the table at `path` with the window's
  // table closed when it is that one, and opens it again afterwards (also
  // when `change` throws, which then reaches the caller).
  virtual void aroundTableChange(const QString& path, const std::function<void()>& change) = 0;

 protected:
  ~TableToolsHost() = default;
};

}  // namespace ravolin::app
