/*
 * Shows a memo's RTF in a modal dialog with two tabs: the formatted text under 원본 and a forced
 * plain-text conversion under 강제변환. ShowRtfView calls OpenRtfView, which writes the memo bytes to
 * an exchange file and builds the RtfView. It then stores sourceText, lets chooseMode pick rich or
 * plain text from that source, and loads the exchange file back into the first tab. The second tab
 * is filled only when asked for: the first tab change runs forceConversion, and after that the
 * converted flag stops tabChanged from running it again.
 */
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

// Writes the whole buffer and flushes it. On failure it puts the file's error text in *error and
// returns false, leaving the message to the caller.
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

RtfView::RtfView(QWidget* owner, ui::Prompts& prompts, int codePage)
    : QDialog(owner), prompts_(prompts), codePage_(codePage) {
  setObjectName(QStringLiteral("rtfView"));
  setWindowTitle(QStringLiteral("RTF"));
  setFont(WindowFont());
  resize(601, 469);
  // Centres the dialog on the frame of the owner's top-level window, using its starting 601 x 469
  // size; without an owner, Qt chooses the position.
  if (owner) {
    const QRect o = owner->window()->frameGeometry();
    move(o.center() - QPoint(601 / 2, 469 / 2));
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  toolbar = new QWidget(this);
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setFixedHeight(45);
  toolbar->setAutoFillBackground(true);
  QPalette pal = toolbar->palette();
  pal.setColor(QPalette::Window, QColor(239, 239, 239));  // 15724527
  toolbar->setPalette(pal);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(8, 8, 8, 8);
  closeButton = new QPushButton(QStringLiteral("닫기"), toolbar);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  convertButton = new QPushButton(QStringLiteral("강제변환"), toolbar);
  convertButton->setObjectName(QStringLiteral("convertButton"));
  convertButton->setVisible(false);
  // The label starts as thirteen spaces; chooseMode replaces the text in plain-text mode.
  noticeLabel = new QLabel(QString(13, QLatin1Char(' ')), toolbar);
  noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
  bar->addWidget(closeButton);
  bar->addWidget(convertButton);
  bar->addSpacing(12);
  bar->addWidget(noticeLabel, 1);
  layout->addWidget(toolbar);

  tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabs"));
  tabs->setStyleSheet(QStringLiteral("QTabBar::tab { width: 100px; height: 22px; padding: 0px; }"));
  originalTab = new QWidget;
  originalTab->setObjectName(QStringLiteral("originalTab"));
  richText = new QTextEdit(originalTab);
  richText->setObjectName(QStringLiteral("richText"));
  richText->setFrameShape(QFrame::NoFrame);
  richText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  richText->setFont(WindowFont());
  richText->document()->setDefaultFont(WindowFont());
  auto* l1 = new QVBoxLayout(originalTab);
  l1->setContentsMargins(0, 0, 0, 0);
  l1->addWidget(richText);
  convertedTab = new QWidget;
  convertedTab->setObjectName(QStringLiteral("convertedTab"));
  convertedText = new QPlainTextEdit(convertedTab);
  convertedText->setObjectName(QStringLiteral("convertedText"));
  convertedText->setFrameShape(QFrame::NoFrame);
  convertedText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  convertedText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* l2 = new QVBoxLayout(convertedTab);
  l2->setContentsMargins(0, 0, 0, 0);
  l2->addWidget(convertedText);
  tabs->addTab(originalTab, QStringLiteral("원본"));
  tabs->addTab(convertedTab, QStringLiteral("강제변환"));
  tabs->setCurrentIndex(0);
  layout->addWidget(tabs, 1);

  connect(closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
  connect(convertButton, &QPushButton::clicked, this, [this] { forceConversion(); });
  connect(tabs, &QTabWidget::currentChanged, this, [this] { tabChanged(); });
  // converted starts false, so the first switch of tabs fills the conversion tab.
  resetConversion();
}

void RtfView::resetConversion() { converted = false; }

void RtfView::chooseMode() {
  // This must run after sourceText is set and before loadFromFile, which branches on
  // plainTextMode_. Source bytes that do not look like RTF are shown as plain text, decoded with
  // the dialog's code page.
  plainTextMode_ = !rtf::LooksLikeRtf(sourceText);
  richText->setAcceptRichText(!plainTextMode_);
  if (plainTextMode_) noticeLabel->setText(QString::fromUtf8(kPlainTextNotice));
}

bool RtfView::loadFromFile(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = f.readAll();
  // A read error after a successful open also counts as a failed load.
  if (f.error() != QFileDevice::NoError) return false;
  const std::string bytes(data.constData(), static_cast<size_t>(data.size()));
  if (plainTextMode_) {
    richText->setPlainText(Decode(bytes, codePage_));
  } else {
    rtf::ReadOptions options;
    options.defaultCodePage = codePage_;
    // The RTF is parsed with the dialog's code page given to the reader as its default.
    FillTextDocument(rtf::ReadRtf(bytes, options), *richText->document());
  }
  // Filling the document carries the control's cursor to the end, and the
  // control scrolls to its cursor when first shown: start at the top.
  richText->moveCursor(QTextCursor::Start);
  return true;
}

void RtfView::tabChanged() {
  if (!converted) forceConversion();
}

void RtfView::forceConversion() {
  // The flag is set before the conversion runs, so a conversion that fails and is reported by
  // RunGuarded is not repeated on later tab changes; convertButton can still run it again.
  converted = true;
  ui::RunGuarded(this, prompts_, [this] {
    QString text = Decode(ForcedConversion(sourceText), codePage_);
    // CR LF pairs become single newlines for the plain-text control.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    convertedText->setPlainText(text);
  });
}

void RtfView::closeWindow() { close(); }

QString WriteRtfExchangeFile(const QString& programDir, const std::string& bytes) {
  QString error;
  const QString first = QDir(programDir).filePath(QString::fromLatin1(kRtfExchangeFileName));
  // Tries the program directory first unless it is empty, then the system temporary directory. It
  // throws only when both writes fail, and the message carries the last write's error text.
  if (!programDir.isEmpty() && WriteWhole(first, bytes, &error)) return first;
  const QString fallback = QDir(QDir::tempPath()).filePath(QString::fromLatin1(kRtfExchangeFileName));
  if (WriteWhole(fallback, bytes, &error)) return fallback;
  throw std::runtime_error(
      QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(first), error)
          .toStdString());
}

std::unique_ptr<RtfView> OpenRtfView(QWidget* owner, const std::string& memoBytes, int codePage,
                                     const QString& programDir, ui::Prompts& prompts) {
  std::unique_ptr<RtfView> window;
  QString file;
  // When the exchange file cannot be written, RunGuarded reports it and no dialog is built.
  if (!ui::RunGuarded(owner, prompts, [&] { file = WriteRtfExchangeFile(programDir, memoBytes); }))
    return nullptr;
  window = std::make_unique<RtfView>(owner, prompts, codePage);
  window->sourceText = memoBytes;
  window->chooseMode();
  bool loaded = false;
  // Exceptions from reading or parsing count as a failed read, so every load failure ends in the
  // same kRtfLoadError message and a null result.
  try {
    loaded = window->loadFromFile(file);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    prompts.tell(owner, QString::fromUtf8(kRtfLoadError));
    return nullptr;
  }
  // The window opens on the original tab. That tab is already current, so no tab change fires and
  // the conversion waits for the user.
  window->tabs->setCurrentIndex(0);
  return window;
}

void ShowRtfView(QWidget* owner, const std::string& memoBytes, int codePage,
                 const QString& programDir, ui::Prompts& prompts,
                 const std::function<void(QDialog&)>& showModal) {
  std::unique_ptr<RtfView> window = OpenRtfView(owner, memoBytes, codePage, programDir, prompts);
  if (!window) return;
  // A supplied showModal takes over showing the modal dialog; otherwise exec blocks until it
  // closes. Either way the window is destroyed when this function returns.
  window->setModal(true);
  if (showModal) showModal(*window);
  else window->exec();
}

}  // namespace ravolin::viewers
