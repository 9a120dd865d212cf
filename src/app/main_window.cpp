// TfmViewDBF: construction and layout of every control. The positions and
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

#include "app/db_grid.h"
#include "app/db_navigator.h"
#include "app/long_task.h"
#include "app/table_model.h"
#include "app/view_scanner.h"
#include "ui/guard.h"
#include "ui/prompts.h"
#include "app/widgets.h"
#include "app/window_fit.h"

namespace ravolin::app {
namespace {

const QColor kPanelColor(239, 239, 239);  // 15724527

// Hints are written with CR LF line breaks; tool tips break at LF.
QString Hint(const char* text) {
  return QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QFrame* MakePanel(QWidget* parent, const QColor& color) {
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::NoFrame);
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
  b->setFocusPolicy(Qt::TabFocus);  // reached with Tab, pressed with Space
  return b;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* caption, const char* hint, int left,
                        int top, int width, bool blue) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  if (hint) c->setToolTip(Hint(hint));
  c->setGeometry(left, top, width, 17);
  if (blue) c->setStyleSheet(QStringLiteral("QCheckBox { color: #0000ff; }"));
  return c;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->move(left, top);
  l->adjustSize();
  return l;
}

}  // namespace

TfmViewDBF::TfmViewDBF(ravolin::ui::Prompts& prompts, const QStringList& arguments,
                       QWidget* parent)
    : QWidget(parent), prompts_(prompts), longTasks_(std::make_unique<LongTaskRunner>(this)) {
  setObjectName(QStringLiteral("fmViewDBF"));
  setWindowTitle(QStringLiteral("Ravolin 11.11"));
  setFont(WindowFont());
  resize(862, 789);

  DataSource1.DataSet = &ApolloTable1;
  DataSource1.AutoEdit = false;
  ApolloTable1.tableType = xbase::TableType::SXNSX;
  ApolloTable1.hideDeleted = true;  // records marked deleted are not shown
  ApolloTable1.afterScroll = [this] { ApolloTable1AfterScroll(); };

  BuildLayout();
  ConnectHandlers();
  FormCreate(arguments);
  InstallExtensions(*this);
}

TfmViewDBF::~TfmViewDBF() {
  // FormDestroy: the table must not call back into a half-destroyed window.
  ApolloTable1.afterScroll = nullptr;
  if (!closed_) FormClose();
}

void TfmViewDBF::BuildLayout() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Panel1 = MakePanel(this, kPanelColor);
  Panel1->setFixedHeight(121);
  BuildToolbar();
  column->addWidget(Panel1);

  DBGridEh1 = new DbGrid(this);
  model_ = new TableModel(ApolloTable1, this);
  viewScan_ = std::make_unique<ViewScanner>(ApolloTable1);
  viewScan_->onGrew = [this] { model_->viewGrew(); };
  DBGridEh1->setModel(model_);
  DBGridEh1->setStyleSheet(QStringLiteral(
      "QHeaderView::section { background-color: rgb(239,239,239); border: 0px;"
      " border-right: 1px solid #a0a0a0; border-bottom: 1px solid #a0a0a0; padding-left: 3px; }"
      "QTableCornerButton::section { background-color: rgb(239,239,239); border: 0px;"
      " border-right: 1px solid #a0a0a0; border-bottom: 1px solid #a0a0a0; }"));
  auto* gridRow = new QHBoxLayout;
  gridRow->setContentsMargins(0, 0, 0, 0);
  gridRow->setSpacing(0);
  gridRow->addWidget(DBGridEh1->indicator());
  gridRow->addWidget(DBGridEh1, 1);
  column->addLayout(gridRow, 1);

  PanMemo = new QFrame(this);
  PanMemo->setFixedHeight(362);
  spl = new SplitterBar(PanMemo, SplitterBar::Target::Below, this);
  column->addWidget(spl);
  column->addWidget(PanMemo);
  BuildLowerPane();

  BuildMessagePanel();
  NameControls();

  spl->maxTargetHeight = [this] {
    return height() - Panel1->height() - spl->height() - GridMinimumHeight();
  };
  connect(spl, &SplitterBar::dragged, this, [this] { lowerPaneWanted_ = PanMemo->height(); });
  RxSplitter1->maxTargetHeight = [this] { return PanMemo->height() - RxSplitter1->height(); };
  connect(RxSplitter1, &SplitterBar::dragged, this,
          [this] { memoSectionWanted_ = Pan_memo->height(); });
  setMinimumSize(MinimumWindowSize());
  PanMemo->installEventFilter(this);
  BindKeys();
}

int TfmViewDBF::GridMinimumHeight() const {
  const int frame = 2 * DBGridEh1->frameWidth();
  return frame + DBGridEh1->horizontalHeader()->sizeHint().height() +
         10 * DBGridEh1->verticalHeader()->defaultSectionSize() +
         DBGridEh1->horizontalScrollBar()->sizeHint().height();
}

namespace {
// The smallest lower pane: the memo section's field list and "-> RTF".
constexpr int kLowerPaneMinimum = 150;
}  // namespace

QSize TfmViewDBF::MinimumWindowSize() const {
  int right = 0;
  for (const QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    right = std::max(right, control->geometry().right());
  return QSize(right + 12, Panel1->height() + GridMinimumHeight() + spl->height() +
                               kLowerPaneMinimum);
}

void TfmViewDBF::FitLowerPane() {
  const int fixedAbove = Panel1->height() + spl->height();
  const int pane =
      LowerPaneHeight(lowerPaneWanted_, kLowerPaneMinimum, height(), fixedAbove, GridMinimumHeight());
  fittingLowerPane_ = true;
  if (PanMemo->height() != pane || PanMemo->minimumHeight() != pane) PanMemo->setFixedHeight(pane);
  fittingLowerPane_ = false;
  // Inside the pane the picture section gives way first.
  const int memo = std::min(memoSectionWanted_, std::max(0, pane - RxSplitter1->height()));
  if (Pan_memo->minimumHeight() != memo) Pan_memo->setFixedHeight(memo);
}

void TfmViewDBF::BindKeys() {
  // Each key runs what its control runs, and the control's tool tip names it.
  auto bind = [this](QWidget* control, const QKeySequence& key, std::function<void()> handler) {
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this, handler] { Guarded([&] { handler(); }); });
    const QString keyText = key.toString(QKeySequence::NativeText);
    const QString tip = control->toolTip();
    control->setToolTip(tip.isEmpty() ? keyText : tip + QStringLiteral(" (") + keyText + QLatin1Char(')'));
  };
  bind(SpeedButton2, QKeySequence(Qt::CTRL | Qt::Key_O), [this] { SpeedButton2Click(); });
  bind(SpeedButton1, QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { SpeedButton1Click(); });
  bind(eFind, QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
    eFind->setFocus(Qt::ShortcutFocusReason);
    eFind->selectAll();
  });
  bind(btnFind, QKeySequence(Qt::Key_F3), [this] { btnFindClick(); });
  bind(eQ, QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
    eQ->setFocus(Qt::ShortcutFocusReason);
    eQ->selectAll();
  });
  bind(suiButton3, QKeySequence(Qt::Key_F1), [this] { suiButton3Click(); });
  bind(suiButton4, QKeySequence(Qt::CTRL | Qt::Key_E), [this] { suiButton4Click(); });
  bind(DBNavigator1->button(DbNavigator::nbRefresh), QKeySequence(Qt::Key_F5),
       [this] { NavRefresh(); });
  suiButton2->setToolTip(suiButton2->toolTip() + QStringLiteral(" (Delete)"));
}

bool TfmViewDBF::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PanMemo && event->type() == QEvent::Resize && !fittingLowerPane_ &&
      PanMemo->isVisible() && PanMemo->minimumHeight() == PanMemo->maximumHeight())
    lowerPaneWanted_ = PanMemo->minimumHeight();
  return QWidget::eventFilter(watched, event);
}

void TfmViewDBF::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitLowerPane();
}

void TfmViewDBF::NameControls() {
  const std::pair<QObject*, const char*> controls[] = {
      {Panel1, "Panel1"},           {SpeedButton1, "SpeedButton1"}, {SpeedButton2, "SpeedButton2"},
      {SpeedButton3, "SpeedButton3"}, {SpeedButton4, "SpeedButton4"}, {SpeedButton6, "SpeedButton6"},
      {suiButton2, "suiButton2"},   {SpeedButton7, "SpeedButton7"}, {suiButton5, "suiButton5"},
      {suiButton4, "suiButton4"},   {RxGIFAnimator1, "RxGIFAnimator1"}, {CheckBox1, "CheckBox1"},
      {Lafile, "Lafile"},           {CheckBox2, "CheckBox2"},     {Label4, "Label4"},
      {cbVMemo, "cbVMemo"},         {Label1, "Label1"},           {eQ, "eQ"},
      {btnQuery, "btnQuery"},       {suiButton3, "suiButton3"},   {suiButton1, "suiButton1"},
      {suiButton7, "suiButton7"},   {DBNavigator1, "DBNavigator1"}, {Label5, "Label5"},
      {eFind, "eFind"},             {btnFind, "btnFind"},         {DBGridEh1, "DBGridEh1"},
      {spl, "spl"},                 {PanMemo, "PanMemo"},         {Pan_memo, "Pan_memo"},
      {Panel3, "Panel3"},           {Label2, "Label2"},           {cbMEMO, "cbMEMO"},
      {suiButton6, "suiButton6"},   {DBMemo1, "DBMemo1"},         {RxSplitter1, "RxSplitter1"},
      {Pan_pic, "Pan_pic"},         {Panel2, "Panel2"},           {Label3, "Label3"},
      {cbPic, "cbPic"},             {btnJPG, "btnJPG"},           {ckVpicwin, "ckVpicwin"},
      {Pan_jpg, "Pan_jpg"},         {imgPic, "imgPic"},           {PanMSG, "PanMSG"},
      {laMSG, "laMSG"},             {SpeedButton5, "SpeedButton5"}, {Timer1, "Timer1"},
  };
  for (const auto& [control, name] : controls) control->setObjectName(QLatin1String(name));
}

void TfmViewDBF::BuildToolbar() {
  QWidget* p = Panel1;
  SpeedButton1 = MakeButton(p, "닫기", nullptr, 12, 8, 57, 29);
  SpeedButton2 = MakeButton(p, "열기", "DBF 불러오기", 80, 8, 53, 29);
  SpeedButton3 = MakeButton(p, "DBF 구조", "필드정보보기, DBF 생성하기", 144, 8, 77, 29);
  SpeedButton4 = MakeButton(p, "정렬", "현재 필드를 기준으로 정렬", 224, 8, 57, 29);
  SpeedButton6 = MakeButton(p, "r", "정렬취소, 원상태로", 280, 8, 25, 29);
  SpeedButton6->setIcon(CrossIcon(16, Qt::black));
  SpeedButton6->setToolButtonStyle(Qt::ToolButtonIconOnly);
  suiButton2 = MakeButton(p, "1개 삭제", "데이타 1개 삭제", 312, 8, 65, 29);
  SpeedButton7 = MakeButton(p, "전체삭제", "데이타 완전삭제", 376, 8, 69, 29);
  suiButton5 = MakeButton(p, "DAT파일로", "DAT 파일로 저장", 476, 8, 77, 29);
  suiButton4 = MakeButton(p, "엑셀파일로", "엑셀파일로 저장, 검색적용", 556, 8, 77, 29);

  RxGIFAnimator1 = new LogoAnimator(p);
  RxGIFAnimator1->setGeometry(691, 8, 129, 22);
  RxGIFAnimator1->setToolTip(Hint("클릭 !\r\nQuendaro 홈페이지로"));

  CheckBox1 = MakeCheckBox(p, "입력가능", "데이타파일에 직업 입력하여 수정가능하게", 12, 40, 69,
                           true);
  Lafile = new QLabel(p);
  Lafile->setGeometry(132, 44, 410, 14);
  CheckBox2 = MakeCheckBox(p, "저장후XLS열기", "저장된 엑셀파일 열기", 548, 42, 101, false);
  Label4 = MakeLabel(p, QStringLiteral("ver.2011.11.17"), 716, 40);
  cbVMemo = MakeCheckBox(p, "메모필드보기", nullptr, 12, 56, 97, true);
  cbVMemo->setChecked(true);

  Label1 = MakeLabel(p, QStringLiteral("필터조건"), 128, 72);
  eQ = new QLineEdit(p);
  eQ->setGeometry(180, 68, 353, 21);
  btnQuery = MakeButton(p, "필터링!", "검색식 적용", 536, 68, 57, 21);
  suiButton3 = MakeButton(p, "?", "검색 도움말", 592, 68, 21, 21);
  suiButton1 = MakeButton(p, "해제", "검색상태를 종료하고 전체 자료 보기", 616, 68, 41, 21);
  suiButton7 = MakeButton(p, "자료갯수", nullptr, 660, 68, 57, 21);

  DBNavigator1 = new DbNavigator(p);
  DBNavigator1->setGeometry(8, 96, 198, 21);
  Label5 = MakeLabel(p, QStringLiteral("검색"), 220, 100);
  eFind = new QLineEdit(p);
  eFind->setGeometry(248, 96, 85, 21);
  btnFind = MakeButton(p, "다음검색", "검색식 적용", 336, 96, 57, 21);
}

void TfmViewDBF::BuildLowerPane() {
  auto* pane = new QVBoxLayout(PanMemo);
  pane->setContentsMargins(0, 0, 0, 0);
  pane->setSpacing(0);

  // The memo section.
  Pan_memo = new QFrame(PanMemo);
  Pan_memo->setFixedHeight(177);
  auto* memoRow = new QHBoxLayout(Pan_memo);
  memoRow->setContentsMargins(0, 0, 0, 0);
  memoRow->setSpacing(0);
  Panel3 = MakePanel(Pan_memo, kPanelColor);
  Panel3->setFixedWidth(105);
  Label2 = MakeLabel(Panel3, QStringLiteral("메모필드"), 8, 8);
  cbMEMO = new QComboBox(Panel3);
  cbMEMO->setGeometry(8, 24, 89, 20);
  suiButton6 = MakeButton(Panel3, "-> RTF", "RTF 보기", 19, 48, 66, 21);
  DBMemo1 = new QPlainTextEdit(Pan_memo);
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoRow->addWidget(Panel3);
  memoRow->addWidget(DBMemo1, 1);
  pane->addWidget(Pan_memo);

  RxSplitter1 = new SplitterBar(Pan_memo, SplitterBar::Target::Above, PanMemo);
  pane->addWidget(RxSplitter1);

  // The picture section.
  Pan_pic = new QFrame(PanMemo);
  auto* picRow = new QHBoxLayout(Pan_pic);
  picRow->setContentsMargins(0, 0, 0, 0);
  picRow->setSpacing(0);
  Panel2 = MakePanel(Pan_pic, kPanelColor);
  Panel2->setFixedWidth(105);
  Label3 = MakeLabel(Panel2, QStringLiteral("그림필드"), 8, 8);
  cbPic = new QComboBox(Panel2);
  cbPic->setGeometry(8, 24, 85, 20);
  btnJPG = MakeButton(Panel2, "그림저장", "오른쪽 그림 파일로 저장", 19, 48, 66, 21);
  ckVpicwin = MakeCheckBox(Panel2, "그림창보기", nullptr, 8, 84, 90, true);
  Pan_jpg = MakePanel(Pan_pic, Qt::white);
  imgPic = new QWidget(Pan_jpg);
  imgPic->setToolTip(Hint("더블클릭=그림보기\r\n모서리끌기=크기조절"));
  imgPic->setGeometry(0, 0, 0, 0);
  picRow->addWidget(Panel2);
  picRow->addWidget(Pan_jpg, 1);
  pane->addWidget(Pan_pic, 1);

  // Both lists start with one item and nothing selected.
  for (QComboBox* box : {cbMEMO, cbPic}) {
    box->addItem(QStringLiteral("그림필드선택"));
    box->setCurrentIndex(-1);
  }
}

void TfmViewDBF::BuildMessagePanel() {
  PanMSG = MakePanel(this, QColor(255, 255, 0));
  PanMSG->setFrameShape(QFrame::Panel);
  PanMSG->setFrameShadow(QFrame::Raised);
  PanMSG->setGeometry(112, 132, 409, 77);
  laMSG = new QLabel(PanMSG);
  laMSG->setGeometry(16, 24, 377, 41);
  laMSG->setAlignment(Qt::AlignCenter);
  laMSG->setWordWrap(true);
  SpeedButton5 = MakeButton(PanMSG, "r", nullptr, 409 - 23, 0, 23, 22);
  SpeedButton5->setIcon(CrossIcon(16, Qt::black));
  SpeedButton5->setToolButtonStyle(Qt::ToolButtonIconOnly);
  SpeedButton5->setAutoRaise(true);
  PanMSG->hide();
  PanMSG->raise();

  Timer1 = new QTimer(this);
  Timer1->setInterval(5000);
  Timer1->setTimerType(Qt::PreciseTimer);
}

void TfmViewDBF::Guarded(const std::function<void()>& body) {
  ravolin::ui::RunGuarded(this, prompts_, body);
}

void TfmViewDBF::ConnectHandlers() {
  auto on = [this](QToolButton* b, void (TfmViewDBF::*handler)()) {
    connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([&] { (this->*handler)(); }); });
  };
  on(SpeedButton1, &TfmViewDBF::SpeedButton1Click);
  on(SpeedButton2, &TfmViewDBF::SpeedButton2Click);
  on(SpeedButton3, &TfmViewDBF::SpeedButton3Click);
  on(SpeedButton4, &TfmViewDBF::SpeedButton4Click);
  on(SpeedButton6, &TfmViewDBF::SpeedButton6Click);
  on(suiButton2, &TfmViewDBF::suiButton2Click);
  on(SpeedButton7, &TfmViewDBF::SpeedButton7Click);
  on(suiButton5, &TfmViewDBF::suiButton5Click);
  on(suiButton4, &TfmViewDBF::suiButton4Click);
  on(btnQuery, &TfmViewDBF::btnQueryClick);
  on(suiButton3, &TfmViewDBF::suiButton3Click);
  on(suiButton1, &TfmViewDBF::suiButton1Click);
  on(suiButton7, &TfmViewDBF::suiButton7Click);
  on(btnFind, &TfmViewDBF::btnFindClick);
  on(SpeedButton5, &TfmViewDBF::SpeedButton5Click);
  on(suiButton6, &TfmViewDBF::suiButton6Click);
  on(btnJPG, &TfmViewDBF::btnJPGClick);

  connect(RxGIFAnimator1, &LogoAnimator::clicked, this,
          [this] { Guarded([this] { RxGIFAnimator1Click(); }); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { Guarded([this] { CheckBox1Click(); }); });
  connect(cbVMemo, &QCheckBox::clicked, this, [this] { Guarded([this] { cbVMemoClick(); }); });
  connect(ckVpicwin, &QCheckBox::clicked, this, [this] { Guarded([this] { ckVpicwinClick(); }); });
  connect(cbMEMO, &QComboBox::activated, this, [this] { Guarded([this] { cbMEMOChange(); }); });
  connect(cbPic, &QComboBox::activated, this, [this] { Guarded([this] { cbPicChange(); }); });

  // Enter in eQ / eFind is swallowed and runs the row's button (eQKeyPress,
  // eFindKeyPress).
  connect(eQ, &QLineEdit::returnPressed, this, [this] { Guarded([this] { btnQueryClick(); }); });
  connect(eFind, &QLineEdit::returnPressed, this,
          [this] { Guarded([this] { btnFindClick(); }); });

  connect(DBNavigator1, &DbNavigator::clicked, this, [this](DbNavigator::Button b) {
    Guarded([this, b] {
      switch (b) {
        case DbNavigator::nbFirst: NavFirst(); break;
        case DbNavigator::nbPrior: NavPrior(); break;
        case DbNavigator::nbNext: NavNext(); break;
        case DbNavigator::nbLast: NavLast(); break;
        case DbNavigator::nbInsert: NavInsert(); break;
        case DbNavigator::nbDelete: NavDelete(); break;
        case DbNavigator::nbEdit: NavEdit(); break;
        case DbNavigator::nbPost: NavPost(); break;
        case DbNavigator::nbCancel: NavCancel(); break;
        case DbNavigator::nbRefresh: NavRefresh(); break;
      }
    });
  });

  connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (current.isValid()) OnGridCurrentChanged(current.row(), current.column());
          });
  connect(DBGridEh1, &QTableView::clicked, this, [this](const QModelIndex& index) {
    Guarded([this, index] { DBGridEh1CellClick(index.column()); });
  });
  connect(DBGridEh1, &QTableView::doubleClicked, this,
          [this] { Guarded([this] { DBGridEh1DblClick(); }); });
  connect(DBGridEh1, &DbGrid::deleteRequested, this, [this] { Guarded([this] { NavDelete(); }); });
  connect(DBGridEh1, &DbGrid::deleteOneRequested, this,
          [this] { Guarded([this] { suiButton2Click(); }); });
  connect(DBGridEh1, &DbGrid::lastRowRequested, this, [this] { Guarded([this] { NavLast(); }); });

  model_->onError = [this](const QString& message) { prompts_.showError(this, message); };
  model_->onViewReordered = [this] { RefreshGrid(); };
}

void TfmViewDBF::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shownOnce_) {
    shownOnce_ = true;
    // Centred on the screen, and never larger than its usable area: the
    // title bar and the first toolbar row must be on screen.
    if (QScreen* screen = this->screen()) {
      const QRect frame = frameGeometry();
      const QRect inner = geometry();
      const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                             frame.right() - inner.right(), frame.bottom() - inner.bottom());
      setGeometry(PlaceWindow(size(), minimumSize(), margins, screen->availableGeometry()));
    }
    FormShow();
  }
}

void TfmViewDBF::closeEvent(QCloseEvent* event) {
  if (!closed_) FormClose();
  event->accept();
}

// ---- Grid and table in step ---------------------------------------------------

QString TfmViewDBF::CurrentFieldName() const {
  const QModelIndex cur = DBGridEh1->currentIndex();
  return cur.isValid() ? model_->fieldName(cur.column()) : QString();
}

void TfmViewDBF::SelectFieldColumn(const QString& fieldName) {
  if (!ApolloTable1.active()) return;
  const int field = ApolloTable1.fieldIndex(fieldName.toStdString());
  if (field < 0) return;
  if (controlsDisabled_ > 0) {
    pendingColumn_ = field;
    return;
  }
  const int row = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().row()
                                                      : model_->currentRow();
  if (row < 0) return;
  syncing_ = true;
  DBGridEh1->setCurrentIndex(model_->index(row, field));
  syncing_ = false;
}

void TfmViewDBF::RefreshGrid() {
  const int keepColumn = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().column()
                                                             : -1;
  model_->reload();
  // Column widths from the field widths, as the grid builds its columns.
  // The screen font may be proportional: a byte of the field is given the
  // width of a digit (the widest of the common characters), and a column is
  // never narrower than its title.
  const QFontMetrics fm(DBGridEh1->font());
  const QFontMetrics titleMetrics(DBGridEh1->horizontalHeader()->font());
  const int charWidth =
      std::max({6, fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0'))});
  for (int c = 0; c < model_->columnCount(); ++c) {
    const xbase::FieldDescriptor& fd = ApolloTable1.field(c);
    int chars = fd.width;
    if (fd.isMemo()) chars = 12;
    else if (fd.storage == xbase::Storage::Date) chars = 10;
    else if (fd.storage == xbase::Storage::DateTime) chars = 19;
    chars = std::clamp(std::max<int>(chars, int(fd.name.size())), 4, 40);
    const int title = titleMetrics.horizontalAdvance(QString::fromLatin1(fd.name)) + 12;
    DBGridEh1->setColumnWidth(c, std::max(chars * charWidth + 8, title));
  }
  if (keepColumn >= 0 && keepColumn < model_->columnCount() && pendingColumn_ < 0)
    pendingColumn_ = keepColumn;
  SyncGridToTable();
  if (viewers_ && controlsDisabled_ == 0) viewers_->dataControlsFollow();
  viewScan_->start();  // a partial view is finished in the background
}

bool TfmViewDBF::WholeView() {
  if (ApolloTable1.viewComplete()) return true;
  return viewScan_->finish(*longTasks_, QString::fromUtf8(kViewProgressText));
}

void TfmViewDBF::SyncGridToTable() {
  if (syncing_ || controlsDisabled_ > 0) return;
  model_->viewGrew();  // a move may have read the view on past the model's rows
  const bool hasRow = ApolloTable1.active() && ApolloTable1.knownCount() > 0 && ApolloTable1.recNo() != 0;
  // A record being inserted is the current one until it is posted or dropped.
  const int row = model_->hasNewRecord() ? model_->newRecordRow()
                  : hasRow               ? int(ApolloTable1.row())
                                         : -1;
  if (row >= model_->rowCount()) return;  // the model is re-read right after
  syncing_ = true;
  model_->setCurrentRow(row);
  if (row >= 0 && model_->columnCount() > 0) {
    int column = pendingColumn_;
    if (column < 0 || column >= model_->columnCount())
      column = DBGridEh1->currentIndex().isValid() ? DBGridEh1->currentIndex().column() : 0;
    const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
    if (DBGridEh1->currentIndex() != target) DBGridEh1->setCurrentIndex(target);
    DBGridEh1->scrollTo(target);
  }
  pendingColumn_ = -1;
  syncing_ = false;
}

void TfmViewDBF::OnGridCurrentChanged(int row, int) {
  if (syncing_ || !ApolloTable1.active() || row < 0) return;
  if (model_->hasNewRecord()) {
    if (row == model_->newRecordRow()) return;
    // Leaving the record being inserted: posted when it was given a value,
    // dropped when untouched. Posting may re-read the view, so the record
    // clicked is found again by its number.
    const uint32_t target = ApolloTable1.recnoAt(uint32_t(row));
    Guarded([this, target] {
      FinishNewRecord(NewRecordEnd::Leave);
      if (ApolloTable1.rowOf(target) >= 0) ApolloTable1.go(target);
      else SyncGridToTable();
    });
    return;
  }
  if (ApolloTable1.recNo() != 0 && int(ApolloTable1.row()) == row) return;
  Guarded([this, row] {
    PostPendingEdit();
    ApolloTable1.moveToRow(uint32_t(row));
  });
}

void TfmViewDBF::PostPendingEdit() {
  if (!ApolloTable1.active()) return;
  if (model_->hasNewRecord()) FinishNewRecord(NewRecordEnd::Leave);
  else if (ApolloTable1.editing()) ApolloTable1.post();
}

void TfmViewDBF::FinishNewRecord(NewRecordEnd end) {
  if (!model_->hasNewRecord()) return;
  const bool post = ApolloTable1.editing() &&
                    (end == NewRecordEnd::Post ||
                     (end == NewRecordEnd::Leave && model_->newRecordTouched()));
  if (post) ApolloTable1.post();
  else if (ApolloTable1.editing()) ApolloTable1.cancel();
  // The grid moves its current cell off a row that goes away; that is no
  // move of the user's.
  syncing_ = true;
  if (post) model_->newRecordPosted();
  else model_->dropNewRecord();
  syncing_ = false;
}

void TfmViewDBF::DisableControls() { ++controlsDisabled_; }

void TfmViewDBF::EnableControls() {
  if (controlsDisabled_ > 0 && --controlsDisabled_ == 0) {
    SyncGridToTable();
    if (viewers_) viewers_->dataControlsFollow();
  }
}

void TfmViewDBF::ApolloTable1AfterScroll() {
  SyncGridToTable();
  if (viewers_) viewers_->recordChanged();
}

QString TfmViewDBF::DecodeBytes(std::string_view bytes) const { return model_->decode(bytes); }

std::string TfmViewDBF::EncodeText(const QString& text) const { return model_->encode(text); }

// ---- Handlers the other windows supply ---------------------------------------------

void TfmViewDBF::setRecordViewers(std::unique_ptr<RecordViewers> viewers) {
  viewers_ = std::move(viewers);
}

void TfmViewDBF::setTableTools(std::unique_ptr<TableTools> tools) { tools_ = std::move(tools); }

void TfmViewDBF::ShowPictureField() {
  if (viewers_) viewers_->showPictureField();
}

// Visibility rule of the lower pane: shown only while a table with a memo
// file is open and "메모필드보기" is checked.
void TfmViewDBF::cbVMemoClick() {
  if (!ApolloTable1.active()) return;
  ShowLowerPane(HasMemoFile && cbVMemo->isChecked());
}

void TfmViewDBF::ShowLowerPane(bool show) {
  // Both sit in the bottom of the column layout, the splitter directly above
  // the pane, so showing them restores that order.
  PanMemo->setVisible(show);
  spl->setVisible(show);
}

void TfmViewDBF::cbMEMOChange() {
  DBMemo1DataField = cbMEMO->currentIndex() >= 0 ? cbMEMO->currentText() : QString();
  if (viewers_) viewers_->memoFieldChosen();
}

void TfmViewDBF::cbPicChange() {
  if (viewers_) viewers_->pictureFieldChosen();
}

void TfmViewDBF::btnJPGClick() {
  if (viewers_) viewers_->savePicture();
}

void TfmViewDBF::ckVpicwinClick() {
  if (viewers_) viewers_->pictureWindowToggled();
}

void TfmViewDBF::suiButton6Click() {
  if (viewers_) viewers_->showMemoAsRtf();
}

void TfmViewDBF::SpeedButton3Click() {
  if (tools_) tools_->showStructure();
}

void TfmViewDBF::suiButton5Click() {
  DBGridEh1->commitEditor();
  PostPendingEdit();  // the export reads what the file holds
  if (tools_) tools_->exportDat();
}

void TfmViewDBF::suiButton4Click() {
  DBGridEh1->commitEditor();
  PostPendingEdit();  // the export reads what the file holds
  if (tools_) tools_->exportExcel();
}

void TfmViewDBF::DBGridEh1CellClick(int column) {
  if (viewers_) viewers_->cellClicked(column);
}

void TfmViewDBF::DBGridEh1DblClick() {
  if (viewers_) viewers_->cellDoubleClicked();
}

}  // namespace ravolin::app
