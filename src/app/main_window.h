// MainWindow, the main window: the hub of every command. It owns the one open
// table (table_), the grid over its view, the toolbar, the lower pane
// for memo and picture fields and the yellow message panel.
//
// What each control on screen carries out: its caption -> the handler.
// Keys in brackets run the same handler (the control's tool tip names the
// key); Ctrl+L and Ctrl+F put the cursor in the filter and the find box.
//  toolbar, first row:
//    닫기 [Ctrl+Q]                         closeWindow
//    열기 [Ctrl+O]                         openTableDialog
//    DBF 구조                              showStructure
//    정렬                                  sortByCurrentColumn
//    the cross (정렬취소, 원상태로)        restoreNaturalOrder
//    1개 삭제 [Delete in the grid]         deleteCurrentRecord
//    전체삭제                              deleteAllRecords
//    DAT파일로                             saveAsDat
//    엑셀파일로 [Ctrl+E]                   saveAsExcel
//    the logo                              openHomepage
//  second row:
//    입력가능                              applyEditMode
//    저장후XLS열기                         read by saveAsExcel (openAfterExport)
//    메모필드보기                          showOrHideLowerPane
//  third row:
//    필터링!, Enter in 필터조건            applyFilter
//    ? [F1]                                showSearchHelp
//    해제                                  clearFilter
//    자료갯수                              countRecords
//  fourth row:
//    the navigator's ten buttons           navFirst ... navRefresh [F5]
//    다음검색 [F3], Enter in 검색          findNext
//  lower pane:
//    메모필드 (the field list)             memoFieldChosen
//    -> RTF                                showMemoAsRtf
//    그림필드 (the field list)             pictureFieldChosen
//    그림저장                              savePicture
//    그림창보기                            showOrHidePictureWindow
//  elsewhere:
//    a grid cell: click, double click      gridCellClicked, gridCellDoubleClicked
//    a column title: click                 sortByColumnTitle (again: descending)
//    a cell's context menu                 copySelection [Ctrl+C], goToRecord [Ctrl+G],
//                                          saveAsText (CSV로 저장…, JSON lines로 저장…),
//                                          filterByCellValue, chooseCodePage
//    a column title's context menu         sortByField, restoreNaturalOrder, chooseCodePage,
//                                          showColumnStats (열 통계…), showValueList (값 목록…)
//    인덱스 순서 (both menus)              showTagOrder, restoreNaturalOrder
//    삭제된 레코드 보기, 되살리기, 압축 (pack)… (the cell menu)
//                                          showDeletedRecords, recallSelectedRecords, packTable
//    가져오기…, 코드페이지 변환…, 복구… (the cell menu)
//                                          importFile, convertCodePage, repairTable
//    the message panel's cross             closeMessagePanel
//
// The class is spread over several files, one per concern:
//   main_window.cpp           layout of every control, built in code
//   main_window_startup.cpp   startUp / openStartupTable / shutDown, windowNumber_,
//                             showPanelMessage and messageTimer_
//   main_window_open.cpp      openTableFile and the open dialog
//   main_window_commands.cpp  sort, natural order, edit mode, delete, zap, count,
//                             the navigator's actions
//   main_window_find.cpp      filter, find, search help
//   main_window_deleted.cpp   deleted records shown, recalled, packed away
//   main_window_shape.cpp     the table's files changed: import, code page conversion, repair
//   main_window_stale.cpp     the question before changing a table whose index would go stale
//   main_window_tools.cpp     the grid's context menus, copy, go to record, value
//                             filters, sorting by a column title, the code page
//   main_window_stats.cpp     a column's statistics and its value list
//   main_window_extensions.cpp  where the viewers, structure and export windows
//                             plug in (window_parts.h)
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/window_parts.h"
#include "engine/table/table.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::app {

class LogoAnimator;
class LongTaskRunner;
class RecordGrid;
class RecordNavigator;
class SplitterBar;
class TableModel;
class ViewScanner;

// The process-wide directories of the program (set by startUp).
// ProgramDir: the executable's directory, no trailing separator; home of the
// temporary sort index files and of temp1.rtf.
// StartupDir: the directory part of the command-line text (may be empty).
extern QString ProgramDir;
extern QString StartupDir;

// What the progress window says while a long command runs.
inline constexpr const char* kSortProgressText = "정렬하는 중입니다...";
inline constexpr const char* kFilterProgressText = "필터를 적용하는 중입니다...";
inline constexpr const char* kFindProgressText = "검색하는 중입니다...";
inline constexpr const char* kViewProgressText = "자료를 읽는 중입니다...";
inline constexpr const char* kTagOrderProgressText = "인덱스 순서를 읽는 중입니다...";
inline constexpr const char* kColumnStatsProgressText = "열 통계를 내는 중입니다...";
inline constexpr const char* kValueListProgressText = "값 목록을 만드는 중입니다...";

// The data source between the table and the data-aware controls.
struct DataSource {
  xbase::Table* DataSet = nullptr;
  // Edit mode: typing in a data-aware control (grid, memoBox_) may change the record.
  bool AutoEdit = false;
};

// The main window. The viewers and the tools reach it only through the
// host interfaces of window_parts.h; its controls and its state are its own.
// The record viewers' host is private: only InstallExtensions hands it on.
class MainWindow : public QWidget, public TableToolsHost, private RecordViewersHost {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program name, as the run time
  // split it. The constructor runs startUp.
  MainWindow(ravolin::ui::Prompts& prompts, const QStringList& arguments,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- What the window shows of its state ---------------------------------------
  // The host interfaces' view of the window (see window_parts.h).
  QWidget* hostWindow() override { return this; }
  ravolin::ui::Prompts& prompts() override { return prompts_; }
  xbase::Table& openTable() override { return table_; }
  const QStringList& tagNames() const override { return tagNames_; }
  LongTaskRunner& longTasks() override { return *longTasks_; }
  bool openAfterExport() const override;
  bool hasMemoFile() const override { return hasMemoFile_; }

  TableModel* model() const { return model_; }
  // The command-line table, empty when none was given or it was rejected.
  const QString& startupFile() const { return startupFile_; }
  // The number in the temporary index file names.
  int32_t windowNumber() const { return windowNumber_; }
  // The next openTableFile asks for exclusive use.
  bool openExclusive() const { return openExclusive_; }
  // "입력가능": typing in the grid or the memo box may change the record.
  bool editMode() const { return dataSource_.AutoEdit; }
  // Finishes the view of every live record on a worker after an open.
  ViewScanner& viewScanner() { return *viewScan_; }

  // ---- Routines other parts call ----------------------------------------------
  void showPanelMessage(const QString& text) override;
  void aroundTableChange(const QString& path, const std::function<void()>& change) override;
  // Opens a table; never throws. Success shows as openTable().active().
  void openTableFile(const QString& path);

  // Holds the grid and the other data-aware controls still while a command
  // walks the table; enableControls puts the grid back on the current record.
  void disableControls() override;
  void enableControls() override;

  // Field name of the grid's current column ("" when none).
  QString currentFieldName() const override;
  // Makes the column of `fieldName` the grid's current column (no-op when absent).
  void selectFieldColumn(const QString& fieldName);

  // ---- The window's life ---------------------------------------------------------
  // startUp runs in the constructor (program directory, window number,
  // command line), openStartupTable when the window is first shown (the
  // command-line table), shutDown when it closes (the table, the temporary
  // sort indexes).
  void startUp(const QStringList& arguments);
  void openStartupTable();
  void shutDown();

  // ---- Handlers: the commands of the controls (the map at the top) ------------
  void closeWindow();
  void openTableDialog();
  void showStructure();
  void sortByCurrentColumn();
  void restoreNaturalOrder();
  void deleteCurrentRecord();
  void deleteAllRecords();
  void saveAsDat();
  void saveAsExcel();
  // CSV로 저장… (false), JSON lines로 저장… (true): the view as the tool's dump writes it.
  void saveAsText(bool jsonLines);
  void openHomepage();
  void applyEditMode();
  void showOrHideLowerPane();
  void applyFilter();
  void showSearchHelp();
  void clearFilter();
  void countRecords();
  // The navigator's ten buttons.
  void navFirst();
  void navPrior();
  void navNext();
  void navLast();
  void navInsert();
  void navDelete();
  void navEdit();
  void navPost();
  void navCancel();
  void navRefresh();
  void findNext();
  // The lower pane, the grid and the message panel.
  void memoFieldChosen();
  void showMemoAsRtf();
  void pictureFieldChosen();
  void savePicture();
  void showOrHidePictureWindow();
  void gridCellClicked(int column);
  // The grid's tools (main_window_tools.cpp).
  void sortByField(const QString& field, bool descending);
  void sortByColumnTitle(int column);
  void copySelection();
  void goToRecord();
  void filterByCellValue(bool exclude);
  void chooseCodePage();
  // Shows the view in the order of the structural index's tag `tag`.
  void showTagOrder(const QString& tag);
  // Deleted records shown (greyed) or hidden; recalled; packed away.
  void showDeletedRecords(bool show);
  void recallSelectedRecords();
  void packTable();
  // The open table's files changed (main_window_shape.cpp): the rows of a
  // CSV, spreadsheet or JSON-lines file appended as records; its text moved
  // to another code page; the faults the integrity check finds mended.
  void importFile();
  void convertCodePage();
  void repairTable();
  // The statistics of the field of grid column `column` over the view in a
  // window of their own; its values with check boxes, the ticked ones made
  // the filter (main_window_stats.cpp).
  void showColumnStats(int column);
  void showValueList(int column);
  // The code page the table is read in and where that came from, in Korean.
  QString codePageDescription() const;
  void gridCellDoubleClicked();
  void closeMessagePanel();
  // The message panel's countdown ran out.
  void messageTimedOut();

  // The parts the other layers supply (window_parts.h); set once by
  // InstallExtensions while the window is built. Null: their controls are inert.
  void setRecordViewers(std::unique_ptr<RecordViewers> viewers);
  void setTableTools(std::unique_ptr<TableTools> tools);
  RecordViewers* recordViewers() const { return viewers_.get(); }

  // Runs a handler under the standard error report.
  void guarded(const std::function<void()>& body);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // A lower pane made taller or shorter by the user (the picture's corner
  // drag) becomes the height the pane keeps when the window is resized.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend void InstallExtensions(MainWindow& window);

  // ---- The record viewers' host (window_parts.h) -------------------------------
  QString fieldNameAt(int column) const override;
  LowerPaneControls lowerPane() override;
  void placePicture(QWidget* picture) override;
  void onEditModeChanged(std::function<void(bool on)> changed) override;

  // ---- Routines of the window's own handlers -------------------------------------
  // Sets pathLabel_ to a path (cut in the middle when long, whole as tool tip).
  void setPathLabel(const QString& path);
  void showPictureField();
  // The table's after-scroll event: keeps the grid on the current record and
  // tells the viewers (RecordViewers::recordChanged).
  void recordChanged();
  // Re-reads the view into the grid (after a command changed the view).
  void refreshGrid();
  // Decoding/encoding of table bytes at the window boundary.
  QString decodeBytes(std::string_view bytes) const;
  std::string encodeText(const QString& text) const;
  // Full path of the temporary sort index for the open table.
  QString sortIndexPath() const;

  void buildLayout();
  void buildToolbar();
  void buildLowerPane();
  void buildMessagePanel();
  // Gives every control its role as its object name (the member's name
  // without "_"), the name a test finds it by as a user finds it on screen.
  void nameControls();
  void connectHandlers();
  // The grid's context menus, its title clicks and the keys of its tools.
  void buildGridTools();
  void showCellMenu(const QPoint& at);
  void showTitleMenu(const QPoint& at);
  // "열 통계…" and "값 목록…" for grid column `column`.
  void addColumnSummaryActions(QMenu& menu, int column);
  // "인덱스 순서": the structural index's tags, each shown in its order.
  void addTagOrderMenu(QMenu& menu);
  // The column titles show the direction of the sort in force.
  void showSortDirection();
  // The expression of a value filter on the current cell (engine bytes).
  std::optional<std::string> cellValueFilter(bool exclude) const;
  // Reopens the open table for exclusive use (see main_window_commands.cpp).
  enum class Reopen { Exclusive, Shared, Cancelled };
  Reopen reopenExclusive();
  // Closes the table and opens it again, keeping the filter, the current
  // record and the chosen memo and picture fields.
  Reopen reopenTable(bool exclusive);
  // Before a change to the open table: when an index that belongs to it
  // cannot be kept up to date by this program, says which and asks whether
  // to change the table anyway (then reopened with stale indexes allowed).
  // False when the user said no or the reopen failed.
  bool allowStaleIndexes();
  // Makes the table's view whole for a command that needs every row: waits
  // for the background read (progress window, cancellable). False when the
  // user cancelled.
  bool makeViewWhole();
  void showLowerPane(bool show);
  // The grid's height with its title row and ten rows.
  int gridMinimumHeight() const;
  // The smallest window in which every toolbar command is on screen and the
  // grid shows ten rows above the smallest lower pane.
  QSize minimumWindowSize() const;
  // Shares the window's height between the grid and the lower pane: the
  // pane gives way before the grid drops below ten rows (window_fit.h).
  void fitLowerPane();
  // The keys of the common commands (shown in their tool tips).
  void bindKeys();
  void syncGridToTable();
  void onGridCurrentChanged(int row, int column);
  // Writes a pending change of the current record; a record being inserted
  // is posted when it was given a value and dropped otherwise.
  void postPendingEdit();
  // Ends the insert of a new record: Leave posts it when it was given a value
  // and drops it otherwise; Post and Drop do what they say.
  enum class NewRecordEnd { Leave, Post, Drop };
  void finishNewRecord(NewRecordEnd end);
  // Drops the record being inserted; false when there is none.
  bool dropNewRecord();

  // ---- State --------------------------------------------------------------------
  xbase::Table table_;
  DataSource dataSource_;
  QString startupFile_;         // command-line table, empty when none/rejected
  bool hasMemoFile_ = false;    // a .smt or .fpt lies beside the open table
  bool openExclusive_ = false;  // request flag for the next openTableFile
  int32_t windowNumber_ = 0;    // in the temporary index file names
  QStringList tagNames_;        // index tag names of the open table, upper-cased

  // ---- Toolbar (toolbar_) ----------------------------------------------------------
  QFrame* toolbar_ = nullptr;
  QToolButton* closeButton_ = nullptr;         // 닫기
  QToolButton* openButton_ = nullptr;          // 열기
  QToolButton* structureButton_ = nullptr;     // DBF 구조
  QToolButton* sortButton_ = nullptr;          // 정렬
  QToolButton* naturalOrderButton_ = nullptr;  // cross: natural order
  QToolButton* deleteOneButton_ = nullptr;     // 1개 삭제
  QToolButton* deleteAllButton_ = nullptr;     // 전체삭제
  QToolButton* saveAsDatButton_ = nullptr;     // DAT파일로
  QToolButton* saveAsExcelButton_ = nullptr;   // 엑셀파일로
  LogoAnimator* logo_ = nullptr;
  QCheckBox* editModeBox_ = nullptr;  // 입력가능
  QLabel* pathLabel_ = nullptr;
  QCheckBox* openAfterExportBox_ = nullptr;  // 저장후XLS열기
  QLabel* versionLabel_ = nullptr;
  QCheckBox* showMemoFieldsBox_ = nullptr;  // 메모필드보기
  QLabel* filterLabel_ = nullptr;
  QLineEdit* filterEdit_ = nullptr;
  QToolButton* applyFilterButton_ = nullptr;  // 필터링!
  QToolButton* searchHelpButton_ = nullptr;   // ?
  QToolButton* clearFilterButton_ = nullptr;  // 해제
  QToolButton* countButton_ = nullptr;        // 자료갯수
  RecordNavigator* navigator_ = nullptr;
  QLabel* findLabel_ = nullptr;
  QLineEdit* findEdit_ = nullptr;
  QToolButton* findNextButton_ = nullptr;  // 다음검색

  // ---- Grid -----------------------------------------------------------------------
  RecordGrid* grid_ = nullptr;
  SplitterBar* lowerPaneSplitter_ = nullptr;

  // ---- Lower pane: memo section, then picture section -----------------------------
  QFrame* lowerPane_ = nullptr;
  QFrame* memoSection_ = nullptr;
  QFrame* memoSidePanel_ = nullptr;
  QLabel* memoFieldLabel_ = nullptr;  // 메모필드
  QComboBox* memoFieldBox_ = nullptr;
  QToolButton* rtfButton_ = nullptr;  // -> RTF
  QPlainTextEdit* memoBox_ = nullptr;
  QString memoBoxField_;  // the memo field memoBox_ is bound to ("" = none)
  SplitterBar* memoSectionSplitter_ = nullptr;
  QFrame* pictureSection_ = nullptr;
  QFrame* pictureSidePanel_ = nullptr;
  QLabel* pictureFieldLabel_ = nullptr;  // 그림필드
  QComboBox* pictureFieldBox_ = nullptr;
  QToolButton* savePictureButton_ = nullptr;   // 그림저장
  QCheckBox* showPictureWindowBox_ = nullptr;  // 그림창보기
  QFrame* pictureSlot_ = nullptr;
  // The picture control goes here (the viewers place it); until then a
  // plain widget that carries the hint.
  QWidget* pictureView_ = nullptr;

  // ---- Message panel -------------------------------------------------------------
  QFrame* messagePanel_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QToolButton* closeMessageButton_ = nullptr;  // closes the panel
  QTimer* messageTimer_ = nullptr;

  ravolin::ui::Prompts& prompts_;
  TableModel* model_ = nullptr;
  std::unique_ptr<LongTaskRunner> longTasks_;
  std::unique_ptr<ViewScanner> viewScan_;  // before the table goes, its worker has stopped
  std::unique_ptr<RecordViewers> viewers_;
  std::unique_ptr<TableTools> tools_;
  int controlsDisabled_ = 0;
  bool syncing_ = false;
  bool shownOnce_ = false;
  bool closed_ = false;
  int pendingColumn_ = -1;  // column chosen while the controls were held
  // Heights of the lower pane and of its memo section as the user chose
  // them (by dragging their splitters); a short window shows less.
  int lowerPaneWanted_ = 362;
  int memoSectionWanted_ = 177;
  bool fittingLowerPane_ = false;  // fitLowerPane is changing the pane's height
  // The filter expression in force on the open table ("" when none), kept so
  // that a reopen for exclusive use can put it back and a sort's worker can
  // answer it again.
  QString filterInForce_;
  // The field and direction of the last sort (shown while an order is in force).
  QString sortedField_;
  bool sortedDescending_ = false;
  // The structural index tag whose order was last shown.
  QString orderTag_;
  // The table the user chose a code page for; another table opens without it.
  QString codePageChosenFor_;
  // The table whose indexes the user let go stale; another table opens without that.
  QString staleIndexesAllowedFor_;
  // Every index of the open table is one this program keeps (found once per open).
  bool indexesAllKept_ = false;
};

// Installs the viewers and the structure and export windows into a new main
// window (main_window_extensions.cpp).
void InstallExtensions(MainWindow& window);

}  // namespace ravolin::app
