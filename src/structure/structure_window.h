// TForm1, the structure window "DBF 구조": a table's fields as editable text
// (one line per field), borrowed from another table file, saved to and loaded
// from text files, and turned into a new, empty table ("DBF 생성").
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

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ravolin::ui {
class Prompts;
}

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  // Shows a notice in the main window's message panel (the path of a table
  // just created).
  using Announce = std::function<void(const QString& text)>;

  // `tagNames` are the main window's TagNames (upper-cased index tag names of
  // its open table), for the "*" marker of ListStructure. Without `announce`
  // a created table is not announced.
  TForm1(QWidget* owner, ravolin::ui::Prompts& prompts, QStringList tagNames = {},
         Announce announce = {});
  ~TForm1() override;

  // Replaces the text with the open-table listing of `table` (marker,
  // upper-cased names) and sets the field count.
  void ListStructure(const xbase::Table& table);

  // Handlers of the five buttons.
  void SpeedButton1Click();  // "닫기"
  void Button1Click();       // "DBF 생성"
  void Button2Click();       // "DBF구조빌리기"
  void Button3Click();       // "TXT저장"
  void Button4Click();       // "TXT불러오기"

  // The text as the program reads and writes it: line breaks CR LF, bytes in
  // the window's code page (that of the last table listed, 949 before).
  std::string textBytes() const;
  void setTextBytes(const std::string& crlfText);
  int codePage() const { return codePage_; }

  QPushButton* SpeedButton1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QLabel* LaEA = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  xbase::Table Apollo1;            // the table whose structure is borrowed
  xbase::TableCreator Apollo99;    // the table being created

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setFieldCount(int count);
  bool confirmReplace(const QString& path);

  ravolin::ui::Prompts& prompts_;
  QStringList tagNames_;
  Announce announce_;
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

// SpeedButton3Click of the main window: a fresh structure window owned by
// `owner`, filled from `openTable` when it is active, shown modally and
// released when it closes. A table it creates is announced through
// `announce`.
void ShowStructureWindow(QWidget* owner, xbase::Table* openTable, const QStringList& tagNames,
                         ravolin::ui::Prompts& prompts, TForm1::Announce announce = {});
