// The picture window and the picture's mouse in the real main window: the
// window belongs to the main window without covering its dialogs, a
// double-click on the picture opens it, and a corner drag resizes the lower
// pane the window lays out.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "app/main_window_viewers.h"
#include "app_test_support.h"
#include "viewers/codecs/jpeg_codec.h"
#include "viewers/picture_view.h"
#include "viewers/picture_window.h"

namespace ravolin::app {
namespace {

using testing::Ui;

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, QPoint global) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(global), button, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

class PictureWindowTest : public testing::WindowTest {
 protected:
  // A FoxPro table of two records, each with a JPEG in PHOTO, open in a
  // shown window with PHOTO chosen in the picture list.
  MainWindow& OpenPhotos() {
    xbase::TableCreator creator;
    creator.createNew(Path("photos.dbf").toStdString(), xbase::TableType::SXFOX, 2);
    creator.createField("NAME", "C", 10, 0);
    creator.createField("PHOTO", "B", 10, 0);
    creator.createExec();
    {
      xbase::Table table;
      table.databaseName = dir_.path().toStdString();
      table.tableName = "photos.dbf";
      table.open();
      for (const auto& [name, w, h] :
           {std::tuple("wide", 400, 200), std::tuple("tall", 100, 300)}) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(QColor(40, 120, 200));
        table.append();
        table.setField(0, name);
        table.setMemo(1, viewers::EncodeJpeg(image.constBits(), w, h, image.bytesPerLine(), 90));
        table.post();
      }
    }
    MainWindow& w = NewWindow();
    w.show();
    w.openTableFile(Path("photos.dbf"));
    EXPECT_TRUE(w.openTable().active()) << Ui(w).messageLabel->text().toStdString();
    w.gridCellClicked(w.openTable().fieldIndex("PHOTO"));
    return w;
  }
};

TEST_F(PictureWindowTest, PictureWindowIsAToolWindowOfTheMainWindow) {
  MainWindow& w = NewWindow();
  const auto vpic = CreatePictureWindow(w);
  ASSERT_TRUE(vpic);
  EXPECT_EQ(vpic->parentWidget(), &w);
  EXPECT_EQ(vpic->windowType(), Qt::Tool);
  EXPECT_FALSE(vpic->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(vpic->isVisible());
  EXPECT_EQ(vpic->pos(), QPoint(385, 174));
}

TEST_F(PictureWindowTest, DoubleClickOpensThePictureWindowAndACornerDragResizesTheLowerPane) {
  MainWindow& w = OpenPhotos();
  const auto vpic = CreatePictureWindow(w);
  auto* pictureView = w.findChild<viewers::PictureView*>(QStringLiteral("pictureView"));
  ASSERT_NE(pictureView, nullptr);
  ASSERT_EQ(pictureView->PictureSize(), QSize(400, 200));
  ASSERT_FALSE(Ui(w).showPictureWindowBox->isChecked());

  const QPoint middle = pictureView->rect().center();
  SendMouse(pictureView, QEvent::MouseButtonDblClick, middle, pictureView->mapToGlobal(middle));
  EXPECT_TRUE(Ui(w).showPictureWindowBox->isChecked());
  EXPECT_TRUE(vpic->isVisible());
  EXPECT_EQ(vpic->pictureView->PictureSize(), QSize(400, 200));
  // It follows the records from then on.
  w.openTable().next();
  EXPECT_EQ(vpic->pictureView->PictureSize(), QSize(100, 300));
  vpic->hide();

  // The top right corner dragged up 50 pixels: the lower pane grows by as
  // much, the grid gives it up, and the picture grows with its panel.
  const int paneHeight = Ui(w).lowerPane->height();
  const int gridHeight = Ui(w).grid->height();
  const int pictureHeight = pictureView->height();
  const QPoint corner(pictureView->width() - 2, 2);
  const QPoint onScreen = pictureView->mapToGlobal(corner);
  SendMouse(pictureView, QEvent::MouseButtonPress, corner, onScreen);
  SendMouse(pictureView, QEvent::MouseMove, corner - QPoint(0, 50), onScreen - QPoint(0, 50));
  SendMouse(pictureView, QEvent::MouseButtonRelease, corner - QPoint(0, 50),
            onScreen - QPoint(0, 50));
  EXPECT_EQ(Ui(w).lowerPane->height(), paneHeight + 50);
  EXPECT_EQ(Ui(w).grid->height(), gridHeight - 50);
  EXPECT_EQ(pictureView->height(), pictureHeight + 50);
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("; ").toStdString();
}

}  // namespace
}  // namespace ravolin::app
