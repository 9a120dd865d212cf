// The viewers over a real table file: blob and memo fields written by the
// engine, read back through the table field source as the main window does.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "ui/prompts.h"
#include "common/codepage.h"
#include "engine/table/table.h"
#include "memo_test_support.h"
#include "viewers/picture_view.h"
#include "viewers/memo_pane.h"
#include "viewers/picture_pane.h"
#include "viewers/picture_window.h"

namespace ravolin::viewers {
namespace {

using testing::BmpOf;
using testing::JpegOf;
using testing::PngOf;
using testing::TestCard;

// Builds a fresh SXFOX table in a temporary directory with a character field NAME, a memo NOTE and
// a blob PHOTO, fills it from records and wraps it in the field source the viewers read from.
class PictureTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    xbase::TableCreator creator;
    // Fields are later addressed by index in the order they are created here: 0 NAME, 1 NOTE, 2
    // PHOTO.
    creator.createNew(dir.filePath("pics.dbf").toStdString(), xbase::TableType::SXFOX, 3);
    creator.createField("NAME", "C", 10, 0);
    creator.createField("NOTE", "M", 10, 0);
    creator.createField("PHOTO", "B", 10, 0);
    creator.createExec();
    table.databaseName = dir.path().toStdString();
    table.tableName = "pics.dbf";
    table.tableType = xbase::TableType::SXFOX;
    table.open();
    // Each record is appended, filled and posted before the next, so the table holds the five
    // records in the order of records, which the expected arrays in the tests follow.
    for (const auto& [name, note, photo] : records) {
      table.append();
      table.setField(0, name);
      table.setMemo(1, note);
      table.setMemo(2, photo);
      table.post();
    }
    source = MakeTableFieldSource(table);
  }

  // Members are constructed in declaration order and destroyed in reverse. The application object
  // exists before any widget or table and outlives them, and source is destroyed before the table
  // it was made from.
  testing::AppFirst app;
  QTemporaryDir dir;
  xbase::Table table;
  std::unique_ptr<FieldSource> source;
  // Name, memo text and blob bytes per record. The Korean note is stored as code page 949 bytes
  // with CRLF. The last photo keeps only the first 300 bytes of a 64x64 JPEG, so it starts like a
  // JPEG but is cut short.
  const std::vector<std::tuple<std::string, std::string, std::string>> records = {
      {"jpeg", FromUtf8("사진 한 장\r\n둘째 줄", 949), JpegOf(320, 240)},
      {"bmp", "bitmap", BmpOf(TestCard(31, 17))},
      {"png", "", PngOf(30, 30)},
      {"empty", "", ""},
      {"damaged", "", JpegOf(64, 64).substr(0, 300)},
  };
};

TEST_F(PictureTableTest, PaneAndWindowFollowTheRecords) {
  QWidget window;
  auto* pictureFieldBox = new QComboBox(&window);
  pictureFieldBox->addItems({"", "PHOTO"});
  pictureFieldBox->setCurrentIndex(1);
  auto* savePictureButton = new QPushButton(&window);
  auto* showPictureWindowBox = new QCheckBox(&window);
  showPictureWindowBox->setChecked(true);
  auto* panJpg = new QWidget(&window);
  panJpg->resize(749, 180);
  auto* pictureView = new PictureView(panJpg);
  ui::ScriptedPrompts prompts;
  PicturePane pane(&window, pictureFieldBox, savePictureButton, panJpg, pictureView,
                   showPictureWindowBox, *source, prompts);
  PictureWindow vpic(pictureFieldBox, showPictureWindowBox, *source, prompts);
  pane.setPictureWindow(&vpic);
  // Stands in for the main window's reaction to a record move: first() and next() call
  // recordChanged, and the test expects both the pane and the window set with setPictureWindow to
  // follow.
  table.afterScroll = [&] { pane.recordChanged(); };

  struct Expected {
    PictureKind kind;
    QSize size;
    int errors;
  };
  // The PNG and the empty field both load as None without an error. errors is a running total
  // because prompts is never cleared, so only the damaged record raises it to 1.
  const Expected expected[] = {{PictureKind::Jpeg, {320, 240}, 0},
                               {PictureKind::Bmp, {31, 17}, 0},
                               {PictureKind::None, {0, 0}, 0},
                               {PictureKind::None, {0, 0}, 0},
                               {PictureKind::None, {0, 0}, 1}};
  // first() also fires afterScroll, so record 0 is loaded before the loop; next() moves on from
  // record 1.
  table.first();
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(std::get<0>(records[i]));
    if (i > 0) table.next();
    EXPECT_EQ(pane.loadedKind(), expected[i].kind);
    EXPECT_EQ(pictureView->PictureSize(), expected[i].size);
    EXPECT_EQ(prompts.errors.size(), expected[i].errors);
    if (expected[i].errors == 0) {
      EXPECT_EQ(vpic.pictureView->PictureSize(), expected[i].size);
    }
  }
  // "파일로 뽑기" on the first record writes the stored bytes.
  table.first();
  // The scripted prompt answers the save dialog with this path.
  prompts.fileAnswers = {dir.filePath("out.jpg")};
  vpic.extractToFile();
  QFile out(dir.filePath("out.jpg"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll().toStdString(), std::get<2>(records[0]));
  // Cleared before pane and vpic, which the lambda captures, are destroyed at the end of the test,
  // since the fixture's table outlives them.
  table.afterScroll = nullptr;
}

TEST_F(PictureTableTest, MemoBoxShowsAndStoresTheTablesText) {
  QWidget window;
  auto* showMemoFieldsBox = new QCheckBox(&window);
  showMemoFieldsBox->setChecked(true);
  auto* memoFieldBox = new QComboBox(&window);
  memoFieldBox->addItems({"", "NOTE", "PHOTO"});
  auto* pictureFieldBox = new QComboBox(&window);
  pictureFieldBox->addItems({"", "PHOTO"});
  auto* memo = new QPlainTextEdit(&window);
  auto* panMemo = new QWidget(&window);
  auto* panJpg = new QWidget(&window);
  panJpg->resize(200, 100);
  auto* pictureView = new PictureView(panJpg);
  ui::ScriptedPrompts prompts;
  PicturePane picture(&window, pictureFieldBox, new QPushButton(&window), panJpg, pictureView,
                      new QCheckBox(&window), *source, prompts);
  MemoPane pane(
      &window, {showMemoFieldsBox, memoFieldBox, pictureFieldBox, memo, panMemo, nullptr},
      [] { return true; }, picture, *source, prompts);
  table.afterScroll = [&] { pane.recordChanged(); };

  table.first();
  // The lowercase name still picks NOTE, so field names are matched without regard to case.
  pane.gridCellClicked(QStringLiteral("note"));
  // The stored CRLF comes back as a single line break, and the 949 bytes come back as Unicode.
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("사진 한 장\n둘째 줄"));
  table.next();
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("bitmap"));
  // Choosing PHOTO shows its BMP bytes as text and also loads them into the picture pane.
  pane.gridCellClicked(QStringLiteral("PHOTO"));
  // A BMP's bytes as text, up to the zero byte in its size field.
  EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("BM")));
  EXPECT_LE(memo->toPlainText().size(), 5);
  EXPECT_EQ(picture.loadedKind(), PictureKind::Bmp);

  // Edit mode: the typed text is stored in code page 949 when posted.
  pane.gridCellClicked(QStringLiteral("NOTE"));
  // Typing into the box in edit mode puts the table into its editing state, which is checked next.
  pane.setEditMode(true);
  memo->setPlainText(QStringLiteral("새 메모\n끝"));
  ASSERT_TRUE(table.editing());
  table.post();
  const uint32_t recno = table.recNo();
  // Cleared before close and open so that reopening cannot call into the pane.
  table.afterScroll = nullptr;
  table.close();
  // Reopening makes the check read the memo back from the file.
  table.open();
  EXPECT_EQ(table.memo(recno, 1), FromUtf8("새 메모\r\n끝", 949));
  EXPECT_TRUE(prompts.errors.isEmpty());
}

}  // namespace
}  // namespace ravolin::viewers

namespace ravolin::viewers {
namespace {

// The bundled sample table (.smt memo): every record's picture field goes
// through the pane and the byte board buffer without an error report, and
// the JPEG, BMP and PNG records show what their kind says.
TEST(SampleTable, EveryRecordShowsItsPictureOrNothing) {
  testing::AppFirst app;
  const QString sample = QStringLiteral(RAVOLIN_SOURCE_DIR "/samples/sample.dbf");
  if (!QFile::exists(sample)) GTEST_SKIP() << "no sample table";
  QTemporaryDir dir;
  // Works on copies so the bundled files stay unchanged.
  for (const char* ext : {".dbf", ".smt"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(RAVOLIN_SOURCE_DIR "/samples/sample") + ext,
                            dir.filePath(QStringLiteral("sample") + ext)));
  xbase::Table table;
  table.databaseName = dir.path().toStdString();
  table.tableName = "sample.dbf";
  // SXNSX matches the type make_sample creates the table with.
  table.tableType = xbase::TableType::SXNSX;
  table.open();
  auto source = MakeTableFieldSource(table);
  ASSERT_EQ(source->fieldType("PHOTO"), "B");

  QWidget window;
  auto* pictureFieldBox = new QComboBox(&window);
  pictureFieldBox->addItems({"", "PHOTO"});
  pictureFieldBox->setCurrentIndex(1);
  auto* panJpg = new QWidget(&window);
  panJpg->resize(749, 180);
  auto* pictureView = new PictureView(panJpg);
  ui::ScriptedPrompts prompts;
  PicturePane pane(&window, pictureFieldBox, new QPushButton(&window), panJpg, pictureView,
                   new QCheckBox(&window), *source, prompts);
  int jpeg = 0, bmp = 0, none = 0;
  // No afterScroll handler is set, so each record is loaded by calling recordChanged directly.
  for (table.first(); !table.eof(); table.next()) {
    pane.recordChanged();
    const std::string bytes = source->fieldBytes("PHOTO");
    // The buffer is one byte longer than the field, capped at 256: 25 bytes give 26, an empty
    // field gives 1, and a 4662-byte BMP gives 256.
    EXPECT_EQ(ByteBoardBuffer(bytes).size(), std::min<size_t>(bytes.size() + 1, 256));
    switch (pane.loadedKind()) {
      case PictureKind::Jpeg: ++jpeg; break;
      case PictureKind::Bmp: ++bmp; break;
      case PictureKind::None: ++none; break;
    }
    if (pane.loadedKind() != PictureKind::None) {
      EXPECT_TRUE(pictureView->HasGraphic());
      // A loaded picture is scaled to fill the 749x180 panel in at least one dimension.
      EXPECT_TRUE(pictureView->geometry().height() == 180 ||
                  pictureView->geometry().width() == 749);
    }
  }
  EXPECT_EQ(static_cast<uint32_t>(jpeg + bmp + none), table.count());
  EXPECT_GT(jpeg, 0);
  EXPECT_GT(bmp, 0);
  EXPECT_GT(none, 0);  // the PNG and the record that is no picture
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
}

}  // namespace
}  // namespace ravolin::viewers
