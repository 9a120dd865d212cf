#include "viewers/picture_pane.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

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

std::string ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  const QByteArray data = f.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// The picture section of a main window, 749 x 180 as in the worked examples.
class PicturePaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    window.resize(900, 300);
    pictureFieldBox = new QComboBox(&window);
    pictureFieldBox->addItems({"", "PHOTO", "LOGO"});
    savePictureButton = new QPushButton(QStringLiteral("그림저장"), &window);
    showPictureWindowBox = new QCheckBox(QStringLiteral("그림창보기"), &window);
    panJpg = new QWidget(&window);
    panJpg->setGeometry(105, 0, 749, 180);
    pictureView = new PictureView(panJpg);
    pane = std::make_unique<PicturePane>(&window, pictureFieldBox, savePictureButton, panJpg,
                                         pictureView, showPictureWindowBox, source, prompts);
    vpic = std::make_unique<PictureWindow>(pictureFieldBox, showPictureWindowBox, source, prompts);
    pane->setPictureWindow(vpic.get());
    source.fields["PHOTO"] = {"B", ""};
    source.fields["LOGO"] = {"B", ""};
    source.fields["NAME"] = {"C", "Kim"};
    pictureFieldBox->setCurrentIndex(1);
  }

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
  QTemporaryDir dir;
};

TEST_F(PicturePaneTest, FitsJpegAndBmpPicturesIntoThePanel) {
  struct Case {
    const char* why;
    std::string bytes;
    QSize natural;
    QRect bounds;
  };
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

TEST_F(PicturePaneTest, LargeJpegIsDecodedOnlyAsLargeAsTheFit) {
  Show(JpegOf(1600, 800));  // fit 360 x 180: 1/4 scale gives 400 x 200
  EXPECT_EQ(pictureView->PictureSize(), QSize(1600, 800));
  EXPECT_EQ(pictureView->Picture().size(), QSize(400, 200));
  EXPECT_EQ(pictureView->geometry(), QRect(194, 0, 360, 180));
}

TEST_F(PicturePaneTest, ShortFieldsAndOtherFormatsShowNothingSilently) {
  std::string jpeg119 = JpegOf(8, 8).substr(0, 2);
  jpeg119.resize(119, 'x');
  const std::string cases[] = {jpeg119, PngOf(40, 40), std::string("GIF89a") + std::string(300, 'g'),
                               ""};
  for (const std::string& bytes : cases) {
    savePictureButton->setEnabled(true);
    source.fields["PHOTO"].bytes = bytes;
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

TEST_F(PicturePaneTest, DamagedJpegReachesTheErrorReportAndTheProgramGoesOn) {
  showPictureWindowBox->setChecked(true);
  const std::string good = JpegOf(64, 48);
  Show(good);
  ASSERT_TRUE(vpic->pictureView->HasGraphic());
  const std::string damaged[] = {good.substr(0, good.size() - 40),
                                 good.substr(0, 2) + std::string(500, '\x55')};
  for (const std::string& bytes : damaged) {
    prompts.errors.clear();
    Show(bytes);
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_FALSE(pictureView->HasGraphic());
    EXPECT_FALSE(savePictureButton->isEnabled());
    EXPECT_TRUE(vpic->pictureView->HasGraphic());  // the rest of the after-scroll was skipped
  }
  prompts.errors.clear();
  Show(good);
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_TRUE(pictureView->HasGraphic());
  EXPECT_TRUE(savePictureButton->isEnabled());
}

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

TEST_F(PicturePaneTest, ZeroSizedPanelShowsNothingWithoutDividingByZero) {
  panJpg->resize(749, 0);
  Show(JpegOf(40, 40));
  EXPECT_TRUE(prompts.errors.isEmpty());
  EXPECT_EQ(pictureView->size(), QSize(0, 0));
}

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

  const QString jpegOut = dir.filePath("photo.jpg");
  const std::string photo = JpegOf(50, 30);
  Show(photo);
  prompts.fileAnswers = {jpegOut};
  pane->savePicture();
  EXPECT_EQ(ReadFile(jpegOut), photo);

  // The same name again: replaced only after "Yes".
  const std::string other = JpegOf(20, 10);
  Show(other);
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

TEST_F(PicturePaneTest, PictureWindowFollowsTheCheckBoxAndOnlyHidesOnClose) {
  EXPECT_EQ(vpic->windowTitle(), QStringLiteral("그림보기"));
  EXPECT_TRUE(vpic->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(vpic->pos(), QPoint(385, 174));
  EXPECT_TRUE(vpic->pictureView->Stretch());

  Show(JpegOf(200, 100));
  EXPECT_FALSE(vpic->pictureView->HasGraphic());  // "그림창보기" unchecked
  showPictureWindowBox->setChecked(true);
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

  vpic->close();
  EXPECT_FALSE(vpic->isVisible());
  EXPECT_TRUE(showPictureWindowBox->isChecked());
  showPictureWindowBox->setChecked(false);
  pane->showOrHidePictureWindow();
  showPictureWindowBox->setChecked(true);
  pane->showOrHidePictureWindow();
  EXPECT_TRUE(vpic->isVisible());
  vpic->hide();
}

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
  prompts.fileAnswers = {dir.filePath("no/such/dir/raw.bin")};
  vpic->extractToFile();
  EXPECT_EQ(prompts.errors.size(), 1);
}

}  // namespace
}  // namespace ravolin::viewers
