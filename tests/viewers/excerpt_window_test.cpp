#include "viewers/excerpt_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "memo_test_support.h"

namespace ravolin::viewers {
namespace {

TEST(MemoExcerpt, CutsAtTheThousandthByte) {
  const std::string exactly(1000, 'a');
  EXPECT_EQ(MemoExcerptText(exactly, 949).size(), 1000);
  EXPECT_EQ(MemoExcerptText(exactly + "b", 949), QString(1000, QChar('a')));
  // 999 ASCII bytes and then 한 (C7 D1): its first byte is the 1000th, so
  // the character is left out whole (no half character shown as U+FFFD).
  const std::string straddle = std::string(999, 'a') + "\xC7\xD1" + "tail";
  const QString cut = MemoExcerptText(straddle, 949);
  EXPECT_FALSE(cut.contains(QStringLiteral("한")));
  EXPECT_FALSE(cut.contains(QStringLiteral("tail")));
  EXPECT_EQ(cut, QString(999, QChar('a')));
  EXPECT_EQ(MemoExcerptText("\xC7\xD1\xB1\xDB", 949), QStringLiteral("한글"));
}

TEST(MemoExcerpt, LineBreaksBecomeLines) {
  testing::EnsureApp();
  ExcerptWindow form;
  form.textBox->setPlainText(MemoExcerptText("one\r\ntwo\nthree\rfour", 949));
  EXPECT_EQ(form.textBox->document()->blockCount(), 4);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form2"));
  EXPECT_EQ(form.noticeLabel->text(), QStringLiteral("아래의 데이타는 메모자료의 일부입니다."));
  EXPECT_EQ(form.closeButton->text(), QStringLiteral("닫기"));
}

}  // namespace
}  // namespace ravolin::viewers
