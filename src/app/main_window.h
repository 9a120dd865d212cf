// TfmViewDBF, the main window: the hub of every command. It owns the one open
// table (ApolloTable1), the grid over its view, the toolbar, the lower pane
// for memo and picture fields and the yellow message panel.
//
// The class is spread over several files, one per concern:
//   main_window.cpp           layout of every control, built in code
//   main_window_startup.cpp   FormCreate / FormShow / FormClose, WindowNumber,
//                             ShowPanelMessage and Timer1
//   main_window_open.cpp      OpenTable and the open dialog
//   main_window_commands.cpp  sort, natural order, edit mode, delete, zap, count,
//                             the navigator's actions
//   main_window_find.cpp      filter, find, search help
//   main_window_extensions.cpp  where the viewers, structure and export windows
//                             plug in (window_parts.h)
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/window_parts.h"
#include "engine/table/table.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace ravolin::ui {
class Prompts;
}

namespace ravolin::app {

class DbGrid;
class DbNavigator;
class LongTaskRunner;
class LogoAnimator;
class SplitterBar;
class TableModel;
class ViewScanner;

// The process-wide directories of the program (set by FormCreate).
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

// The data source between the table and the data-aware controls.
struct DataSource {
  xbase::Table* DataSet = nullptr;
  // Edit mode: typing in a data-aware control (grid, DBMemo1) may change the record.
  bool AutoEdit = false;
};

// The main window. The viewers and the tools reach it only through the
// host interfaces of window_parts.h; its controls and its state are its own.
// The record viewers' host is private: only InstallExtensions hands it on.
class TfmViewDBF : public QWidget, public TableToolsHost, private RecordViewersHost {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program name, as the run time
  // split it. The constructor runs FormCreate.
  TfmViewDBF(ravolin::ui::Prompts& prompts, const QStringList& arguments,
             QWidget* parent = nullptr);
  ~TfmViewDBF() override;

  // ---- What the window shows of its state ---------------------------------------
  // The host interfaces' view of the window (see window_parts.h).
  QWidget* hostWindow() override { return this; }
  ravolin::ui::Prompts& prompts() override { return prompts_; }
  xbase::Table& openTable() override { return ApolloTable1; }
  const QStringList& tagNames() const override { return TagNames; }
  LongTaskRunner& longTasks() override { return *longTasks_; }
  bool openAfterExport() const override;
  bool hasMemoFile() const override { return HasMemoFile; }

  TableModel* model() const { return model_; }
  // The command-line table, empty when none was given or it was rejected.
  const QString& startupFile() const { return StartupFile; }
  // The number in the temporary index file names.
  int32_t windowNumber() const { return WindowNumber; }
  // The next OpenTable asks for exclusive use.
  bool openExclusive() const { return OpenExclusive; }
  // "입력가능": typing in the grid or the memo box may change the record.
  bool editMode() const { return DataSource1.AutoEdit; }
  // Finishes the view of every live record on a worker after an open.
  ViewScanner& viewScanner() { return *viewScan_; }

  // ---- Routines other parts call ----------------------------------------------
  void ShowPanelMessage(const QString& text) override;
  // Opens a table; never throws. Success shows as openTable().active().
  void OpenTable(const QString& path);

  // Holds the grid and the other data-aware controls still while a command
  // walks the table; EnableControls puts the grid back on the current record.
  void DisableControls() override;
  void EnableControls() override;

  // Field name of the grid's current column ("" when none).
  QString CurrentFieldName() const override;
  // Makes the column of `fieldName` the grid's current column (no-op when absent).
  void SelectFieldColumn(const QString& fieldName);

  // ---- Handlers (named after control and event) -----------------------------
  void FormCreate(const QStringList& arguments);
  void FormShow();
  void FormClose();
  void SpeedButton1Click();
  void Timer1Timer();
  void SpeedButton5Click();
  void RxGIFAnimator1Click();
  void SpeedButton2Click();
  void SpeedButton4Click();
  void SpeedButton6Click();
  void CheckBox1Click();
  void suiButton2Click();
  void SpeedButton7Click();
  void suiButton7Click();
  void btnQueryClick();
  void suiButton1Click();
  void btnFindClick();
  void suiButton3Click();
  void cbVMemoClick();
  void cbMEMOChange();
  void cbPicChange();
  void btnJPGClick();
  void ckVpicwinClick();
  void suiButton6Click();
  void SpeedButton3Click();
  void suiButton5Click();
  void suiButton4Click();
  void DBGridEh1CellClick(int column);
  void DBGridEh1DblClick();

  // The parts the other layers supply (window_parts.h); set once by
  // InstallExtensions while the window is built. Null: their controls are inert.
  void setRecordViewers(std::unique_ptr<RecordViewers> viewers);
  void setTableTools(std::unique_ptr<TableTools> tools);
  RecordViewers* recordViewers() const { return viewers_.get(); }

  // The navigator's actions (its ten buttons).
  void NavFirst();
  void NavPrior();
  void NavNext();
  void NavLast();
  void NavInsert();
  void NavDelete();
  void NavEdit();
  void NavPost();
  void NavCancel();
  void NavRefresh();

  // Runs a handler under the standard error report.
  void Guarded(const std::function<void()>& body);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend void InstallExtensions(TfmViewDBF& window);

  // ---- The record viewers' host (window_parts.h) -------------------------------
  QString fieldNameAt(int column) const override;
  LowerPaneControls lowerPane() override;
  void placePicture(QWidget* picture) override;
  void onEditModeChanged(std::function<void(bool on)> changed) override;

  // ---- Routines of the window's own handlers -------------------------------------
  // Sets Lafile to a path (cut in the middle when long, whole as tool tip).
  void SetPathLabel(const QString& path);
  void ShowPictureField();
  // The table's after-scroll event: keeps the grid on the current record and
  // tells the viewers (RecordViewers::recordChanged).
  void ApolloTable1AfterScroll();
  // Re-reads the view into the grid (after a command changed the view).
  void RefreshGrid();
  // Decoding/encoding of table bytes at the window boundary.
  QString DecodeBytes(std::string_view bytes) const;
  std::string EncodeText(const QString& text) const;
  // Full path of the temporary sort index for the open table.
  QString SortIndexPath() const;

  void BuildLayout();
  void BuildToolbar();
  void BuildLowerPane();
  void BuildMessagePanel();
  // Gives every control its designer name as its object name, the name a
  // test finds it by as a user finds it on screen.
  void NameControls();
  void ConnectHandlers();
  // Reopens the open table for exclusive use (see main_window_commands.cpp).
  enum class Reopen { Exclusive, Shared, Cancelled };
  Reopen ExclusiveReopen();
  // Makes the table's view whole for a command that needs every row: waits
  // for the background read (progress window, cancellable). False when the
  // user cancelled.
  bool WholeView();
  void ShowLowerPane(bool show);
  // The grid's height with its title row and ten rows.
  int GridMinimumHeight() const;
  // The smallest window in which every toolbar command is on screen and the
  // grid shows ten rows above the smallest lower pane.
  QSize MinimumWindowSize() const;
  // Shares the window's height between the grid and the lower pane: the
  // pane gives way before the grid drops below ten rows (window_fit.h).
  void FitLowerPane();
  // The keys of the common commands (shown in their tool tips).
  void BindKeys();
  void SyncGridToTable();
  void OnGridCurrentChanged(int row, int column);
  // Writes a pending change of the current record; a record being inserted
  // is posted when it was given a value and dropped otherwise.
  void PostPendingEdit();
  // Ends the insert of a new record: Leave posts it when it was given a value
  // and drops it otherwise; Post and Drop do what they say.
  enum class NewRecordEnd { Leave, Post, Drop };
  void FinishNewRecord(NewRecordEnd end);
  // Drops the record being inserted; false when there is none.
  bool DropNewRecord();

  // ---- State --------------------------------------------------------------------
  xbase::Table ApolloTable1;
  DataSource DataSource1;
  QString StartupFile;       // command-line table, empty when none/rejected
  bool HasMemoFile = false;  // a .smt or .fpt lies beside the open table
  bool OpenExclusive = false;  // request flag for the next OpenTable
  int32_t WindowNumber = 0;  // in the temporary index file names
  QStringList TagNames;      // index tag names of the open table, upper-cased

  // ---- Toolbar (Panel1) ----------------------------------------------------------
  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // 닫기
  QToolButton* SpeedButton2 = nullptr;  // 열기
  QToolButton* SpeedButton3 = nullptr;  // DBF 구조
  QToolButton* SpeedButton4 = nullptr;  // 정렬
  QToolButton* SpeedButton6 = nullptr;  // cross: natural order
  QToolButton* suiButton2 = nullptr;    // 1개 삭제
  QToolButton* SpeedButton7 = nullptr;  // 전체삭제
  QToolButton* suiButton5 = nullptr;    // DAT파일로
  QToolButton* suiButton4 = nullptr;    // 엑셀파일로
  LogoAnimator* RxGIFAnimator1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;  // 입력가능
  QLabel* Lafile = nullptr;
  QCheckBox* CheckBox2 = nullptr;  // 저장후XLS열기
  QLabel* Label4 = nullptr;
  QCheckBox* cbVMemo = nullptr;    // 메모필드보기
  QLabel* Label1 = nullptr;
  QLineEdit* eQ = nullptr;
  QToolButton* btnQuery = nullptr;     // 필터링!
  QToolButton* suiButton3 = nullptr;   // ?
  QToolButton* suiButton1 = nullptr;   // 해제
  QToolButton* suiButton7 = nullptr;   // 자료갯수
  DbNavigator* DBNavigator1 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* eFind = nullptr;
  QToolButton* btnFind = nullptr;      // 다음검색

  // ---- Grid -----------------------------------------------------------------------
  DbGrid* DBGridEh1 = nullptr;
  SplitterBar* spl = nullptr;

  // ---- Lower pane: memo section, then picture section -----------------------------
  QFrame* PanMemo = nullptr;
  QFrame* Pan_memo = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label2 = nullptr;  // 메모필드
  QComboBox* cbMEMO = nullptr;
  QToolButton* suiButton6 = nullptr;  // -> RTF
  QPlainTextEdit* DBMemo1 = nullptr;
  QString DBMemo1DataField;  // the memo field DBMemo1 is bound to ("" = none)
  SplitterBar* RxSplitter1 = nullptr;
  QFrame* Pan_pic = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label3 = nullptr;  // 그림필드
  QComboBox* cbPic = nullptr;
  QToolButton* btnJPG = nullptr;  // 그림저장
  QCheckBox* ckVpicwin = nullptr; // 그림창보기
  QFrame* Pan_jpg = nullptr;
  // The picture control goes here (the viewers place it); until then a
  // plain widget that carries the hint.
  QWidget* imgPic = nullptr;

  // ---- Message panel -------------------------------------------------------------
  QFrame* PanMSG = nullptr;
  QLabel* laMSG = nullptr;
  QToolButton* SpeedButton5 = nullptr;  // closes the panel
  QTimer* Timer1 = nullptr;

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
  // The filter expression in force on the open table ("" when none), kept so
  // that a reopen for exclusive use can put it back and a sort's worker can
  // answer it again.
  QString filterInForce_;
};

// Installs the viewers and the structure and export windows into a new main
// window (main_window_extensions.cpp).
void InstallExtensions(TfmViewDBF& window);

}  // namespace ravolin::app
