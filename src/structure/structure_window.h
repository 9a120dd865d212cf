// StructureWindow, the structure window "DBF 구조": a table's fields as
// editable text (one line per field), borrowed from another table file, saved
// to and loaded from text files, and turned into a new, empty table
// ("DBF 생성"), or applied to the table it was listed from ("구조변경": the
// table keeps its records, converted to the new fields, after the findings
// of a dry run were shown and confirmed).
//
// The window only shows and edits text; listing, reading and creating are the
// widget-free routines of structure_text.h and table_from_text.h. Every
// handler runs through RunGuarded, so an error is shown in a message box and
// the window goes on with what it held.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>

#include "engine/table/table.h"

namespace xbase {
class TaskProgress;
}

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ravolin::ui {
class Prompts;
}

class StructureWindow : public QDialog {
  Q_OBJECT

 public:
  // Shows a notice in the main window's message panel (the path of a table
  // just created).
  using Announce = std::function<void(const QString& text)>;

  // What "구조변경" needs of the main window: `aroundTable` closes the
  // table at `tablePath` when the window has it open, runs `change` and opens
  // it again (also when `change` throws); `runLong` runs `work` off the
  // window's thread with the progress window and 취소 (false: cancelled).
  // Without them the change runs here, with the table as it is.
  struct RestructureHost {
    std::function<void(const QString& tablePath, const std::function<void()>& change)> aroundTable;
    std::function<bool(const QString& what, const std::function<void(xbase::TaskProgress&)>& work)>
        runLong;
  };

  // `tagNames` are the main window's TagNames (upper-cased index tag names of
  // its open table), for the "*" marker of listStructure. Without `announce`
  // a created table is not announced.
  StructureWindow(QWidget* owner, ravolin::ui::Prompts& prompts, QStringList tagNames = {},
                  Announce announce = {});
  ~StructureWindow() override;

  // Replaces the text with the open-table listing of `table` (marker,
  // upper-cased names) and sets the field count.
  void listStructure(const xbase::Table& table);

  // Handlers of the five buttons.
  void closeWindow();      // "닫기"
  void createTable();      // "DBF 생성"
  void borrowStructure();  // "DBF구조빌리기"
  void saveText();         // "TXT저장"
  void loadText();         // "TXT불러오기"
  void restructureTable(); // "구조변경"

  void setRestructureHost(RestructureHost host) { restructureHost_ = std::move(host); }
  // The table "구조변경" changes: the last one listed or borrowed ("" none).
  const QString& targetTable() const { return targetTable_; }

  // The text as the program reads and writes it: line breaks CR LF, bytes in
  // the window's code page (that of the last table listed, 949 before).
  std::string textBytes() const;
  void setTextBytes(const std::string& crlfText);
  int codePage() const { return codePage_; }

  QPushButton* closeButton = nullptr;
  QPushButton* createButton = nullptr;
  QPushButton* borrowButton = nullptr;
  QPushButton* saveTextButton = nullptr;
  QPushButton* loadTextButton = nullptr;
  QPushButton* restructureButton = nullptr;
  QLabel* fieldCountLabel = nullptr;
  QPlainTextEdit* textBox = nullptr;

  xbase::Table borrowedTable;        // the table whose structure is borrowed
  xbase::TableCreator tableCreator;  // the table being created

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setFieldCount(int count);
  bool confirmReplace(const QString& path);

  ravolin::ui::Prompts& prompts_;
  QStringList tagNames_;
  Announce announce_;
  RestructureHost restructureHost_;
  QString targetTable_;
  int codePage_ = 949;
  bool placed_ = false;
};

// The notice a created table is announced with (a CR before the path, as
// the message panel takes it), and the message a text without a field line
// gets instead of a table.
QString TableCreatedNotice(const QString& path);
inline constexpr const char* kNoFieldLineMessage =
    "필드를 설명하는 줄이 없어 테이블을 만들지 않았습니다.\n"
    "필드 하나를 한 줄에 '이름,형식,폭,소수자리'로 적어 주세요. (예: NAME,C,20,0)";

// showStructure of the main window: a fresh structure window owned by
// `owner`, filled from `openTable` when it is active, shown modally and
// released when it closes. A table it creates is announced through
// `announce`.
void ShowStructureWindow(QWidget* owner, xbase::Table* openTable, const QStringList& tagNames,
                         ravolin::ui::Prompts& prompts, StructureWindow::Announce announce = {},
                         StructureWindow::RestructureHost restructure = {});
