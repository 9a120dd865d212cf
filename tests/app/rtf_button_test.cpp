// "-> RTF" on the main window: the memo box's text reaches the RTF view and
// the exchange file temp1.rtf in ProgramDir, with CR LF line breaks.
#include <QApplication>
#include <QFile>
#include <QTextEdit>
#include <QTimer>

#include "app_test_support.h"
#include "viewers/rtf_view.h"

namespace ravolin::app::testing {
namespace {

using RtfButton = WindowTest;

TEST_F(RtfButton, OpensTheViewOverTheMemoBoxText) {
  MainWindow& w = NewWindow();
  // \'b0\'a1 is 가 in code page 949.
  Ui(w).memoBox->setPlainText(QStringLiteral("{\\rtf1\\ansi\\ansicpg949 {\\b \\'b0\\'a1}\n\\par}"));

  QString shownTitle, shownText;
  bool plain = true;
  QTimer::singleShot(0, [&] {
    auto* view = dynamic_cast<viewers::RtfView*>(QApplication::activeModalWidget());
    ASSERT_NE(view, nullptr);
    shownTitle = view->windowTitle();
    shownText = view->richText->toPlainText();
    plain = view->plainTextMode();
    view->close();
  });
  w.showMemoAsRtf();

  EXPECT_EQ(shownTitle, "RTF");
  EXPECT_FALSE(plain);
  EXPECT_TRUE(shownText.contains(QStringLiteral("가"))) << shownText.toStdString();
  QFile exchange(Path("temp1.rtf"));
  ASSERT_TRUE(exchange.open(QIODevice::ReadOnly));
  EXPECT_EQ(exchange.readAll(),
            QByteArray("{\\rtf1\\ansi\\ansicpg949 {\\b \\'b0\\'a1}\r\n\\par}"));
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

}  // namespace
}  // namespace ravolin::app::testing
