#include "viewers/rtf_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include "ui/prompts.h"
#include "engine/table/table.h"

namespace ravolin::viewers {
namespace {

void EnsureQtApp() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "rtf_view_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// "굵은 빨강" (bold, red) and "한글" under \fcharset129, a table, in cp949 escapes.
const std::string kRtfMemo =
    "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;}"
    "\\pard\\cf1\\b\\fs28 \\'b1\\'bd\\'c0\\'ba \\'bb\\'a1\\'b0\\'ad\\cf0\\b0\\par"
    "\\pard\\qc \\'c7\\'d1\\'b1\\'db text\\par"
    "\\trowd\\cellx1440\\cellx2880\\intbl A\\cell B\\cell\\row\\pard}";

class RtfViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    ASSERT_TRUE(programDir.isValid());
  }
  QString dir() const { return programDir.path(); }
  QTemporaryDir programDir;
  ui::ScriptedPrompts prompts;
};

TEST_F(RtfViewTest, ShowsRtfWithFormatsAndWritesExchangeFile) {
  QWidget owner;
  owner.setGeometry(100, 100, 862, 789);
  auto w = OpenRtfView(&owner, kRtfMemo, 949, dir(), prompts);
  ASSERT_TRUE(w);
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_TRUE(prompts.messages.isEmpty());

  // The exchange file holds the memo bytes as they are.
  QFile f(QDir(dir()).filePath("temp1.rtf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), kRtfMemo);

  // The window as laid out.
  EXPECT_EQ(w->windowTitle(), "RTF");
  EXPECT_EQ(w->size(), QSize(601, 469));
  EXPECT_EQ(w->geometry().center(), owner.frameGeometry().center());
  EXPECT_EQ(w->toolbar->height(), 45);
  EXPECT_EQ(w->closeButton->text(), "닫기");
  EXPECT_FALSE(w->convertButton->isVisibleTo(w.get()));
  EXPECT_EQ(w->noticeLabel->text(), QString(13, ' '));
  ASSERT_EQ(w->tabs->count(), 2);
  EXPECT_EQ(w->tabs->tabText(0), "원본");
  EXPECT_EQ(w->tabs->tabText(1), "강제변환");
  EXPECT_EQ(w->tabs->currentIndex(), 0);
  EXPECT_FALSE(w->plainTextMode());
  EXPECT_FALSE(w->converted);

  // The first line is bold and red, the Korean text came through.
  QTextDocument* doc = w->richText->document();
  QTextBlock first = doc->firstBlock();
  EXPECT_EQ(first.text(), "굵은 빨강");
  QTextCharFormat cf = first.begin().fragment().charFormat();
  EXPECT_EQ(cf.fontWeight(), QFont::Bold);
  EXPECT_EQ(cf.foreground().color(), QColor(255, 0, 0));
  EXPECT_DOUBLE_EQ(cf.fontPointSize(), 14.0);
  EXPECT_EQ(cf.fontFamilies().toStringList(), QStringList{"굴림"});
  QTextBlock second = first.next();
  EXPECT_EQ(second.text(), "한글 text");
  EXPECT_EQ(second.blockFormat().alignment(), Qt::AlignHCenter);
  QTextCharFormat plain = second.begin().fragment().charFormat();
  EXPECT_NE(plain.fontWeight(), QFont::Bold);
  EXPECT_FALSE(plain.foreground().color() == QColor(255, 0, 0));
  QTextTable* table = nullptr;
  for (QTextFrame* frame : doc->rootFrame()->childFrames())
    if ((table = qobject_cast<QTextTable*>(frame))) break;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), 1);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().block().text(), "B");
}

TEST_F(RtfViewTest, PlainTextModeForTextThatIsNotRtf) {
  struct Case {
    std::string memo;
    QString shown;
  } cases[] = {
      {"hello \xC7\xD1\xB1\xDB\r\nline2", "hello 한글\nline2"},
      {"", ""},
      {"{\\rtf1", "{\\rtf1"},  // shorter than seven characters
      {"{\\rtf1 x}", "{\\rtf1 x}"},
  };
  for (const Case& c : cases) {
    auto w = OpenRtfView(nullptr, c.memo, 949, dir(), prompts);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->plainTextMode());
    EXPECT_EQ(w->noticeLabel->text(), "단순TEXT 혹은 망가진RTF포맷...");
    EXPECT_EQ(w->richText->toPlainText(), c.shown);
    w->tabs->setCurrentIndex(1);
    EXPECT_TRUE(w->converted);
  }
  // Capitals are RTF all the same.
  auto w = OpenRtfView(nullptr, "{\\RTF1\\ansi Big\\par}", 949, dir(), prompts);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->plainTextMode());
  EXPECT_EQ(w->richText->toPlainText(), "Big");
  // So is RTF without a version number, and its numbered list counts up.
  w = OpenRtfView(nullptr,
                  "{\\rtf\\ansi{\\pntext 0.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}one\\par"
                  "{\\pntext 0.\\tab}two\\par}",
                  949, dir(), prompts);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->plainTextMode());
  EXPECT_EQ(w->richText->toPlainText(), "1.\tone\n2.\ttwo");
}

TEST_F(RtfViewTest, ForcedConversionRunsOnceAcrossTabChanges) {
  auto w = OpenRtfView(nullptr, kRtfMemo, 949, dir(), prompts);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->convertedText->toPlainText().isEmpty());
  w->tabs->setCurrentIndex(1);
  EXPECT_TRUE(w->converted);
  // No "\par " with its blank in this memo, so no line break.
  EXPECT_EQ(w->convertedText->toPlainText(), " 굵은 빨강 한글 text A B");
  // A second run would overwrite this; tab changes must not run it again.
  w->convertedText->setPlainText("marker");
  w->tabs->setCurrentIndex(0);
  w->tabs->setCurrentIndex(1);
  EXPECT_EQ(w->convertedText->toPlainText(), "marker");
  EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(RtfViewTest, ExchangeFileFallsBackToTheTemporaryDirectory) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temp.path().toLocal8Bit());
  // A program directory where temp1.rtf cannot be created: a directory of
  // that name is in the way (permissions would not stop a root user).
  QTemporaryDir blockedDir;
  ASSERT_TRUE(QDir(blockedDir.path()).mkdir("temp1.rtf"));
  const QString unwritable = blockedDir.path();
  auto w = OpenRtfView(nullptr, "{\\rtf1\\ansi ok\\par}", 949, unwritable, prompts);
  EXPECT_TRUE(w);
  EXPECT_TRUE(QFile::exists(QDir(temp.path()).filePath("temp1.rtf")));
  if (w) {
    EXPECT_EQ(w->richText->toPlainText(), "ok");
  }
  EXPECT_TRUE(prompts.errors.isEmpty());

  // Neither place writable: the standard error report, no window.
  ASSERT_TRUE(QDir(temp.path()).remove("temp1.rtf"));
  ASSERT_TRUE(QDir(temp.path()).mkdir("temp1.rtf"));
  auto none = OpenRtfView(nullptr, "x", 949, unwritable, prompts);
  EXPECT_FALSE(none);
  ASSERT_EQ(prompts.errors.size(), 1);
  EXPECT_TRUE(prompts.errors[0].contains("temp1.rtf"));
  EXPECT_TRUE(prompts.messages.isEmpty());
  if (oldTmp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", oldTmp);
}

TEST_F(RtfViewTest, LoadFailureIsReportedAndTheWindowNotShown) {
  RtfView w(nullptr, prompts, 949);
  w.sourceText = "{\\rtf1\\ansi x}";
  w.chooseMode();
  EXPECT_FALSE(w.loadFromFile(QDir(dir()).filePath("missing.rtf")));

  // Through ShowRtfView: the modal step is never reached for a missing file;
  // here the file exists, so the window is shown with "원본" in front.
  int shown = 0;
  ShowRtfView(nullptr, kRtfMemo, 949, dir(), prompts, [&](QDialog& d) {
    ++shown;
    auto& v = static_cast<RtfView&>(d);
    EXPECT_TRUE(v.isModal());
    EXPECT_EQ(v.tabs->currentIndex(), 0);
    EXPECT_FALSE(v.converted);
  });
  EXPECT_EQ(shown, 1);
}
// A document longer than the window opens at its top, as RTF and as text.
TEST_F(RtfViewTest, LongDocumentOpensAtTheTop) {
  std::string rtf = "{\\rtf1\\ansi ";
  std::string text;
  for (int i = 1; i <= 300; ++i) {
    rtf += "line " + std::to_string(i) + "\\par ";
    text += "line " + std::to_string(i) + "\r\n";
  }
  rtf += "}";
  for (const std::string& memo : {rtf, text}) {
    auto w = OpenRtfView(nullptr, memo, 949, dir(), prompts);
    ASSERT_TRUE(w);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QApplication::processEvents();
    QScrollBar* bar = w->richText->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the document must be longer than the window";
    EXPECT_EQ(bar->value(), 0) << memo.substr(0, 8);
    EXPECT_EQ(w->richText->textCursor().position(), 0);
  }
}

TEST_F(RtfViewTest, CloseButtonClosesTheWindow) {
  auto w = OpenRtfView(nullptr, kRtfMemo, 949, dir(), prompts);
  ASSERT_TRUE(w);
  w->show();
  EXPECT_TRUE(w->isVisible());
  w->closeButton->click();
  EXPECT_FALSE(w->isVisible());
}

// The RTF memo of the sample table (record 3's NOTE): its Korean text,
// bold and colour in "원본", readable text in "강제변환".
TEST_F(RtfViewTest, SampleTableRtfMemo) {
  const std::string dirPath = std::string(RAVOLIN_SOURCE_DIR) + "/samples";
  if (!QFile::exists(QString::fromStdString(dirPath + "/sample.dbf")))
    GTEST_SKIP() << "no sample table";
  xbase::Table t;
  t.tableType = xbase::TableType::SXNSX;
  t.databaseName = dirPath;
  t.tableName = "sample.dbf";
  t.open();
  const std::string memo = t.memo(3, t.fieldIndex("NOTE"));
  const int codePage = t.codePage();
  t.close();

  auto w = OpenRtfView(nullptr, memo, codePage, dir(), prompts);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->plainTextMode());
  EXPECT_EQ(w->richText->toPlainText(),
            "서식 있는 메모입니다. 굵은 글씨, 빨간 글씨 그리고 보통 글씨.\n둘째 줄");
  bool sawBold = false, sawRed = false;
  for (QTextBlock::iterator it = w->richText->document()->firstBlock().begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (f.text() == "굵은 글씨") sawBold = f.charFormat().fontWeight() == QFont::Bold;
    if (f.text() == "빨간 글씨") sawRed = f.charFormat().foreground().color() == QColor(255, 0, 0);
  }
  EXPECT_TRUE(sawBold);
  EXPECT_TRUE(sawRed);

  w->tabs->setCurrentIndex(1);
  const QString converted = w->convertedText->toPlainText();
  EXPECT_TRUE(converted.contains("굵은 글씨")) << converted.toStdString();
  EXPECT_TRUE(converted.contains("둘째 줄")) << converted.toStdString();
  EXPECT_FALSE(converted.contains('\\')) << converted.toStdString();
}

// Run under Xvfb by its own test (RAVOLIN_SCREENSHOT names the PNG): the
// window as a user sees it, for a person to look at.
TEST_F(RtfViewTest, Screenshot) {
  const QString out = qEnvironmentVariable("RAVOLIN_SCREENSHOT");
  if (out.isEmpty()) GTEST_SKIP() << "RAVOLIN_SCREENSHOT not set";
  auto w = OpenRtfView(nullptr, kRtfMemo, 949, dir(), prompts);
  ASSERT_TRUE(w);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  QTest::qWait(300);
  EXPECT_TRUE(w->grab().save(out, "PNG"));
}

}  // namespace
}  // namespace ravolin::viewers
