// MainWindow: construction and layout of every control. The positions and
// sizes are those of the window's design; the handlers live in the other
// main_window_*.cpp files.
#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/record_grid.h"
#include "app/record_navigator.h"
#include "app/long_task.h"
#include "app/table_model.h"
#include "app/view_scanner.h"
#include "ui/guard.h"
#include "ui/prompts.h"
#include "app/widgets.h"
#include "app/window_fit.h"

namespace ravolin::app {
namespace {

// The toolbar and both side panels are painted in this colour; the header style sheet repeats it
// as rgb(239,239,239).
const QColor kPanelColor(239, 239, 239);  // 15724527

// Hints are written with CR LF line breaks; tool tips break at LF.
QString Hint(const char* text) {
  // Example: "클릭 !\r\nQuendaro 홈페이지로" becomes two tool-tip lines joined by a single LF.
  return QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QFrame* MakePanel(QWidget* parent, const QColor& color) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::NoFrame);
  // With auto fill on, the panel paints its whole area in the palette's Window colour set below.
  f->setAutoFillBackground(true);
  QPalette pal = f->palette();
  pal.setColor(QPalette::Window, color);
  f->setPalette(pal);
  return f;
}

QToolButton* MakeButton(QWidget* parent, const char* caption, const char* hint, int left,
                        int top, int width, int height) {
  auto* b = new QToolButton(parent);
  b->setText(QString::fromUtf8(caption));
  if (hint) b->setToolTip(Hint(hint));
  b->setGeometry(left, top, width, height);
  // A click leaves the focus where it was, for example in the grid.
  b->setFocusPolicy(Qt::TabFocus);  // reached with Tab, pressed with Space
  return b;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* caption, const char* hint, int left,
                        int top, int width, bool blue) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  if (hint) c->setToolTip(Hint(hint));
  // Every check box is 17 pixels high; only the width varies.
  c->setGeometry(left, top, width, 17);
  // The blue check boxes get their text colour from a style sheet, not the palette.
  if (blue) c->setStyleSheet(QStringLiteral("QCheckBox { color: #0000ff; }"));
  return c;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->move(left, top);
  // Only the position is given; adjustSize fits the label to its text.
  l->adjustSize();
  return l;
}

}  // namespace

MainWindow::MainWindow(ravolin::ui::Prompts& prompts, const QStringList& arguments, QWidget* parent)
    : QWidget(parent), prompts_(prompts), longTasks_(std::make_unique<LongTaskRunner>(this)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Ravolin 11.11"));
  setFont(WindowFont());
  resize(862, 789);

  dataSource_.DataSet = &table_;
  dataSource_.AutoEdit = false;
  table_.tableType = xbase::TableType::SXNSX;
  table_.hideDeleted = true;  // records marked deleted are not shown
  // Each scroll of the table brings the grid and the viewers to the new record; the destructor
  // clears this hook first.
  table_.afterScroll = [this] { recordChanged(); };

  // The controls must exist before connectHandlers wires them, and startUp and the extensions come
  // last because they use both.
  buildLayout();
  connectHandlers();
  startUp(arguments);
  InstallExtensions(*this);
}

MainWindow::~MainWindow() {
  // The table must not call back into a half-destroyed window.
  table_.afterScroll = nullptr;
  // closeEvent may already have shut down; closed_ keeps shutDown from running twice.
  if (!closed_) shutDown();
}

void MainWindow::buildLayout() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  toolbar_ = MakePanel(this, kPanelColor);
  // The toolbar's controls are placed at absolute positions, so its height stays fixed at 121
  // pixels.
  toolbar_->setFixedHeight(121);
  buildToolbar();
  column->addWidget(toolbar_);

  grid_ = new RecordGrid(this);
  model_ = new TableModel(table_, this);
  viewScan_ = std::make_unique<ViewScanner>(table_);
  // Rows the background scan adds to the view are reported to the model as they arrive.
  viewScan_->onGrew = [this] { model_->viewGrew(); };
  grid_->setModel(model_);
  grid_->setStyleSheet(QStringLiteral(
      "QHeaderView::section { background-color: rgb(239,239,239); border: 0px;"
      " border-right: 1px solid #a0a0a0; border-bottom: 1px solid #a0a0a0; padding-left: 3px; }"
      "QTableCornerButton::section { background-color: rgb(239,239,239); border: 0px;"
      " border-right: 1px solid #a0a0a0; border-bottom: 1px solid #a0a0a0; }"));
  auto* gridRow = new QHBoxLayout;
  gridRow->setContentsMargins(0, 0, 0, 0);
  gridRow->setSpacing(0);
  // The indicator column sits left of the grid in the same row, so both share the grid's height.
  gridRow->addWidget(grid_->indicator());
  gridRow->addWidget(grid_, 1);
  // Stretch 1 gives the grid all the height the toolbar and the lower pane leave.
  column->addLayout(gridRow, 1);

  lowerPane_ = new QFrame(this);
  lowerPane_->setFixedHeight(362);
  // The splitter resizes the pane below it when dragged.
  lowerPaneSplitter_ = new SplitterBar(lowerPane_, SplitterBar::Target::Below, this);
  column->addWidget(lowerPaneSplitter_);
  column->addWidget(lowerPane_);
  // The lower pane and the message panel are built before nameControls, which names their controls
  // too.
  buildLowerPane();

  buildMessagePanel();
  nameControls();

  // The pane may grow only while the grid keeps its minimum: with a 789-pixel window the limit is
  // 789 minus 121, the splitter and gridMinimumHeight.
  lowerPaneSplitter_->maxTargetHeight = [this] {
    return height() - toolbar_->height() - lowerPaneSplitter_->height() - gridMinimumHeight();
  };
  connect(lowerPaneSplitter_, &SplitterBar::dragged, this,
          [this] { lowerPaneWanted_ = lowerPane_->height(); });
  memoSectionSplitter_->maxTargetHeight = [this] {
    return lowerPane_->height() - memoSectionSplitter_->height();
  };
  connect(memoSectionSplitter_, &SplitterBar::dragged, this,
          [this] { memoSectionWanted_ = memoSection_->height(); });
  // Measured after everything is built, since the width comes from the toolbar's controls.
  setMinimumSize(minimumWindowSize());
  // The filter catches resizes of the pane that did not come from fitLowerPane.
  lowerPane_->installEventFilter(this);
  bindKeys();
}

int MainWindow::gridMinimumHeight() const {
  // Room for the frame, the title row, ten rows and the horizontal scroll bar: at the default 18
  // pixels, ten rows take 180.
  const int frame = 2 * grid_->frameWidth();
  return frame + grid_->horizontalHeader()->sizeHint().height() +
         10 * grid_->verticalHeader()->defaultSectionSize() +
         grid_->horizontalScrollBar()->sizeHint().height();
}

namespace {
// The smallest lower pane: the memo section's field list and "-> RTF".
constexpr int kLowerPaneMinimum = 150;
}  // namespace

QSize MainWindow::minimumWindowSize() const {
  int right = 0;
  for (const QWidget* control : toolbar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    right = std::max(right, control->geometry().right());
  // Height is toolbar, grid minimum, splitter and the 150-pixel pane minimum stacked.
  return QSize(right + 12, toolbar_->height() + gridMinimumHeight() + lowerPaneSplitter_->height() +
                               kLowerPaneMinimum);
}

void MainWindow::fitLowerPane() {
  const int fixedAbove = toolbar_->height() + lowerPaneSplitter_->height();
  // The wanted height is fitted between the 150-pixel minimum and what the window height leaves
  // after the toolbar, the splitter and the grid's minimum.
  const int pane = LowerPaneHeight(lowerPaneWanted_, kLowerPaneMinimum, height(), fixedAbove,
                                   gridMinimumHeight());
  // The flag tells eventFilter this resize is not the user's wish, so lowerPaneWanted_ is not
  // overwritten.
  fittingLowerPane_ = true;
  // Only a changed height is set, so a resize with nothing to change does not re-run the layout.
  if (lowerPane_->height() != pane || lowerPane_->minimumHeight() != pane)
    lowerPane_->setFixedHeight(pane);
  fittingLowerPane_ = false;
  // Inside the pane the picture section gives way first.
  const int memo = std::min(memoSectionWanted_, std::max(0, pane - memoSectionSplitter_->height()));
  if (memoSection_->minimumHeight() != memo) memoSection_->setFixedHeight(memo);
}

void MainWindow::bindKeys() {
  // Each key runs what its control runs, and the control's tool tip names it.
  auto bind = [this](QWidget* control, const QKeySequence& key, std::function<void()> handler) {
    auto* shortcut = new QShortcut(key, this);
    // The window context makes the key work from any control of this window, not only the focused
    // one.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this, handler] { guarded([&] { handler(); }); });
    const QString keyText = key.toString(QKeySequence::NativeText);
    const QString tip = control->toolTip();
    // Example: the open button's tip "DBF 불러오기" gains the key text in parentheses; a control with
    // no tip shows the key text alone.
    control->setToolTip(tip.isEmpty() ? keyText : tip + QStringLiteral(" (") + keyText + QLatin1Char(')'));
  };
  bind(openButton_, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { openTableDialog(); });
  bind(closeButton_, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { closeWindow(); });
  // Ctrl+F and Ctrl+L only move focus to their box and select its text; nothing is searched until
  // Enter or the button.
  bind(findEdit_, QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    findEdit_->setFocus(Qt::ShortcutFocusReason);
    findEdit_->selectAll();
  });
  bind(findNextButton_, QKeySequence(Qt::Key_F3), [this] { findNext(); });
  bind(filterEdit_, QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
    filterEdit_->setFocus(Qt::ShortcutFocusReason);
    filterEdit_->selectAll();
  });
  bind(searchHelpButton_, QKeySequence(Qt::Key_F1), [this] { showSearchHelp(); });
  bind(saveAsExcelButton_, QKeySequence(Qt::CTRL | Qt::Key_E), [this] { saveAsExcel(); });
  bind(navigator_->button(RecordNavigator::nbRefresh), QKeySequence(Qt::Key_F5),
       [this] { navRefresh(); });
  // Delete gets only the tool-tip text here; no QShortcut is made for it.
  deleteOneButton_->setToolTip(deleteOneButton_->toolTip() + QStringLiteral(" (Delete)"));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A resize counts as the user's only when the pane is visible, held at a fixed height and not
  // being fitted by fitLowerPane.
  if (watched == lowerPane_ && event->type() == QEvent::Resize && !fittingLowerPane_ &&
      lowerPane_->isVisible() && lowerPane_->minimumHeight() == lowerPane_->maximumHeight())
    lowerPaneWanted_ = lowerPane_->minimumHeight();
  return QWidget::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // After each window resize the pane is fitted again, so it gives way before the grid falls below
  // its minimum.
  fitLowerPane();
}

void MainWindow::nameControls() {
  const std::pair<QObject*, const char*> controls[] = {
      {toolbar_, "toolbar"},
      {closeButton_, "closeButton"},
      {openButton_, "openButton"},
      {structureButton_, "structureButton"},
      {sortButton_, "sortButton"},
      {naturalOrderButton_, "naturalOrderButton"},
      {deleteOneButton_, "deleteOneButton"},
      {deleteAllButton_, "deleteAllButton"},
      {saveAsDatButton_, "saveAsDatButton"},
      {saveAsExcelButton_, "saveAsExcelButton"},
      {logo_, "logo"},
      {editModeBox_, "editModeBox"},
      {pathLabel_, "pathLabel"},
      {openAfterExportBox_, "openAfterExportBox"},
      {versionLabel_, "versionLabel"},
      {showMemoFieldsBox_, "showMemoFieldsBox"},
      {filterLabel_, "filterLabel"},
      {filterEdit_, "filterEdit"},
      {applyFilterButton_, "applyFilterButton"},
      {searchHelpButton_, "searchHelpButton"},
      {clearFilterButton_, "clearFilterButton"},
      {countButton_, "countButton"},
      {navigator_, "navigator"},
      {findLabel_, "findLabel"},
      {findEdit_, "findEdit"},
      {findNextButton_, "findNextButton"},
      {grid_, "grid"},
      {lowerPaneSplitter_, "lowerPaneSplitter"},
      {lowerPane_, "lowerPane"},
      {memoSection_, "memoSection"},
      {memoSidePanel_, "memoSidePanel"},
      {memoFieldLabel_, "memoFieldLabel"},
      {memoFieldBox_, "memoFieldBox"},
      {rtfButton_, "rtfButton"},
      {memoBox_, "memoBox"},
      {memoSectionSplitter_, "memoSectionSplitter"},
      {pictureSection_, "pictureSection"},
      {pictureSidePanel_, "pictureSidePanel"},
      {pictureFieldLabel_, "pictureFieldLabel"},
      {pictureFieldBox_, "pictureFieldBox"},
      {savePictureButton_, "savePictureButton"},
      {showPictureWindowBox_, "showPictureWindowBox"},
      {pictureSlot_, "pictureSlot"},
      {pictureView_, "pictureView"},
      {messagePanel_, "messagePanel"},
      {messageLabel_, "messageLabel"},
      {closeMessageButton_, "closeMessageButton"},
      {messageTimer_, "messageTimer"},
  };
  // Each control gets the object name listed beside it, so it can be found by name.
  for (const auto& [control, name] : controls) control->setObjectName(QLatin1String(name));
}

void MainWindow::buildToolbar() {
  QWidget* p = toolbar_;
  // Positions and sizes are in pixels within the toolbar: left, top, width, height.
  closeButton_ = MakeButton(p, "닫기", nullptr, 12, 8, 57, 29);
  openButton_ = MakeButton(p, "열기", "DBF 불러오기", 80, 8, 53, 29);
  structureButton_ = MakeButton(p, "DBF 구조", "필드정보보기, DBF 생성하기", 144, 8, 77, 29);
  sortButton_ = MakeButton(p, "정렬", "현재 필드를 기준으로 정렬", 224, 8, 57, 29);
  // The caption "r" is shown as a black cross icon only.
  naturalOrderButton_ = MakeButton(p, "r", "정렬취소, 원상태로", 280, 8, 25, 29);
  naturalOrderButton_->setIcon(CrossIcon(16, Qt::black));
  naturalOrderButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  deleteOneButton_ = MakeButton(p, "1개 삭제", "데이타 1개 삭제", 312, 8, 65, 29);
  deleteAllButton_ = MakeButton(p, "전체삭제", "데이타 완전삭제", 376, 8, 69, 29);
  saveAsDatButton_ = MakeButton(p, "DAT파일로", "DAT 파일로 저장", 476, 8, 77, 29);
  saveAsExcelButton_ = MakeButton(p, "엑셀파일로", "엑셀파일로 저장, 검색적용", 556, 8, 77, 29);

  logo_ = new LogoAnimator(p);
  logo_->setGeometry(691, 8, 129, 22);
  logo_->setToolTip(Hint("클릭 !\r\nQuendaro 홈페이지로"));

  editModeBox_ =
      MakeCheckBox(p, "입력가능", "데이타파일에 직업 입력하여 수정가능하게", 12, 40, 69, true);
  pathLabel_ = new QLabel(p);
  pathLabel_->setGeometry(132, 44, 410, 14);
  openAfterExportBox_ =
      MakeCheckBox(p, "저장후XLS열기", "저장된 엑셀파일 열기", 548, 42, 101, false);
  versionLabel_ = MakeLabel(p, QStringLiteral("ver.2011.11.17"), 716, 40);
  showMemoFieldsBox_ = MakeCheckBox(p, "메모필드보기", nullptr, 12, 56, 97, true);
  // Checked at start, so a table with a memo file opens with the lower pane shown.
  showMemoFieldsBox_->setChecked(true);

  filterLabel_ = MakeLabel(p, QStringLiteral("필터조건"), 128, 72);
  filterEdit_ = new QLineEdit(p);
  filterEdit_->setGeometry(180, 68, 353, 21);
  applyFilterButton_ = MakeButton(p, "필터링!", "검색식 적용", 536, 68, 57, 21);
  searchHelpButton_ = MakeButton(p, "?", "검색 도움말", 592, 68, 21, 21);
  clearFilterButton_ = MakeButton(p, "해제", "검색상태를 종료하고 전체 자료 보기", 616, 68, 41, 21);
  countButton_ = MakeButton(p, "자료갯수", nullptr, 660, 68, 57, 21);

  navigator_ = new RecordNavigator(p);
  navigator_->setGeometry(8, 96, 198, 21);
  findLabel_ = MakeLabel(p, QStringLiteral("검색"), 220, 100);
  findEdit_ = new QLineEdit(p);
  findEdit_->setGeometry(248, 96, 85, 21);
  findNextButton_ = MakeButton(p, "다음검색", "검색식 적용", 336, 96, 57, 21);
}

void MainWindow::buildLowerPane() {
  auto* pane = new QVBoxLayout(lowerPane_);
  pane->setContentsMargins(0, 0, 0, 0);
  pane->setSpacing(0);

  // The memo section.
  memoSection_ = new QFrame(lowerPane_);
  // The memo section starts at 177 pixels; the picture section takes the rest of the pane.
  memoSection_->setFixedHeight(177);
  auto* memoRow = new QHBoxLayout(memoSection_);
  memoRow->setContentsMargins(0, 0, 0, 0);
  memoRow->setSpacing(0);
  memoSidePanel_ = MakePanel(memoSection_, kPanelColor);
  memoSidePanel_->setFixedWidth(105);
  memoFieldLabel_ = MakeLabel(memoSidePanel_, QStringLiteral("메모필드"), 8, 8);
  memoFieldBox_ = new QComboBox(memoSidePanel_);
  memoFieldBox_->setGeometry(8, 24, 89, 20);
  rtfButton_ = MakeButton(memoSidePanel_, "-> RTF", "RTF 보기", 19, 48, 66, 21);
  memoBox_ = new QPlainTextEdit(memoSection_);
  memoBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoRow->addWidget(memoSidePanel_);
  memoRow->addWidget(memoBox_, 1);
  pane->addWidget(memoSection_);

  // This splitter resizes the memo section above it, within the lower pane.
  memoSectionSplitter_ = new SplitterBar(memoSection_, SplitterBar::Target::Above, lowerPane_);
  pane->addWidget(memoSectionSplitter_);

  // The picture section.
  pictureSection_ = new QFrame(lowerPane_);
  auto* picRow = new QHBoxLayout(pictureSection_);
  picRow->setContentsMargins(0, 0, 0, 0);
  picRow->setSpacing(0);
  pictureSidePanel_ = MakePanel(pictureSection_, kPanelColor);
  pictureSidePanel_->setFixedWidth(105);
  pictureFieldLabel_ = MakeLabel(pictureSidePanel_, QStringLiteral("그림필드"), 8, 8);
  pictureFieldBox_ = new QComboBox(pictureSidePanel_);
  pictureFieldBox_->setGeometry(8, 24, 85, 20);
  savePictureButton_ =
      MakeButton(pictureSidePanel_, "그림저장", "오른쪽 그림 파일로 저장", 19, 48, 66, 21);
  showPictureWindowBox_ = MakeCheckBox(pictureSidePanel_, "그림창보기", nullptr, 8, 84, 90, true);
  pictureSlot_ = MakePanel(pictureSection_, Qt::white);
  pictureView_ = new QWidget(pictureSlot_);
  pictureView_->setToolTip(Hint("더블클릭=그림보기\r\n모서리끌기=크기조절"));
  // The picture view starts with no size inside its white slot.
  pictureView_->setGeometry(0, 0, 0, 0);
  picRow->addWidget(pictureSidePanel_);
  picRow->addWidget(pictureSlot_, 1);
  // Stretch 1 gives the picture section whatever height the memo section and its splitter leave.
  pane->addWidget(pictureSection_, 1);

  // Both lists start with one item and nothing selected.
  for (QComboBox* box : {memoFieldBox_, pictureFieldBox_}) {
    box->addItem(QStringLiteral("그림필드선택"));
    // With the index at -1 the box shows nothing selected although it holds one item.
    box->setCurrentIndex(-1);
  }
}

void MainWindow::buildMessagePanel() {
  messagePanel_ = MakePanel(this, QColor(255, 255, 0));
  messagePanel_->setFrameShape(QFrame::Panel);
  messagePanel_->setFrameShadow(QFrame::Raised);
  // The panel is not in the column layout: it floats at a fixed place over the window, and raise
  // keeps it above the grid.
  messagePanel_->setGeometry(112, 132, 409, 77);
  messageLabel_ = new QLabel(messagePanel_);
  messageLabel_->setGeometry(16, 24, 377, 41);
  messageLabel_->setAlignment(Qt::AlignCenter);
  messageLabel_->setWordWrap(true);
  // 409 - 23 = 386 puts the close button flush with the panel's right edge.
  closeMessageButton_ = MakeButton(messagePanel_, "r", nullptr, 409 - 23, 0, 23, 22);
  closeMessageButton_->setIcon(CrossIcon(16, Qt::black));
  closeMessageButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  closeMessageButton_->setAutoRaise(true);
  messagePanel_->hide();
  messagePanel_->raise();

  messageTimer_ = new QTimer(this);
  // The timer is only set up here; it is not started, and each timeout calls messageTimedOut.
  messageTimer_->setInterval(5000);
  messageTimer_->setTimerType(Qt::PreciseTimer);
}

void MainWindow::guarded(const std::function<void()>& body) {
  // Every button, key and list handler runs through here, so its errors reach the same report.
  ravolin::ui::RunGuarded(this, prompts_, body);
}

void MainWindow::connectHandlers() {
  // Binds a button's click to a member handler through a pointer to member, under guarded.
  auto on = [this](QToolButton* b, void (MainWindow::*handler)()) {
    connect(b, &QToolButton::clicked, this,
            [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  on(closeButton_, &MainWindow::closeWindow);
  on(openButton_, &MainWindow::openTableDialog);
  on(structureButton_, &MainWindow::showStructure);
  on(sortButton_, &MainWindow::sortByCurrentColumn);
  on(naturalOrderButton_, &MainWindow::restoreNaturalOrder);
  on(deleteOneButton_, &MainWindow::deleteCurrentRecord);
  on(deleteAllButton_, &MainWindow::deleteAllRecords);
  on(saveAsDatButton_, &MainWindow::saveAsDat);
  on(saveAsExcelButton_, &MainWindow::saveAsExcel);
  on(applyFilterButton_, &MainWindow::applyFilter);
  on(searchHelpButton_, &MainWindow::showSearchHelp);
  on(clearFilterButton_, &MainWindow::clearFilter);
  on(countButton_, &MainWindow::countRecords);
  on(findNextButton_, &MainWindow::findNext);
  on(closeMessageButton_, &MainWindow::closeMessagePanel);
  on(rtfButton_, &MainWindow::showMemoAsRtf);
  on(savePictureButton_, &MainWindow::savePicture);

  connect(logo_, &LogoAnimator::clicked, this, [this] { guarded([this] { openHomepage(); }); });
  connect(messageTimer_, &QTimer::timeout, this, [this] { messageTimedOut(); });
  // clicked fires only on the user's click, not on setChecked, so setting a box from code runs no
  // handler.
  connect(editModeBox_, &QCheckBox::clicked, this,
          [this] { guarded([this] { applyEditMode(); }); });
  connect(showMemoFieldsBox_, &QCheckBox::clicked, this,
          [this] { guarded([this] { showOrHideLowerPane(); }); });
  connect(showPictureWindowBox_, &QCheckBox::clicked, this,
          [this] { guarded([this] { showOrHidePictureWindow(); }); });
  // activated fires only when the user picks an item, not when the code sets the index.
  connect(memoFieldBox_, &QComboBox::activated, this,
          [this] { guarded([this] { memoFieldChosen(); }); });
  connect(pictureFieldBox_, &QComboBox::activated, this,
          [this] { guarded([this] { pictureFieldChosen(); }); });

  // Enter in the filter box or the find box is swallowed and runs the row's
  // button.
  connect(filterEdit_, &QLineEdit::returnPressed, this,
          [this] { guarded([this] { applyFilter(); }); });
  connect(findEdit_, &QLineEdit::returnPressed, this, [this] { guarded([this] { findNext(); }); });

  // Each navigator button runs its matching nav handler under one guard.
  connect(navigator_, &RecordNavigator::clicked, this, [this](RecordNavigator::Button b) {
    guarded([this, b] {
      switch (b) {
        case RecordNavigator::nbFirst:
          navFirst();
          break;
        case RecordNavigator::nbPrior:
          navPrior();
          break;
        case RecordNavigator::nbNext:
          navNext();
          break;
        case RecordNavigator::nbLast:
          navLast();
          break;
        case RecordNavigator::nbInsert:
          navInsert();
          break;
        case RecordNavigator::nbDelete:
          navDelete();
          break;
        case RecordNavigator::nbEdit:
          navEdit();
          break;
        case RecordNavigator::nbPost:
          navPost();
          break;
        case RecordNavigator::nbCancel:
          navCancel();
          break;
        case RecordNavigator::nbRefresh:
          navRefresh();
          break;
      }
    });
  });

  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            // Not guarded here: onGridCurrentChanged guards its own work, and an invalid index is
            // ignored.
            if (current.isValid()) onGridCurrentChanged(current.row(), current.column());
          });
  connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& index) {
    guarded([this, index] { gridCellClicked(index.column()); });
  });
  connect(grid_, &QTableView::doubleClicked, this,
          [this] { guarded([this] { gridCellDoubleClicked(); }); });
  connect(grid_, &RecordGrid::deleteRequested, this, [this] { guarded([this] { navDelete(); }); });
  connect(grid_, &RecordGrid::deleteOneRequested, this,
          [this] { guarded([this] { deleteCurrentRecord(); }); });
  connect(grid_, &RecordGrid::lastRowRequested, this, [this] { guarded([this] { navLast(); }); });

  buildGridTools();

  // Errors the model meets, for example while writing a cell, are shown through prompts.
  model_->onError = [this](const QString& message) { prompts_.showError(this, message); };
  // A reordered view rebuilds the grid's columns and current cell through refreshGrid.
  model_->onViewReordered = [this] { refreshGrid(); };
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show places the window and opens the start-up table; later shows change
  // nothing.
  if (!shownOnce_) {
    shownOnce_ = true;
    // Centred on the screen, and never larger than its usable area: the
    // title bar and the first toolbar row must be on screen.
    if (QScreen* screen = this->screen()) {
      const QRect frame = frameGeometry();
      const QRect inner = geometry();
      // The margins are the frame's extra on each side, so PlaceWindow can fit the title bar on
      // screen too.
      const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                             frame.right() - inner.right(), frame.bottom() - inner.bottom());
      setGeometry(PlaceWindow(size(), minimumSize(), margins, screen->availableGeometry()));
    }
    // The command-line table is opened only once the window is on screen.
    openStartupTable();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) shutDown();
  // The close is always accepted; shutDown has already run when closed_ was false.
  event->accept();
}

// ---- Grid and table in step ---------------------------------------------------

QString MainWindow::currentFieldName() const {
  const QModelIndex cur = grid_->currentIndex();
  // With no current cell the name is empty.
  return cur.isValid() ? model_->fieldName(cur.column()) : QString();
}

void MainWindow::selectFieldColumn(const QString& fieldName) {
  if (!table_.active()) return;
  const int field = table_.fieldIndex(fieldName.toStdString());
  // An unknown name gives a negative index and nothing moves.
  if (field < 0) return;
  if (controlsDisabled_ > 0) {
    // While the controls are disabled the column is kept in pendingColumn_ and applied by
    // syncGridToTable when enableControls brings the count back to zero.
    pendingColumn_ = field;
    return;
  }
  const int row =
      grid_->currentIndex().isValid() ? grid_->currentIndex().row() : model_->currentRow();
  if (row < 0) return;
  // syncing_ makes onGridCurrentChanged ignore this move, so the table's record is not changed.
  syncing_ = true;
  grid_->setCurrentIndex(model_->index(row, field));
  syncing_ = false;
}

void MainWindow::refreshGrid() {
  // The current column is kept across the reload and restored through pendingColumn_.
  const int keepColumn = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : -1;
  model_->reload();
  // Column widths from the field widths, as the grid builds its columns.
  // The screen font may be proportional: a byte of the field is given the
  // width of a digit (the widest of the common characters), and a column is
  // never narrower than its title.
  const QFontMetrics fm(grid_->font());
  const QFontMetrics titleMetrics(grid_->horizontalHeader()->font());
  // At least 6 pixels per byte, or the font's average or digit width if wider.
  const int charWidth =
      std::max({6, fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0'))});
  for (int c = 0; c < model_->columnCount(); ++c) {
    const xbase::FieldDescriptor& fd = table_.field(c);
    int chars = fd.width;
    if (fd.isMemo()) chars = 12;
    else if (fd.storage == xbase::Storage::Date) chars = 10;
    else if (fd.storage == xbase::Storage::DateTime) chars = 19;
    // Example: a 100-byte character field is capped at 40 characters; a date field with an
    // 8-character name takes 10; a 2-byte field with a 2-letter name is raised to 4.
    chars = std::clamp(std::max<int>(chars, int(fd.name.size())), 4, 40);
    const int title = titleMetrics.horizontalAdvance(QString::fromLatin1(fd.name)) + 12;
    // At 7 pixels a character, a 10-character column is 78 pixels unless the title plus 12 pixels
    // is wider.
    grid_->setColumnWidth(c, std::max(chars * charWidth + 8, title));
  }
  // A column already pending wins over the one kept from before the reload.
  if (keepColumn >= 0 && keepColumn < model_->columnCount() && pendingColumn_ < 0)
    pendingColumn_ = keepColumn;
  showSortDirection();
  syncGridToTable();
  // The viewers follow only while controls are enabled; enableControls makes them follow later.
  if (viewers_ && controlsDisabled_ == 0) viewers_->dataControlsFollow();
  viewScan_->start();  // a partial view is finished in the background
}

bool MainWindow::makeViewWhole() {
  // A view already complete needs no long task; otherwise the result is what the scanner's finish
  // returns.
  if (table_.viewComplete()) return true;
  return viewScan_->finish(*longTasks_, QString::fromUtf8(kViewProgressText));
}

void MainWindow::syncGridToTable() {
  // A sync in progress, or disabled controls, defers this until syncing_ clears or enableControls
  // runs.
  if (syncing_ || controlsDisabled_ > 0) return;
  model_->viewGrew();  // a move may have read the view on past the model's rows
  // No record means row -1: no table, an empty view, or a record number of 0.
  const bool hasRow = table_.active() && table_.knownCount() > 0 && table_.recNo() != 0;
  // A record being inserted is the current one until it is posted or dropped.
  const int row = model_->hasNewRecord() ? model_->newRecordRow() : hasRow ? int(table_.row()) : -1;
  if (row >= model_->rowCount()) return;  // the model is re-read right after
  syncing_ = true;
  model_->setCurrentRow(row);
  if (row >= 0 && model_->columnCount() > 0) {
    // The pending column wins, then the grid's current column, then the first; it is clipped to
    // the last column.
    int column = pendingColumn_;
    if (column < 0 || column >= model_->columnCount())
      column = grid_->currentIndex().isValid() ? grid_->currentIndex().column() : 0;
    const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
    if (grid_->currentIndex() != target) grid_->setCurrentIndex(target);
    grid_->scrollTo(target);
  }
  // The pending column is used once and then cleared.
  pendingColumn_ = -1;
  syncing_ = false;
}

void MainWindow::onGridCurrentChanged(int row, int) {
  // Moves made by the code set syncing_ and are ignored here.
  if (syncing_ || !table_.active() || row < 0) return;
  if (model_->hasNewRecord()) {
    // Moving within the row being inserted changes nothing.
    if (row == model_->newRecordRow()) return;
    // Leaving the record being inserted: posted when it was given a value,
    // dropped when untouched. Posting may re-read the view, so the record
    // clicked is found again by its number.
    const uint32_t target = table_.recnoAt(uint32_t(row));
    guarded([this, target] {
      finishNewRecord(NewRecordEnd::Leave);
      // If the clicked record is no longer in the view, the grid goes back to the table's current
      // record.
      if (table_.rowOf(target) >= 0)
        table_.go(target);
      else
        syncGridToTable();
    });
    return;
  }
  // A click on the row already current does nothing.
  if (table_.recNo() != 0 && int(table_.row()) == row) return;
  guarded([this, row] {
    // An edit in progress is posted before the table moves to the clicked row.
    postPendingEdit();
    table_.moveToRow(uint32_t(row));
  });
}

void MainWindow::postPendingEdit() {
  if (!table_.active()) return;
  if (model_->hasNewRecord())
    finishNewRecord(NewRecordEnd::Leave);
  else if (table_.editing())
    table_.post();
}

void MainWindow::finishNewRecord(NewRecordEnd end) {
  if (!model_->hasNewRecord()) return;
  // Post posts whenever the table is editing; Leave posts only a touched record; an untouched
  // record left behind is cancelled and dropped from the model.
  const bool post =
      table_.editing() &&
      (end == NewRecordEnd::Post || (end == NewRecordEnd::Leave && model_->newRecordTouched()));
  if (post)
    table_.post();
  else if (table_.editing())
    table_.cancel();
  // The grid moves its current cell off a row that goes away; that is no
  // move of the user's.
  syncing_ = true;
  // The model keeps a posted record as a normal row and removes a dropped one.
  if (post) model_->newRecordPosted();
  else model_->dropNewRecord();
  syncing_ = false;
}

// A counter, so nested disable and enable pairs work.
void MainWindow::disableControls() { ++controlsDisabled_; }

void MainWindow::enableControls() {
  // Only the enable that brings the count to zero resyncs; an enable at zero does nothing.
  if (controlsDisabled_ > 0 && --controlsDisabled_ == 0) {
    syncGridToTable();
    if (viewers_) viewers_->dataControlsFollow();
  }
}

void MainWindow::recordChanged() {
  // The grid is brought to the new record before the viewers show it.
  syncGridToTable();
  if (viewers_) viewers_->recordChanged();
}

// The model's decoding turns field bytes into text; encodeText does the reverse for writing.
QString MainWindow::decodeBytes(std::string_view bytes) const { return model_->decode(bytes); }

std::string MainWindow::encodeText(const QString& text) const { return model_->encode(text); }

// ---- Handlers the other windows supply ---------------------------------------------

void MainWindow::setRecordViewers(std::unique_ptr<RecordViewers> viewers) {
  viewers_ = std::move(viewers);
}

void MainWindow::setTableTools(std::unique_ptr<TableTools> tools) { tools_ = std::move(tools); }

void MainWindow::showPictureField() {
  if (viewers_) viewers_->showPictureField();
}

// Visibility rule of the lower pane: shown only while a table with a memo
// file is open and "메모필드보기" is checked.
void MainWindow::showOrHideLowerPane() {
  // With no table open the pane keeps its current state.
  if (!table_.active()) return;
  showLowerPane(hasMemoFile_ && showMemoFieldsBox_->isChecked());
}

void MainWindow::showLowerPane(bool show) {
  // Both sit in the bottom of the column layout, the splitter directly above
  // the pane, so showing them restores that order.
  lowerPane_->setVisible(show);
  lowerPaneSplitter_->setVisible(show);
}

void MainWindow::memoFieldChosen() {
  // No item chosen leaves the memo field name empty.
  memoBoxField_ = memoFieldBox_->currentIndex() >= 0 ? memoFieldBox_->currentText() : QString();
  if (viewers_) viewers_->memoFieldChosen();
}

void MainWindow::pictureFieldChosen() {
  if (viewers_) viewers_->pictureFieldChosen();
}

void MainWindow::savePicture() {
  if (viewers_) viewers_->savePicture();
}

void MainWindow::showOrHidePictureWindow() {
  if (viewers_) viewers_->pictureWindowToggled();
}

void MainWindow::showMemoAsRtf() {
  if (viewers_) viewers_->showMemoAsRtf();
}

void MainWindow::showStructure() {
  if (tools_) tools_->showStructure();
}

void MainWindow::saveAsDat() {
  // An open cell editor is written into the model first, so postPendingEdit can post its value.
  grid_->commitEditor();
  postPendingEdit();  // the export reads what the file holds
  // Without installed table tools the command does nothing.
  if (tools_) tools_->exportDat();
}

void MainWindow::saveAsExcel() {
  grid_->commitEditor();
  postPendingEdit();  // the export reads what the file holds
  if (tools_) tools_->exportExcel();
}

void MainWindow::saveAsText(bool jsonLines) {
  grid_->commitEditor();
  postPendingEdit();  // the export reads what the file holds
  // jsonLines chooses between the two text formats the tools write.
  if (tools_) tools_->exportText(jsonLines);
}

void MainWindow::gridCellClicked(int column) {
  if (viewers_) viewers_->cellClicked(column);
}

void MainWindow::gridCellDoubleClicked() {
  if (viewers_) viewers_->cellDoubleClicked();
}

}  // namespace ravolin::app
