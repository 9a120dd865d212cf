// DatExportDialog, "DAT 파일로 저장": exports the main window's view to a new
// `.dat` file (an SQLite database; the run itself is ravolin::dat::ExportToDat,
// free of widgets). The dialog chooses the indexed fields, the optional NO
// field and the file name, and shows the copy's progress along its bottom.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace ravolin::app {

class TableToolsHost;

// What the progress window says while the copy runs.
inline constexpr const char* kDatProgressText = "DAT 파일로 저장하는 중입니다...";

class DatExportDialog : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog over `owner`'s open table and runs listFields.
  explicit DatExportDialog(TableToolsHost& owner);

  // The main window's "DAT파일로" (saveAsDat): a fresh dialog per click,
  // shown modally and released when it closes; with no table open a message
  // says so instead.
  static void Run(TableToolsHost& owner);

  // ---- Controls -------------------------------------------------------------------
  QListWidget* fieldList = nullptr;           // mark + upper-cased field name per line
  QCheckBox* addNoFieldBox = nullptr;         // NO 필드 추가함
  QLineEdit* noFieldNameEdit = nullptr;       // the NO field's name
  QLabel* indexFieldsLabel = nullptr;         // 인덱스필드
  QPlainTextEdit* indexFieldsEdit = nullptr;  // the index list, one name per line
  QPushButton* saveButton = nullptr;          // 저장
  QPushButton* cancelButton = nullptr;        // 취소
  QProgressBar* progressBar = nullptr;        // the copy's progress, 5 pixels high

  // ---- Handlers ---------------------------------------------------------------
  void listFields();
  void addFieldToIndexList();
  void exportToDat();   // the export run
  void cancelExport();  // closes; nothing is written

 private:
  TableToolsHost& owner_;
};

}  // namespace ravolin::app
