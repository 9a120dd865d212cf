// The parts of the main window that the other layers supply, as the window
// drives them: the viewers of the current record and the tools the toolbar
// opens on the open table. The window owns one of each, installed while it
// is built (InstallExtensions); a part not installed leaves its controls
// inert. The window calls them and knows nothing else about them.
#pragma once

#include <memory>

namespace ravolin::viewers {
class TfmVpic;
}

namespace ravolin::app {

// The memo box, the picture pane and picture window, and the RTF view.
class RecordViewers {
 public:
  virtual ~RecordViewers() = default;
  // The cursor is on another record, or the current one was read again
  // (the table's after-scroll event, a cancelled edit).
  virtual void recordChanged() = 0;
  virtual void showPictureField() = 0;      // ShowPictureField
  virtual void memoFieldChosen() = 0;       // cbMEMO
  virtual void pictureFieldChosen() = 0;    // cbPic
  virtual void savePicture() = 0;           // 그림저장
  virtual void pictureWindowToggled() = 0;  // 그림창보기
  virtual void showMemoAsRtf() = 0;         // -> RTF
  virtual void cellClicked(int column) = 0;
  virtual void cellDoubleClicked() = 0;
  // The picture window that follows the picture pane (hidden); the caller
  // keeps it for the program's life.
  virtual std::unique_ptr<viewers::TfmVpic> createPictureWindow() = 0;
};

// The windows the toolbar opens for the open table.
class TableTools {
 public:
  virtual ~TableTools() = default;
  virtual void showStructure() = 0;  // DBF 구조
  virtual void exportDat() = 0;      // DAT파일로
  virtual void exportExcel() = 0;    // 엑셀파일로
};

}  // namespace ravolin::app
