/*
 * Tests PicturePane and PictureWindow: decoding a JPEG or BMP blob field from a FakeSource,
 * fitting it into a fixed panel, saving it, the separate picture window tied to a check box, and
 * the corner drag that resizes the lower pane. The fixture places a 749 x 180 panel at x = 105 and
 * links a PictureWindow through setPictureWindow. Show() writes bytes into PHOTO and calls
 * recordChanged, the same path a record move takes. Errors, yes/no questions, file names and
 * dialog filters go through ScriptedPrompts, whose answer queues a test fills before the call and
 * whose records it reads afterwards. Files are written into a QTemporaryDir.
 */
#include "viewers/picture_pane.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <optional>

#include "ui/prompts.h"
#include "memo_test_support.h"
#include "viewers/codecs/jpeg_codec.h"
#include "viewers/picture_view.h"
#include "viewers/picture_window.h"

namespace ravolin::viewers {
namespace {

using testing::BmpOf;
using testing::EnsureApp;
using testing::FakeSource;
using testing::JpegOf;
using testing::PngOf;
using testing::TestCard;

// Sends `type` with the left button to `widget` at `at` (widget coordinates);
// `global` overrides the screen position (a drag moves on the screen).
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, std::optional<QPoint> global = {}) {
  // A move carries no changed button; the left button counts as held on every event but the
  // release.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  // The screen position defaults to mapping at; drags pass a screen point computed from the press,
  // so the distance moved is measured on the screen, not in view coordinates.
  QMouseEvent event(type, QPointF(at), QPointF(global.value_or(widget->mapToGlobal(at))), button,
                    held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

std::string ReadFile(const QString& path) {
  QFile f(path);
  // A missing file gives a marker rather than an empty string, so a test expecting empty content
  // cannot pass when nothing was written.
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  const QByteArray data = f.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// The picture section of a main window, 749 x 180 as in the worked examples.
class PicturePaneTest : public ::testing::Test {
 protected:
  // The window is 900 wide so the whole 749-pixel panel at x = 105 fits inside it.
  void SetUp() override {
    EnsureApp();
    window.resize(900, 300);
    pictureFieldBox = new QComboBox(&window);
    pictureFieldBox->addItems({"", "PHOTO", "LOGO"});
    savePictureButton = new QPushButton(QStringLiteral("그림저장"), &window);
    showPictureWindowBox = new QCheckBox(QStringLiteral("그림창보기"), &window);
    panJpg = new QWidget(&window);
    // The fit expectations below all assume this 749 x 180 panel.
    panJpg->setGeometry(105, 0, 749, 180);
    pictureView = new PictureView(panJpg);
    pane = std::make_unique<PicturePane>(&window, pictureFieldBox, savePictureButton, panJpg,
                                         pictureView, showPictureWindowBox, source, prompts);
    // Parented to the main window, as PictureWindowFollowsTheCheckBox checks, and fed from the
    // same combo box and check box as the pane.
    vpic = std::make_unique<PictureWindow>(pictureFieldBox, showPictureWindowBox, source, prompts,
                                           &window);
    // Without this link recordChanged would update only the panel and never the picture window.
    pane->setPictureWindow(vpic.get());
    source.fields["PHOTO"] = {"B", ""};
    source.fields["LOGO"] = {"B", ""};
    source.fields["NAME"] = {"C", "Kim"};
    // PHOTO is chosen at the start; each test replaces its bytes through Show().
    pictureFieldBox->setCurrentIndex(1);
  }

  // Stores the bytes and then calls recordChanged, as a move to a record holding them would.
  void Show(const std::string& photo) {
    source.fields["PHOTO"].bytes = photo;
    pane->recordChanged();
  }

  testing::AppFirst app;
  QWidget window;
  QComboBox* pictureFieldBox;
  QPushButton* savePictureButton;
  QCheckBox* showPictureWindowBox;
  QWidget* panJpg;
  PictureView* pictureView;
  FakeSource source;
  ui::ScriptedPrompts prompts;
  std::unique_ptr<PicturePane> pane;
  std::unique_ptr<PictureWindow> vpic;
  // Removed with the fixture, together with every file a test wrote into it.
  QTemporaryDir dir;
};

// Each picture is scaled to fit 749 x 180 and centred, keeping its aspect ratio. For 400 x 200 the
// factor is 180/200 = 0.9, giving 360 x 180 at left (749 - 360) / 2 = 194. For 1001 x 100 width
// bounds it: 100 * 749 / 1001 = 74.8 gives height 74 and top (180 - 74) / 2 = 53. A 16 x 16
// picture is enlarged to 180 x 180.
TEST_F(PicturePaneTest, FitsJpegAndBmpPicturesIntoThePanel) {
  struct Case {
    const char* why;
    std::string bytes;
    QSize natural;
    QRect bounds;
  };
  // Converted to a palette image so BmpOf writes an 8-bit BMP; the assert makes sure the
  // conversion took place.
  QImage palette8 = TestCard(100, 400).convertToFormat(QImage::Format_Indexed8);
  ASSERT_EQ(palette8.format(), QImage::Format_Indexed8);
  const Case cases[] = {
      {"JPEG 400x200", JpegOf(400, 200), {400, 200}, {194, 0, 360, 180}},
      {"8-bit palette BMP 100x400", BmpOf(palette8), {100, 400}, {352, 0, 45, 180}},
      {"24-bit BMP, odd width 1001x100", BmpOf(TestCard(1001, 100)), {1001, 100}, {0, 53, 749, 74}},
      {"JPEG 16x16 scaled up", JpegOf(16, 16), {16, 16}, {284, 0, 180, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Show(c.bytes);
    // Stops at the first failed case and prints the reported errors joined together.
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
    EXPECT_TRUE(pictureView->HasGraphic());
    EXPECT_EQ(pictureView->PictureSize(), c.natural);
    EXPECT_EQ(pictureView->geometry(), c.bounds);
    EXPECT_TRUE(savePictureButton->isEnabled());
  }
  // A 24-bit BMP keeps its colours through Qt's reader.
  Show(BmpOf(TestCard(33, 17)));
  EXPECT_EQ(pictureView->Picture().size(), QSize(33, 17));
  EXPECT_GT(QColor(pictureView->Picture().pixel(2, 2)).red(), 200);
}

// PictureSize keeps the natural 1600 x 800, but the decoded image is 400 x 200: the 1/4 scale is
// the smallest still covering the 360 x 180 fit, because 1/8 would give only 200 x 100.
TEST_F(PicturePaneTest, LargeJpegIsDecodedOnlyAsLargeAsTheFit) {
  Show(JpegOf(1600, 800));  // fit 360 x 180: 1/4 scale gives 400 x 200
  EXPECT_EQ(pictureView->PictureSize(), QSize(1600, 800));
  EXPECT_EQ(pictureView->Picture().size(), QSize(400, 200));
  EXPECT_EQ(pictureView->geometry(), QRect(194, 0, 360, 180));
}

// Fields under 120 bytes, PNG, GIF and empty fields show no picture and report no error.
TEST_F(PicturePaneTest, ShortFieldsAndOtherFormatsShowNothingSilently) {
  std::string jpeg119 = JpegOf(8, 8).substr(0, 2);
  jpeg119.resize(119, 'x');
  const std::string cases[] = {jpeg119, PngOf(40, 40), std::string("GIF89a") + std::string(300, 'g'),
                               ""};
  for (const std::string& bytes : cases) {
    savePictureButton->setEnabled(true);
    source.fields["PHOTO"].bytes = bytes;
    // pictureFieldChosen reloads but leaves the save button as it was; only a record move, through
    // Show, disables it.
    pane->pictureFieldChosen();  // a reload without disabling the button first
    EXPECT_FALSE(pictureView->HasGraphic());
    EXPECT_TRUE(savePictureButton->isEnabled());
    Show(bytes);  // a record move disables it
    EXPECT_FALSE(savePictureButton->isEnabled());
    EXPECT_FALSE(pictureView->HasGraphic());
  }
  EXPECT_TRUE(prompts.errors.isEmpty());
  // 120 bytes are examined: a JPEG signature over garbage is a damaged picture.
  std::string jpeg120 = jpeg119;
  jpeg120.push_back('x');
  Show(jpeg120);
  EXPECT_EQ(prompts.errors.size(), 1);
}

// The picture window is ticked on so a good JPEG fills it first; the damaged loads must then leave
// it untouched.
TEST_F(PicturePaneTest, DamagedJpegReachesTheErrorReportAndTheProgramGoesOn) {
  showPictureWindowBox->setChecked(true);
  const std::string good = JpegOf(64, 48);
  Show(good);
  ASSERT_TRUE(vpic->pictureView->HasGraphic());
  // Damaged two ways: the good JPEG cut short by 40 bytes, and its first two bytes followed by 500
  // filler bytes.
  const std::string damaged[] = {good.substr(0, good.size() - 40),
                                 good.substr(0, 2) + std::string(500, '\x55')};
  for (const std::string& bytes : damaged) {
    prompts.errors.clear();
    Show(bytes);
    // Each failure gives one error, empties the panel and disables saving, while the picture
    // window keeps the last good picture.
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_FALSE(pictureView->HasGraphic());
    EXPECT_FALSE(savePictureButton->isEnabled());
    EXPECT_TRUE(vpic->pictureView->HasGraphic());  // the rest of the after-scroll was skipped
  }
  prompts.errors.clear();
  // A good picture afterwards shows again with saving re-enabled, so a failure leaves no state
  // that blocks later loads.
  Show(good);
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_TRUE(pictureView->HasGraphic());
  EXPECT_TRUE(savePictureButton->isEnabled());
}

// Entry 0 empties the panel and keeps it empty on the next record move even though PHOTO holds a
// picture; LOGO is empty, so choosing it shows nothing.
TEST_F(PicturePaneTest, EntryZeroKeepsThePaneEmpty) {
  Show(JpegOf(40, 40));
  ASSERT_TRUE(pictureView->HasGraphic());
  pictureFieldBox->setCurrentIndex(0);
  pane->pictureFieldChosen();
  EXPECT_FALSE(pictureView->HasGraphic());
  Show(JpegOf(40, 40));
  EXPECT_FALSE(pictureView->HasGraphic());
  pictureFieldBox->setCurrentIndex(2);  // LOGO is empty in this record
  pane->pictureFieldChosen();
  EXPECT_FALSE(pictureView->HasGraphic());
}

// A panel 0 high gives a 0 x 0 view and no error, rather than a fit computed by dividing by the
// panel size.
TEST_F(PicturePaneTest, ZeroSizedPanelShowsNothingWithoutDividingByZero) {
  panJpg->resize(749, 0);
  Show(JpegOf(40, 40));
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_EQ(pictureView->size(), QSize(0, 0));
}

// A BMP is re-encoded as a baseline 3-component JPEG of the same 37 x 23 size, which
// ReadJpegHeader confirms from the written file.
TEST_F(PicturePaneTest, SavePictureWritesJpegForBmpAndTheExactBytesForJpeg) {
  const QString bmpOut = dir.filePath("bmp.jpg");
  Show(BmpOf(TestCard(37, 23)));
  prompts.fileAnswers = {bmpOut};
  pane->savePicture();
  const std::string written = ReadFile(bmpOut);
  ASSERT_GT(written.size(), 2u);
  EXPECT_EQ(written.substr(0, 2), "\xFF\xD8");
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size());
  const JpegHeader header = ReadJpegHeader(bytes);
  EXPECT_EQ(header.width, 37);
  EXPECT_EQ(header.height, 23);
  EXPECT_FALSE(header.progressive);
  EXPECT_EQ(header.components, 3);
  EXPECT_EQ(prompts.dialogFilters.last(), QStringLiteral("JPEG (*.jpg *.jpeg)"));

  // A JPEG field is written as it is, byte for byte.
  const QString jpegOut = dir.filePath("photo.jpg");
  const std::string photo = JpegOf(50, 30);
  Show(photo);
  prompts.fileAnswers = {jpegOut};
  pane->savePicture();
  EXPECT_EQ(ReadFile(jpegOut), photo);

  // The same name again: replaced only after "Yes".
  const std::string other = JpegOf(20, 10);
  Show(other);
  // No keeps the earlier photo; Yes then replaces it with the 20 x 10 picture. Each round asks the
  // question exactly once.
  for (bool yes : {false, true}) {
    prompts.questions.clear();
    prompts.fileAnswers = {jpegOut};
    prompts.yesNoAnswers = {yes};
    pane->savePicture();
    EXPECT_EQ(prompts.questions, QStringList{"photo.jpg 파일이 이미 있습니다.\n바꾸시겠습니까?"});
    EXPECT_EQ(ReadFile(jpegOut), yes ? other : photo);
  }

  // Cancelled, and with no picture in the pane: no file.
  pane->savePicture();
  Show(PngOf(20, 20));
  prompts.fileAnswers = {dir.filePath("none.jpg")};
  pane->savePicture();
  EXPECT_FALSE(QFile::exists(dir.filePath("none.jpg")));
  EXPECT_TRUE(prompts.errors.isEmpty());
}

// The window is a Qt::Tool child of the main window without WindowStaysOnTopHint, at a fixed
// starting position, and stretches its picture.
TEST_F(PicturePaneTest, PictureWindowFollowsTheCheckBoxAndOnlyHidesOnClose) {
  EXPECT_EQ(vpic->windowTitle(), QStringLiteral("그림보기"));
  // A tool window of the main window: above it, but not above the dialogs
  // the main window opens.
  EXPECT_TRUE(vpic->isWindow());
  EXPECT_EQ(vpic->windowType(), Qt::Tool);
  EXPECT_EQ(vpic->parentWidget(), &window);
  EXPECT_FALSE(vpic->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(vpic->pos(), QPoint(385, 174));
  EXPECT_TRUE(vpic->pictureView->Stretch());

  // While the box is unticked, a record move does not load the picture window.
  Show(JpegOf(200, 100));
  EXPECT_FALSE(vpic->pictureView->HasGraphic());  // "그림창보기" unchecked
  showPictureWindowBox->setChecked(true);
  // Ticking the box and calling showOrHidePictureWindow shows the window and loads the picture
  // now, filling the whole window.
  pane->showOrHidePictureWindow();
  EXPECT_TRUE(vpic->isVisible());
  EXPECT_TRUE(vpic->pictureView->HasGraphic());
  EXPECT_EQ(vpic->pictureView->geometry(), vpic->rect());
  EXPECT_EQ(vpic->pictureView->PictureSize(), QSize(200, 100));

  // Another field in pictureFieldBox does not reload the window until the next move.
  pictureFieldBox->setCurrentIndex(2);
  pane->pictureFieldChosen();
  EXPECT_TRUE(vpic->pictureView->HasGraphic());
  Show("");
  EXPECT_FALSE(vpic->pictureView->HasGraphic());
  EXPECT_FALSE(pictureView->HasGraphic());

  // The close box only hides the window and leaves the box ticked; unticking and ticking shows it
  // again.
  vpic->close();
  EXPECT_FALSE(vpic->isVisible());
  EXPECT_TRUE(showPictureWindowBox->isChecked());
  showPictureWindowBox->setChecked(false);
  pane->showOrHidePictureWindow();
  showPictureWindowBox->setChecked(true);
  pane->showOrHidePictureWindow();
  EXPECT_TRUE(vpic->isVisible());
  // Hidden so the shown tool window does not outlive the test.
  vpic->hide();
}

// A double-click on the panel's picture ticks the box and opens the window on the same picture.
TEST_F(PicturePaneTest, DoubleClickOnThePictureOpensThePictureWindow) {
  Show(JpegOf(200, 100));
  ASSERT_FALSE(showPictureWindowBox->isChecked());
  const QPoint middle = pictureView->rect().center();
  SendMouse(pictureView, QEvent::MouseButtonDblClick, middle);
  EXPECT_TRUE(showPictureWindowBox->isChecked());
  EXPECT_TRUE(vpic->isVisible());
  EXPECT_EQ(vpic->pictureView->PictureSize(), QSize(200, 100));

  // Closed with its close box (the box stays ticked), it opens again, on the
  // picture of the record shown now.
  vpic->close();
  ASSERT_TRUE(showPictureWindowBox->isChecked());
  Show(JpegOf(60, 90));
  SendMouse(pictureView, QEvent::MouseButtonDblClick, pictureView->rect().center());
  EXPECT_TRUE(vpic->isVisible());
  EXPECT_EQ(vpic->pictureView->PictureSize(), QSize(60, 90));
  EXPECT_TRUE(prompts.errors.isEmpty());
  vpic->hide();
}

// The picture in a window laid out as the main window is: a grid above a
// lower pane of fixed height, whose picture panel takes what the memo
// section leaves.
TEST(PictureCornerDrag, ResizesTheLowerPaneAndRefitsThePicture) {
  // Window 854 x 600: a grid of at least 150 that takes the leftover height, then a lower pane
  // fixed at 260 holding an 80-high memo section over a row of a 105-wide column and panJpg, so
  // the panel is 854 - 105 = 749 wide and 260 - 80 = 180 high.
  testing::AppFirst app;
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* grid = new QWidget(&window);
  grid->setMinimumHeight(150);
  column->addWidget(grid, 1);
  auto* lowerPane = new QWidget(&window);
  lowerPane->setFixedHeight(260);
  column->addWidget(lowerPane);
  auto* paneColumn = new QVBoxLayout(lowerPane);
  paneColumn->setContentsMargins(0, 0, 0, 0);
  paneColumn->setSpacing(0);
  auto* memoSection = new QWidget(lowerPane);
  memoSection->setFixedHeight(80);
  paneColumn->addWidget(memoSection);
  auto* pictureRow = new QHBoxLayout;
  pictureRow->setContentsMargins(0, 0, 0, 0);
  pictureRow->setSpacing(0);
  paneColumn->addLayout(pictureRow, 1);
  auto* leftColumn = new QWidget(lowerPane);
  leftColumn->setFixedWidth(105);
  auto* pictureFieldBox = new QComboBox(leftColumn);
  pictureFieldBox->addItems({"", "PHOTO"});
  pictureFieldBox->setCurrentIndex(1);
  auto* savePictureButton = new QPushButton(leftColumn);
  auto* showPictureWindowBox = new QCheckBox(leftColumn);
  pictureRow->addWidget(leftColumn);
  auto* panJpg = new QWidget(lowerPane);
  pictureRow->addWidget(panJpg, 1);
  auto* pictureView = new PictureView(panJpg);
  window.resize(854, 600);
  window.show();
  ASSERT_EQ(panJpg->size(), QSize(749, 180));

  FakeSource source;
  source.fields["PHOTO"] = {"B", JpegOf(1600, 800)};
  ui::ScriptedPrompts prompts;
  PicturePane pane(&window, pictureFieldBox, savePictureButton, panJpg, pictureView,
                   showPictureWindowBox, source, prompts);
  // Gives the pane the widget whose fixed height a corner drag changes.
  pane.SetResizablePane(lowerPane);

  // Pane heights: 260 at the start; at least 100 (the memo section and a
  // 20-pixel picture panel); at most 450 (the grid keeps its 150).
  struct Case {
    const char* why;
    QPoint (*corner)(QSize picture);  // where the press is, on the picture
    int dy;                           // how far the mouse then moves down
    int paneHeight;
  };
  const auto topLeft = [](QSize) { return QPoint(2, 2); };
  const auto topRight = [](QSize s) { return QPoint(s.width() - 2, 1); };
  const auto bottomLeft = [](QSize s) { return QPoint(1, s.height() - 2); };
  const auto bottomRight = [](QSize s) { return QPoint(s.width() - 1, s.height() - 1); };
  const auto middle = [](QSize s) { return QPoint(s.width() / 2, s.height() / 2); };
  // A top corner dragged up by 60 makes 260 + 60 = 320, and a bottom corner dragged down by 40
  // makes 300; moves towards the picture shrink the pane. Results are held between 100 (80 + 20)
  // and 450 (600 - 150), and a press in the middle changes nothing.
  const Case cases[] = {
      {"top corner dragged up", topLeft, -60, 320},
      {"bottom corner dragged down", bottomRight, 40, 300},
      {"top corner dragged inwards", topRight, 100, 160},
      {"bottom corner dragged inwards", bottomLeft, -70, 190},
      {"as high as the grid allows", topLeft, -1000, 450},
      {"no lower than the memo section and a small picture", topRight, 1000, 100},
      {"the middle of the picture is no handle", middle, -60, 260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts again from 260; activate() applies the height at once, and recordChanged
    // refits the picture to the 180-high panel.
    lowerPane->setFixedHeight(260);
    window.layout()->activate();
    pane.recordChanged();
    ASSERT_EQ(pictureView->geometry(), QRect(194, 0, 360, 180));
    const QPoint press = c.corner(pictureView->size());
    const QPoint pressOnScreen = pictureView->mapToGlobal(press);
    SendMouse(pictureView, QEvent::MouseButtonPress, press);
    // In two steps, as a drag arrives; only where the mouse is counts.
    for (int step : {c.dy / 2, c.dy}) {
      const QPoint on = pressOnScreen + QPoint(0, step);
      SendMouse(pictureView, QEvent::MouseMove, pictureView->mapFromGlobal(on), on);
    }
    const QPoint end = pressOnScreen + QPoint(0, c.dy);
    SendMouse(pictureView, QEvent::MouseButtonRelease, pictureView->mapFromGlobal(end), end);

    EXPECT_EQ(lowerPane->height(), c.paneHeight);
    EXPECT_EQ(grid->height(), 600 - c.paneHeight);
    // The memo section keeps its 80, so the panel gets the rest of the pane.
    const int panel = c.paneHeight - 80;
    EXPECT_EQ(panJpg->height(), panel);
    // The picture is fitted to the new panel, and decoded at least as large
    // as it is shown.
    const auto fit = FitPicture(749, panel, 1600, 800);
    ASSERT_TRUE(fit);
    EXPECT_EQ(pictureView->geometry(), QRect(fit->left, fit->top, fit->width, fit->height));
    EXPECT_GE(pictureView->Picture().width(), fit->width);
    EXPECT_EQ(pictureView->PictureSize(), QSize(1600, 800));
  }
  EXPECT_TRUE(prompts.errors.isEmpty());

  // The cursor shows where a drag resizes.
  SendMouse(pictureView, QEvent::MouseMove, QPoint(1, 1));
  EXPECT_EQ(pictureView->cursor().shape(), Qt::SizeFDiagCursor);
  SendMouse(pictureView, QEvent::MouseMove, QPoint(pictureView->width() - 1, 1));
  EXPECT_EQ(pictureView->cursor().shape(), Qt::SizeBDiagCursor);
  SendMouse(pictureView, QEvent::MouseMove, pictureView->rect().center());
  EXPECT_EQ(pictureView->cursor().shape(), Qt::ArrowCursor);

  // A record without a picture leaves nothing to drag where the last one was.
  source.fields["PHOTO"].bytes.clear();
  pane.recordChanged();
  ASSERT_FALSE(pictureView->HasGraphic());
  const int before = lowerPane->height();
  const QPoint onScreen = pictureView->mapToGlobal(QPoint(1, 1));
  SendMouse(pictureView, QEvent::MouseMove, QPoint(1, 1));
  EXPECT_EQ(pictureView->cursor().shape(), Qt::ArrowCursor);
  SendMouse(pictureView, QEvent::MouseButtonPress, QPoint(1, 1));
  SendMouse(pictureView, QEvent::MouseMove, QPoint(1, -40), onScreen - QPoint(0, 40));
  SendMouse(pictureView, QEvent::MouseButtonRelease, QPoint(1, -40), onScreen - QPoint(0, 40));
  EXPECT_EQ(lowerPane->height(), before);
}

// extractToFile writes the field's bytes unchanged whatever they hold; only the second round finds
// raw.bin already there and asks, so exactly one question is recorded.
TEST_F(PicturePaneTest, WriteToFileSavesTheFieldsExactBytes) {
  const std::string bmp = BmpOf(TestCard(9, 9));
  const std::string notAPicture = std::string("plain\0bytes", 11);
  for (const std::string& bytes : {bmp, notAPicture}) {
    source.fields["PHOTO"].bytes = bytes;
    const QString out = dir.filePath("raw.bin");
    prompts.fileAnswers = {out};
    prompts.yesNoAnswers = {true};  // the second time the file is there: replace it
    prompts.questions.clear();
    vpic->extractToFile();
    EXPECT_EQ(ReadFile(out), bytes);
  }
  EXPECT_EQ(prompts.questions, QStringList{"raw.bin 파일이 이미 있습니다.\n바꾸시겠습니까?"});
  // Answered No (and the dialog then cancelled): the file stays.
  source.fields["PHOTO"].bytes = bmp;
  prompts.fileAnswers = {dir.filePath("raw.bin")};
  prompts.yesNoAnswers = {false};
  vpic->extractToFile();
  EXPECT_EQ(ReadFile(dir.filePath("raw.bin")), notAPicture);
  EXPECT_EQ(prompts.dialogFilters.last(), QStringLiteral("all (*.*)"));
  EXPECT_EQ(vpic->extractToFileAction->text(), QStringLiteral("파일로 뽑기"));
  // No field chosen: nothing written. An unwritable path: an error report.
  pictureFieldBox->setCurrentIndex(0);
  vpic->saveFieldToFile(dir.filePath("none.bin"));
  EXPECT_FALSE(QFile::exists(dir.filePath("none.bin")));
  pictureFieldBox->setCurrentIndex(1);
  // A path inside a folder that does not exist cannot be written and gives exactly one error
  // report.
  prompts.fileAnswers = {dir.filePath("no/such/dir/raw.bin")};
  vpic->extractToFile();
  EXPECT_EQ(prompts.errors.size(), 1);
}

}  // namespace
}  // namespace ravolin::viewers
