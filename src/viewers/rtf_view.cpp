#include "viewers/rtf_view.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <stdexcept>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "common/codepage.h"
#include "ui/screen_font.h"
#include "ui/text_codec.h"
#include "viewers/codecs/forced_conversion.h"
#include "viewers/codecs/rtf_reader.h"
#include "viewers/rtf_document.h"

namespace ravolin::viewers {

namespace {

QFont WindowFont() { return ui::GulimCheFont(12); }

QString Decode(const std::string& bytes, int codePage) { return ui::DecodeText(bytes, codePage); }

bool WriteWhole(const QString& path, const std::string& bytes, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    *error = f.errorString();
    return false;
  }
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !f.flush()) {
    *error = f.errorString();
    return false;
  }
  return true;
}

}  // namespace

TfmVrtf::TfmVrtf(QWidget* owner, ui::Prompts& prompts, int codePage)
    : QDialog(owner), prompts_(prompts), codePage_(codePage) {
  setObjectName(QStringLiteral("fmVrtf"));
  setWindowTitle(QStringLiteral("RTF"));
  setFont(WindowFont());
  resize(601, 469);
  if (owner) {
    const QRect o = owner->window()->frameGeometry();
    move(o.center() - QPoint(601 / 2, 469 / 2));
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(45);
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, QColor(239, 239, 239));  // 15724527
  Panel1->setPalette(pal);
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(8, 8, 8, 8);
  SpeedButton1 = new QPushButton(QStringLiteral("닫기"), Panel1);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  btnConv = new QPushButton(QStringLiteral("강제변환"), Panel1);
  btnConv->setObjectName(QStringLiteral("btnConv"));
  btnConv->setVisible(false);
  Lamsg = new QLabel(QString(13, QLatin1Char(' ')), Panel1);
  Lamsg->setObjectName(QStringLiteral("Lamsg"));
  bar->addWidget(SpeedButton1);
  bar->addWidget(btnConv);
  bar->addSpacing(12);
  bar->addWidget(Lamsg, 1);
  layout->addWidget(Panel1);

  RzPageControl1 = new QTabWidget(this);
  RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
  RzPageControl1->setStyleSheet(
      QStringLiteral("QTabBar::tab { width: 100px; height: 22px; padding: 0px; }"));
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  eRE = new QTextEdit(TabSheet1);
  eRE->setObjectName(QStringLiteral("eRE"));
  eRE->setFrameShape(QFrame::NoFrame);
  eRE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  eRE->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  eRE->setFont(WindowFont());
  eRE->document()->setDefaultFont(WindowFont());
  auto* l1 = new QVBoxLayout(TabSheet1);
  l1->setContentsMargins(0, 0, 0, 0);
  l1->addWidget(eRE);
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  eMemo = new QPlainTextEdit(TabSheet2);
  eMemo->setObjectName(QStringLiteral("eMemo"));
  eMemo->setFrameShape(QFrame::NoFrame);
  eMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  eMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* l2 = new QVBoxLayout(TabSheet2);
  l2->setContentsMargins(0, 0, 0, 0);
  l2->addWidget(eMemo);
  RzPageControl1->addTab(TabSheet1, QStringLiteral("원본"));
  RzPageControl1->addTab(TabSheet2, QStringLiteral("강제변환"));
  RzPageControl1->setCurrentIndex(0);
  layout->addWidget(RzPageControl1, 1);

  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(btnConv, &QPushButton::clicked, this, [this] { btnConvClick(); });
  connect(RzPageControl1, &QTabWidget::currentChanged, this, [this] { RzPageControl1Change(); });
  FormCreate();
}

void TfmVrtf::FormCreate() { Converted = false; }

void TfmVrtf::ChooseMode() {
  plainTextMode_ = !rtf::LooksLikeRtf(SourceText);
  eRE->setAcceptRichText(!plainTextMode_);
  if (plainTextMode_) Lamsg->setText(QString::fromUtf8(kPlainTextNotice));
}

bool TfmVrtf::LoadFromFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  const std::string bytes(data.constData(), static_cast<size_t>(data.size()));
  if (plainTextMode_) {
    eRE->setPlainText(Decode(bytes, codePage_));
  } else {
    rtf::ReadOptions options;
    options.defaultCodePage = codePage_;
    FillTextDocument(rtf::ReadRtf(bytes, options), *eRE->document());
  }
  // Filling the document carries the control's cursor to the end, and the
  // control scrolls to its cursor when first shown: start at the top.
  eRE->moveCursor(QTextCursor::Start);
  return true;
}

void TfmVrtf::RzPageControl1Change() {
  if (!Converted) btnConvClick();
}

void TfmVrtf::btnConvClick() {
  Converted = true;
  ui::RunGuarded(this, prompts_, [this] {
    QString text = Decode(ForcedConversion(SourceText), codePage_);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    eMemo->setPlainText(text);
  });
}

void TfmVrtf::SpeedButton1Click() { close(); }

QString WriteRtfExchangeFile(const QString& programDir, const std::string& bytes) {
  QString error;
  const QString first = QDir(programDir).filePath(QString::fromLatin1(kRtfExchangeFileName));
  if (!programDir.isEmpty() && WriteWhole(first, bytes, &error)) return first;
  const QString fallback = QDir(QDir::tempPath()).filePath(QString::fromLatin1(kRtfExchangeFileName));
  if (WriteWhole(fallback, bytes, &error)) return fallback;
  throw std::runtime_error(
      QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(first), error)
          .toStdString());
}

std::unique_ptr<TfmVrtf> OpenRtfView(QWidget* owner, const std::string& memoBytes, int codePage,
                                     const QString& programDir, ui::Prompts& prompts) {
  std::unique_ptr<TfmVrtf> window;
  QString file;
  if (!ui::RunGuarded(owner, prompts, [&] { file = WriteRtfExchangeFile(programDir, memoBytes); }))
    return nullptr;
  window = std::make_unique<TfmVrtf>(owner, prompts, codePage);
  window->SourceText = memoBytes;
  window->ChooseMode();
  bool loaded = false;
  try {
    loaded = window->LoadFromFile(file);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    prompts.tell(owner, QString::fromUtf8(kRtfLoadError));
    return nullptr;
  }
  window->RzPageControl1->setCurrentIndex(0);
  return window;
}

void ShowRtfView(QWidget* owner, const std::string& memoBytes, int codePage,
                 const QString& programDir, ui::Prompts& prompts,
                 const std::function<void(QDialog&)>& showModal) {
  std::unique_ptr<TfmVrtf> window = OpenRtfView(owner, memoBytes, codePage, programDir, prompts);
  if (!window) return;
  window->setModal(true);
  if (showModal) showModal(*window);
  else window->exec();
}

}  // namespace ravolin::viewers
