#include "viewers/memo_pane.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ui/prompts.h"
#include "common/codepage.h"
#include "memo_test_support.h"
#include "viewers/byte_board.h"
#include "viewers/excerpt_window.h"
#include "viewers/hi_image.h"
#include "viewers/picture_pane.h"

namespace ravolin::viewers {
namespace {

using testing::EnsureApp;
using testing::FakeSource;
using testing::JpegOf;

class MemoPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    window.resize(800, 600);
    cbVMemo = new QCheckBox(QStringLiteral("메모필드보기"), &window);
    cbVMemo->setChecked(true);
    cbMEMO = new QComboBox(&window);
    cbPic = new QComboBox(&window);
    panMemo = new QWidget(&window);
    spl = new QWidget(&window);
    DBMemo1 = new QPlainTextEdit(panMemo);
    btnJPG = new QPushButton(&window);
    ckVpicwin = new QCheckBox(&window);
    panJpg = new QWidget(panMemo);
    panJpg->resize(400, 200);
    imgPic = new Thimage(panJpg);
    picture = std::make_unique<PicturePane>(&window, cbPic, btnJPG, panJpg, imgPic, ckVpicwin,
                                            source, prompts);
    pane = std::make_unique<MemoPane>(
        &window, MemoPane::Controls{cbVMemo, cbMEMO, cbPic, DBMemo1, panMemo, spl},
        [this] { return hasMemoFile; }, *picture, source, prompts);
    pane->showModal = [this](QDialog& dialog) {
      if (auto* excerpt = qobject_cast<TForm2*>(&dialog))
        excerptText = excerpt->Memo1->toPlainText();
      if (auto* board = qobject_cast<TfmASC*>(&dialog)) {
        boardHex.clear();
        for (int k = 1; k <= 4; ++k) boardHex << board->Cells[256 + k]->text();
      }
      ++modalShown;
    };
    source.fields["NAME"] = {"C", "Kim"};
    source.fields["NOTE"] = {"M", FromUtf8("첫줄\r\n둘째줄", 949)};
    source.fields["PHOTO"] = {"B", JpegOf(80, 40)};
    // What OpenTable leaves for a table with a memo file.
    cbMEMO->addItems({"", "NOTE", "PHOTO"});
    cbPic->addItems({"", "PHOTO"});
    window.show();
  }

  QString BoxText() const { return DBMemo1->toPlainText(); }

  testing::AppFirst app;
  QWidget window;
  QCheckBox* cbVMemo;
  QComboBox* cbMEMO;
  QComboBox* cbPic;
  QWidget* panMemo;
  QWidget* spl;
  QPlainTextEdit* DBMemo1;
  QPushButton* btnJPG;
  QCheckBox* ckVpicwin;
  QWidget* panJpg;
  Thimage* imgPic;
  bool hasMemoFile = true;
  FakeSource source;
  ui::ScriptedPrompts prompts;
  std::unique_ptr<PicturePane> picture;
  std::unique_ptr<MemoPane> pane;
  QString excerptText;
  QStringList boardHex;
  int modalShown = 0;
};

TEST_F(MemoPaneTest, VisibilityRule) {
  struct Case {
    bool open, memoFile, checked, visibleAfter;
  };
  // Without a table nothing changes (the pane stays as it was: visible).
  const Case cases[] = {{false, true, false, true}, {true, true, true, true},
                        {true, true, false, false}, {true, false, true, false},
                        {false, false, true, false}, {true, true, true, true}};
  for (const Case& c : cases) {
    source.open = c.open;
    hasMemoFile = c.memoFile;
    cbVMemo->setChecked(c.checked);
    pane->cbVMemoClick();
    EXPECT_EQ(panMemo->isVisible(), c.visibleAfter);
    EXPECT_EQ(spl->isVisible(), c.visibleAfter);
  }
}

TEST_F(MemoPaneTest, OpenStepsHideThenShowAnUnboundPane) {
  cbMEMO->setCurrentIndex(1);
  pane->cbMEMOChange();
  pane->BeforeOpen();
  EXPECT_FALSE(panMemo->isVisible());
  EXPECT_TRUE(pane->DataField().isEmpty());
  pane->AfterOpen();
  EXPECT_TRUE(panMemo->isVisible());
  EXPECT_EQ(cbMEMO->currentIndex(), 0);
  EXPECT_TRUE(BoxText().isEmpty());
}

TEST_F(MemoPaneTest, BoxFollowsTheBoundFieldAndTheRecord) {
  cbMEMO->setCurrentIndex(1);
  pane->cbMEMOChange();
  EXPECT_EQ(pane->DataField(), QStringLiteral("NOTE"));
  EXPECT_EQ(BoxText(), QStringLiteral("첫줄\n둘째줄"));
  source.fields["NOTE"].bytes = "\x8C\x63";  // next record: 똠
  pane->RecordChanged();
  EXPECT_EQ(BoxText(), QStringLiteral("똠"));
  // A blob shows its bytes as text up to the first zero byte.
  source.fields["PHOTO"].bytes = std::string("AB\0CD", 5);
  cbMEMO->setCurrentIndex(2);
  pane->cbMEMOChange();
  EXPECT_EQ(BoxText(), QStringLiteral("AB"));
  cbMEMO->setCurrentIndex(0);
  pane->cbMEMOChange();
  EXPECT_TRUE(BoxText().isEmpty());
}

TEST_F(MemoPaneTest, TypingIsStoredOnlyInEditModeInTheTablesCodePage) {
  cbMEMO->setCurrentIndex(1);
  pane->cbMEMOChange();
  EXPECT_TRUE(DBMemo1->isReadOnly());
  DBMemo1->setFocus();
  QTest::keyClicks(DBMemo1, "x");
  EXPECT_EQ(source.editsStored, 0);
  EXPECT_EQ(source.fields["NOTE"].bytes, FromUtf8("첫줄\r\n둘째줄", 949));

  pane->SetEditMode(true);
  EXPECT_FALSE(DBMemo1->isReadOnly());
  DBMemo1->setPlainText(QStringLiteral("똠\n새"));
  EXPECT_GT(source.editsStored, 0);
  EXPECT_EQ(source.fields["NOTE"].bytes, "\x8C\x63\r\n\xBB\xF5");
  // Moving to another record reloads without storing anything.
  const int stored = source.editsStored;
  source.fields["NOTE"].bytes = "other";
  pane->RecordChanged();
  EXPECT_EQ(source.editsStored, stored);
  EXPECT_EQ(BoxText(), QStringLiteral("other"));

  // Blob text and memos cut at a zero byte cannot round-trip: read-only.
  cbMEMO->setCurrentIndex(2);
  pane->cbMEMOChange();
  EXPECT_TRUE(DBMemo1->isReadOnly());
  source.fields["NOTE"].bytes = std::string("a\0b", 3);
  cbMEMO->setCurrentIndex(1);
  pane->cbMEMOChange();
  EXPECT_TRUE(DBMemo1->isReadOnly());
}

// The cursor moved without the box being told: what is typed over the old
// record's memo is not stored into the new current record.
TEST_F(MemoPaneTest, TypingOverAnotherRecordsMemoIsDropped) {
  cbMEMO->setCurrentIndex(1);
  pane->cbMEMOChange();
  pane->SetEditMode(true);
  source.recno = 5;
  source.fields["NOTE"].bytes = "memo of 5";
  DBMemo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(DBMemo1, "x");
  EXPECT_EQ(source.editsStored, 0);
  EXPECT_EQ(source.fields["NOTE"].bytes, "memo of 5");
  EXPECT_EQ(BoxText(), QStringLiteral("memo of 5"));
  EXPECT_EQ(prompts.messages.size(), 1);
  QTest::keyClicks(DBMemo1, "y");  // now over the record it shows
  EXPECT_EQ(source.fields["NOTE"].bytes, "ymemo of 5");
}

TEST_F(MemoPaneTest, CellClickChoosesTheFieldInBothLists) {
  pane->DBGridEh1CellClick(QStringLiteral("photo"));  // compared without regard to case
  EXPECT_EQ(cbMEMO->currentText(), QStringLiteral("PHOTO"));
  EXPECT_EQ(cbPic->currentText(), QStringLiteral("PHOTO"));
  EXPECT_TRUE(imgPic->HasGraphic());
  EXPECT_EQ(pane->DataField(), QStringLiteral("PHOTO"));

  pane->DBGridEh1CellClick(QStringLiteral("NOTE"));
  EXPECT_EQ(cbMEMO->currentText(), QStringLiteral("NOTE"));
  EXPECT_EQ(cbPic->currentText(), QStringLiteral("PHOTO"));  // memo: only the text box

  pane->DBGridEh1CellClick(QStringLiteral("NAME"));
  EXPECT_EQ(cbMEMO->currentText(), QStringLiteral("NOTE"));

  // A table without a memo file: empty lists, nothing changes.
  cbMEMO->clear();
  cbPic->clear();
  pane->DBGridEh1CellClick(QStringLiteral("NOTE"));
  EXPECT_EQ(cbMEMO->currentIndex(), -1);
  EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(MemoPaneTest, DoubleClickOpensTheExcerptOrTheByteBoard) {
  source.fields["NOTE"].bytes = std::string(1200, 'n');
  pane->DBGridEh1DblClick(QStringLiteral("NOTE"));
  EXPECT_EQ(modalShown, 1);
  EXPECT_EQ(excerptText, QString(1000, QChar('n')));

  pane->DBGridEh1DblClick(QStringLiteral("PHOTO"));
  EXPECT_EQ(modalShown, 2);
  EXPECT_EQ(boardHex, QStringList({"FF", "D8", "FF", "E0"}));

  source.fields["PHOTO"].bytes = "";
  pane->DBGridEh1DblClick(QStringLiteral("PHOTO"));
  EXPECT_EQ(boardHex, QStringList({"00", "20", "20", "20"}));

  pane->DBGridEh1DblClick(QStringLiteral("NAME"));
  source.open = false;
  pane->DBGridEh1DblClick(QStringLiteral("NOTE"));
  EXPECT_EQ(modalShown, 3);

  // A damaged memo file: the error report, no window.
  source.open = true;
  source.failReads = true;
  pane->DBGridEh1DblClick(QStringLiteral("NOTE"));
  pane->DBGridEh1DblClick(QStringLiteral("PHOTO"));
  EXPECT_EQ(modalShown, 3);
  EXPECT_EQ(prompts.errors.size(), 2);
}

}  // namespace
}  // namespace ravolin::viewers
