/*
 * Checks the picture control inside a coloured parent: its starting size and state, auto-sizing,
 * when it reports itself opaque, where it paints under stretch, centring, outline and
 * transparency, and how progress reports pass through. Each test first makes sure an application
 * exists, then builds a Stage: a 300x200 parent filled with a known green, with the control at
 * (10, 20). Pixels are read from a grab of the control. Areas the picture does not cover show the
 * parent's green, which is how painted and unpainted areas are told apart.
 */
#include "viewers/picture_view.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "memo_test_support.h"

namespace ravolin::viewers {
namespace {

using testing::EnsureApp;
using testing::TestCard;

const QColor kMagenta(255, 0, 255);
// The colour the tests compare uncovered pixels with.
const QColor kParentBackground(0, 200, 0);

struct Stage {
  QWidget parent;
  PictureView* image;
  Stage() {
    parent.resize(300, 200);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, kParentBackground);
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    image = new PictureView(&parent);
    image->move(10, 20);
  }
  QImage Shot() { return image->grab().toImage(); }
};

TEST(PictureView, NewControlIsEmptyAnd105Square) {
  EnsureApp();
  Stage s;
  EXPECT_EQ(s.image->size(), QSize(105, 105));
  EXPECT_FALSE(s.image->HasGraphic());
  EXPECT_FALSE(s.image->IsOpaque());
  EXPECT_EQ(s.image->GetPalette(), 0u);
  EXPECT_FALSE(s.image->RequestPalette());
}

TEST(PictureView, AutoSizeFollowsThePictureAndReappliesWhenSetAgain) {
  EnsureApp();
  Stage s;
  s.image->SetAutoSize(true);
  EXPECT_EQ(s.image->geometry(), QRect(10, 20, 105, 105));  // empty picture: unchanged
  s.image->SetPicture(TestCard(64, 48));
  EXPECT_EQ(s.image->geometry(), QRect(10, 20, 64, 48));
  s.image->resize(30, 30);
  // Setting the same value again resizes the control again, undoing the manual 30x30.
  s.image->SetAutoSize(true);  // same value, applied again
  EXPECT_EQ(s.image->size(), QSize(64, 48));
  // A picture decoded at a reduced scale measures at its natural size.
  s.image->SetPicture(TestCard(80, 60), QSize(640, 480));
  // The second argument is the natural size: a picture decoded as 80x60 from a 640x480 source
  // sizes the control to 640x480.
  EXPECT_EQ(s.image->geometry(), QRect(10, 20, 640, 480));
}

TEST(PictureView, OpaqueRule) {
  EnsureApp();
  struct Case {
    const char* why;
    QSize picture;
    bool stretch, transparent, opaque;
  };
  // Opaque only when the picture, as painted, covers the whole 105x105 control and is not
  // transparent. A 200x104 picture leaves the bottom row uncovered.
  const Case cases[] = {
      {"smaller picture at natural size", {50, 50}, false, false, false},
      {"smaller picture stretched", {50, 50}, true, false, true},
      {"picture covering the control", {105, 105}, false, false, true},
      {"wider but not higher", {200, 104}, false, false, false},
      {"transparent picture stretched", {50, 50}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Stage s;
    s.image->SetStretch(c.stretch);
    s.image->SetTransparent(c.transparent);
    s.image->SetPicture(TestCard(c.picture.width(), c.picture.height()));
    EXPECT_EQ(s.image->IsOpaque(), c.opaque);
    s.image->ClearPicture();
    EXPECT_FALSE(s.image->IsOpaque());
  }
}

TEST(PictureView, PaintsStretchedCentredAndOutlined) {
  EnsureApp();
  Stage s;
  s.image->resize(100, 40);
  s.image->SetPicture(TestCard(10, 10));
  s.image->SetStretch(true);
  s.image->SetCenter(true);  // stretch wins
  QImage shot = s.Shot();
  EXPECT_EQ(s.image->PictureRect(), QRect(0, 0, 100, 40));
  EXPECT_GT(QColor(shot.pixel(5, 35)).red(), 180);   // left half red, stretched
  EXPECT_GT(QColor(shot.pixel(95, 5)).blue(), 180);  // right half blue

  // Centred: (100 - 10) / 2 = 45 across and (40 - 10) / 2 = 15 down.
  s.image->SetStretch(false);  // centred 10 x 10 at (45, 15)
  EXPECT_EQ(s.image->PictureRect(), QRect(45, 15, 10, 10));
  shot = s.Shot();
  EXPECT_EQ(QColor(shot.pixel(5, 5)), kParentBackground);
  // (46, 20) is (1, 5) inside the picture, in its red left half.
  EXPECT_GT(QColor(shot.pixel(46, 20)).red(), 180);

  s.image->ClearPicture();
  s.image->SetOutline(true);
  shot = s.Shot();
  EXPECT_EQ(QColor(shot.pixel(0, 20)), kMagenta);
  EXPECT_EQ(QColor(shot.pixel(50, 0)), kMagenta);
  EXPECT_EQ(QColor(shot.pixel(99, 39)), kMagenta);
  EXPECT_EQ(QColor(shot.pixel(50, 20)), kParentBackground);  // no picture: parent shows
}

// The colour of the picture's bottom-left pixel, white here, becomes see-through. So the white
// border shows the parent and the black square stays.
TEST(PictureView, TransparentKeysOutTheBottomLeftColour) {
  EnsureApp();
  Stage s;
  QImage picture(20, 20, QImage::Format_RGB888);
  picture.fill(Qt::white);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) picture.setPixelColor(x, y, Qt::black);
  s.image->resize(20, 20);
  s.image->SetPicture(picture);
  s.image->SetTransparent(true);
  const QImage shot = s.Shot();
  EXPECT_EQ(QColor(shot.pixel(1, 1)), kParentBackground);
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::black));
}

TEST(PictureView, ProgressRepaintsOnlyWhenAskedAndPassesTheReportOn) {
  EnsureApp();
  Stage s;
  int reports = 0;
  s.image->OnProgress = [&](QObject*, PictureView::ProgressStage stage, int percent, bool redraw,
                            const QRect&, const QString& message) {
    ++reports;
    EXPECT_EQ(stage, PictureView::ProgressStage::Running);
    EXPECT_EQ(percent, 40);
    EXPECT_TRUE(redraw);
    EXPECT_EQ(message, QStringLiteral("loading"));
  };
  // With incremental display on, a report asking for a redraw reaches OnProgress once, with its
  // values unchanged.
  s.image->SetIncrementalDisplay(true);
  s.image->PictureProgress(nullptr, PictureView::ProgressStage::Running, 40, true, QRect(),
                           QStringLiteral("loading"));
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace ravolin::viewers
