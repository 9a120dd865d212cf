#include "ui/screen_font.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

namespace ravolin::ui {
namespace {

TEST(ScreenFont, AsksForGulimCheFirst) {
  const QFont font = GulimCheFont(12);
  ASSERT_FALSE(font.families().isEmpty());
  EXPECT_EQ(font.families().first(), QStringLiteral("굴림체"));
  EXPECT_EQ(font.pixelSize(), 12);
}

// Where 굴림체 is missing, the font that stands in is one the program asked
// for (not whatever the system substitutes), and two lines of Hangul do not
// touch: between the ink of one line and the next there are at least two
// pixels at every size the windows use.
TEST(ScreenFont, StandInKeepsHangulLinesApart) {
  for (int pixels : {12, 13}) {
    SCOPED_TRACE(pixels);
    const QFont font = GulimCheFont(pixels);
    const QString family = QFontInfo(font).family();
    if (family == QStringLiteral("굴림체") || family == QStringLiteral("GulimChe"))
      GTEST_SKIP() << "굴림체 itself is installed";
    EXPECT_TRUE(font.families().contains(family)) << family.toStdString();
    const QFontMetrics metrics(font);
    const QString tallest = QStringLiteral("괄뷁똠쀍힣");
    const int ink = metrics.tightBoundingRect(tallest).height();
    EXPECT_GE(metrics.lineSpacing() - ink, 2)
        << family.toStdString() << ": line spacing " << metrics.lineSpacing() << ", ink " << ink;
  }
}

}  // namespace
}  // namespace ravolin::ui
