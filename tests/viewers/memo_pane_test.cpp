/*
 * Tests MemoPane, which shows the bound memo or blob field of the current record in a plain-text
 * box, against an in-memory FakeSource and scripted prompts. The fixture builds every widget the
 * pane takes under one shown window, plus a PicturePane that shares the picture combo box, and
 * swaps showModal so any dialog the pane opens is inspected rather than run. Each test changes the
 * fake's fields, record number or open flag, picks an entry in the combo box and then calls the
 * pane's slot for that event (memoFieldChosen, recordChanged, setEditMode, gridCellClicked and so
 * on). It then checks the box text, visibility, stored bytes and prompt counts.
 */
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
#include "viewers/picture_view.h"
#include "viewers/picture_pane.h"

namespace ravolin::viewers {
namespace {

using testing::EnsureApp;
using testing::FakeSource;
using testing::JpegOf;

// One MemoPane wired to real widgets; the fake source and prompts stand in for the table and for
// the dialogs.
class MemoPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    window.resize(800, 600);
    // Ticked at the start, so the lower pane begins visible; VisibilityRule relies on that
    // starting state.
    showMemoFieldsBox = new QCheckBox(QStringLiteral("메모필드보기"), &window);
    showMemoFieldsBox->setChecked(true);
    memoFieldBox = new QComboBox(&window);
    pictureFieldBox = new QComboBox(&window);
    panMemo = new QWidget(&window);
    lowerPaneSplitter = new QWidget(&window);
    memoBox = new QPlainTextEdit(panMemo);
    savePictureButton = new QPushButton(&window);
    showPictureWindowBox = new QCheckBox(&window);
    panJpg = new QWidget(panMemo);
    panJpg->resize(400, 200);
    pictureView = new PictureView(panJpg);
    // Built before the pane, which takes *picture by reference and forwards picture-field work to
    // it.
    picture = std::make_unique<PicturePane>(&window, pictureFieldBox, savePictureButton, panJpg,
                                            pictureView, showPictureWindowBox, source, prompts);
    // The lambda reads hasMemoFile on each call, so a test can flip the flag without rebuilding
    // the pane.
    pane = std::make_unique<MemoPane>(
        &window,
        MemoPane::Controls{showMemoFieldsBox, memoFieldBox, pictureFieldBox, memoBox, panMemo,
                           lowerPaneSplitter},
        [this] { return hasMemoFile; }, *picture, source, prompts);
    // Instead of exec-ing a dialog, records what it would show: the excerpt's text or four of the
    // byte board's cell texts, and counts every dialog opened.
    pane->showModal = [this](QDialog& dialog) {
      if (auto* excerpt = qobject_cast<ExcerptWindow*>(&dialog))
        excerptText = excerpt->textBox->toPlainText();
      if (auto* board = qobject_cast<ByteBoard*>(&dialog)) {
        boardHex.clear();
        // Cells 257 to 260, whose texts the double-click test compares with the field's opening
        // bytes.
        for (int k = 1; k <= 4; ++k) boardHex << board->cells[256 + k]->text();
      }
      ++modalShown;
    };
    // NOTE is stored as the fake's code-page bytes with a CRLF line break, so loading it tests
    // both decoding and line-break handling.
    source.fields["NAME"] = {"C", "Kim"};
    source.fields["NOTE"] = {"M", FromUtf8("첫줄\r\n둘째줄", 949)};
    source.fields["PHOTO"] = {"B", JpegOf(80, 40)};
    // What openTableFile leaves for a table with a memo file.
    memoFieldBox->addItems({"", "NOTE", "PHOTO"});
    pictureFieldBox->addItems({"", "PHOTO"});
    // isVisible() is true only when every ancestor is shown, so the window must be shown for the
    // visibility checks to mean anything.
    window.show();
  }

  QString BoxText() const { return memoBox->toPlainText(); }

  // First member, so it is constructed before window; a QWidget cannot be created without a
  // QApplication.
  testing::AppFirst app;
  QWidget window;
  QCheckBox* showMemoFieldsBox;
  QComboBox* memoFieldBox;
  QComboBox* pictureFieldBox;
  QWidget* panMemo;
  QWidget* lowerPaneSplitter;
  QPlainTextEdit* memoBox;
  QPushButton* savePictureButton;
  QCheckBox* showPictureWindowBox;
  QWidget* panJpg;
  PictureView* pictureView;
  bool hasMemoFile = true;
  FakeSource source;
  ui::ScriptedPrompts prompts;
  // Declared after source and prompts, so the panes, which hold references to both, are destroyed
  // first.
  std::unique_ptr<PicturePane> picture;
  std::unique_ptr<MemoPane> pane;
  QString excerptText;
  QStringList boardHex;
  int modalShown = 0;
};

// The pane is visible only when a table is open, it has a memo file and the box is ticked; with no
// open table, showOrHideLowerPane changes nothing.
TEST_F(MemoPaneTest, VisibilityRule) {
  struct Case {
    bool open, memoFile, checked, visibleAfter;
  };
  // Without a table nothing changes (the pane stays as it was: visible).
  const Case cases[] = {{false, true, false, true}, {true, true, true, true},
                        {true, true, false, false}, {true, false, true, false},
                        {false, false, true, false}, {true, true, true, true}};
  // Order matters: a case with no table keeps the previous result, so the fifth case expects false
  // because the fourth hid the pane, and the last case shows it again.
  for (const Case& c : cases) {
    source.open = c.open;
    hasMemoFile = c.memoFile;
    showMemoFieldsBox->setChecked(c.checked);
    pane->showOrHideLowerPane();
    EXPECT_EQ(panMemo->isVisible(), c.visibleAfter);
    EXPECT_EQ(lowerPaneSplitter->isVisible(), c.visibleAfter);
  }
}

// beforeOpen hides the pane and drops the binding; afterOpen shows it again with entry 0 chosen
// and an empty box.
TEST_F(MemoPaneTest, OpenStepsHideThenShowAnUnboundPane) {
  memoFieldBox->setCurrentIndex(1);
  pane->memoFieldChosen();
  pane->beforeOpen();
  EXPECT_FALSE(panMemo->isVisible());
  EXPECT_TRUE(pane->dataField().isEmpty());
  pane->afterOpen();
  EXPECT_TRUE(panMemo->isVisible());
  EXPECT_EQ(memoFieldBox->currentIndex(), 0);
  EXPECT_TRUE(BoxText().isEmpty());
}

// Binding NOTE decodes its bytes with the fake's code page and shows the CRLF as a single line
// break; recordChanged reloads from whatever the fake now holds.
TEST_F(MemoPaneTest, BoxFollowsTheBoundFieldAndTheRecord) {
  memoFieldBox->setCurrentIndex(1);
  pane->memoFieldChosen();
  EXPECT_EQ(pane->dataField(), QStringLiteral("NOTE"));
  EXPECT_EQ(BoxText(), QStringLiteral("첫줄\n둘째줄"));
  source.fields["NOTE"].bytes = "\x8C\x63";  // next record: 똠
  pane->recordChanged();
  EXPECT_EQ(BoxText(), QStringLiteral("똠"));
  // A blob shows its bytes as text up to the first zero byte.
  source.fields["PHOTO"].bytes = std::string("AB\0CD", 5);
  // The five bytes "AB\0CD" show as "AB", and choosing entry 0 empties the box.
  memoFieldBox->setCurrentIndex(2);
  pane->memoFieldChosen();
  EXPECT_EQ(BoxText(), QStringLiteral("AB"));
  memoFieldBox->setCurrentIndex(0);
  pane->memoFieldChosen();
  EXPECT_TRUE(BoxText().isEmpty());
}

// Outside edit mode the box is read-only, so the typed "x" reaches neither the box's text nor the
// field.
TEST_F(MemoPaneTest, TypingIsStoredOnlyInEditModeInTheTablesCodePage) {
  memoFieldBox->setCurrentIndex(1);
  pane->memoFieldChosen();
  EXPECT_TRUE(memoBox->isReadOnly());
  memoBox->setFocus();
  QTest::keyClicks(memoBox, "x");
  EXPECT_EQ(source.editsStored, 0);
  EXPECT_EQ(source.fields["NOTE"].bytes, FromUtf8("첫줄\r\n둘째줄", 949));

  // In edit mode a change of text is encoded back in the code page with "\n" turned into "\r\n"
  // and stored through storeFieldBytes.
  pane->setEditMode(true);
  EXPECT_FALSE(memoBox->isReadOnly());
  memoBox->setPlainText(QStringLiteral("똠\n새"));
  EXPECT_GT(source.editsStored, 0);
  EXPECT_EQ(source.fields["NOTE"].bytes, "\x8C\x63\r\n\xBB\xF5");
  // Moving to another record reloads without storing anything.
  const int stored = source.editsStored;
  source.fields["NOTE"].bytes = "other";
  pane->recordChanged();
  EXPECT_EQ(source.editsStored, stored);
  EXPECT_EQ(BoxText(), QStringLiteral("other"));

  // Blob text and memos cut at a zero byte cannot round-trip: read-only.
  memoFieldBox->setCurrentIndex(2);
  pane->memoFieldChosen();
  EXPECT_TRUE(memoBox->isReadOnly());
  // A memo holding a zero byte would be cut when shown, so even in edit mode the box stays
  // read-only for it.
  source.fields["NOTE"].bytes = std::string("a\0b", 3);
  memoFieldBox->setCurrentIndex(1);
  pane->memoFieldChosen();
  EXPECT_TRUE(memoBox->isReadOnly());
}

// The cursor moved without the box being told: what is typed over the old
// record's memo is not stored into the new current record.
TEST_F(MemoPaneTest, TypingOverAnotherRecordsMemoIsDropped) {
  // recno changes without recordChanged, so the box still shows record 1's memo while the source
  // is on record 5.
  memoFieldBox->setCurrentIndex(1);
  pane->memoFieldChosen();
  pane->setEditMode(true);
  source.recno = 5;
  source.fields["NOTE"].bytes = "memo of 5";
  memoBox->moveCursor(QTextCursor::End);
  // The keystroke is checked against the current record: nothing is stored, the box reloads record
  // 5's memo, and one message is shown.
  QTest::keyClicks(memoBox, "x");
  EXPECT_EQ(source.editsStored, 0);
  EXPECT_EQ(source.fields["NOTE"].bytes, "memo of 5");
  EXPECT_EQ(BoxText(), QStringLiteral("memo of 5"));
  EXPECT_EQ(prompts.messages.size(), 1);
  QTest::keyClicks(memoBox, "y");  // now over the record it shows
  // After the reload the cursor sits at the start, so "y" lands before the text and is stored
  // because the box now matches the record.
  EXPECT_EQ(source.fields["NOTE"].bytes, "ymemo of 5");
}

// A click on a blob field chooses it in both lists and loads the picture; a memo field chooses
// only the memo list; NAME is in neither list, so nothing moves.
TEST_F(MemoPaneTest, CellClickChoosesTheFieldInBothLists) {
  pane->gridCellClicked(QStringLiteral("photo"));  // compared without regard to case
  EXPECT_EQ(memoFieldBox->currentText(), QStringLiteral("PHOTO"));
  EXPECT_EQ(pictureFieldBox->currentText(), QStringLiteral("PHOTO"));
  EXPECT_TRUE(pictureView->HasGraphic());
  EXPECT_EQ(pane->dataField(), QStringLiteral("PHOTO"));

  pane->gridCellClicked(QStringLiteral("NOTE"));
  EXPECT_EQ(memoFieldBox->currentText(), QStringLiteral("NOTE"));
  EXPECT_EQ(pictureFieldBox->currentText(), QStringLiteral("PHOTO"));  // memo: only the text box

  pane->gridCellClicked(QStringLiteral("NAME"));
  EXPECT_EQ(memoFieldBox->currentText(), QStringLiteral("NOTE"));

  // A table without a memo file: empty lists, nothing changes.
  memoFieldBox->clear();
  pictureFieldBox->clear();
  // With both lists empty the name cannot be found: the memo list stays at -1 and no error is
  // reported.
  pane->gridCellClicked(QStringLiteral("NOTE"));
  EXPECT_EQ(memoFieldBox->currentIndex(), -1);
  EXPECT_TRUE(prompts.errors.isEmpty());
}

// Memo double-click opens the excerpt with the first 1000 of the 1200 bytes; blob double-click
// opens the byte board.
TEST_F(MemoPaneTest, DoubleClickOpensTheExcerptOrTheByteBoard) {
  source.fields["NOTE"].bytes = std::string(1200, 'n');
  pane->gridCellDoubleClicked(QStringLiteral("NOTE"));
  EXPECT_EQ(modalShown, 1);
  EXPECT_EQ(excerptText, QString(1000, QChar('n')));

  pane->gridCellDoubleClicked(QStringLiteral("PHOTO"));
  EXPECT_EQ(modalShown, 2);
  EXPECT_EQ(boardHex, QStringList({"FF", "D8", "FF", "E0"}));

  source.fields["PHOTO"].bytes = "";
  pane->gridCellDoubleClicked(QStringLiteral("PHOTO"));
  // Even an empty blob opens the board; its cells read 00 20 20 20, raising the count to 3.
  EXPECT_EQ(boardHex, QStringList({"00", "20", "20", "20"}));

  // A character field and a closed table open nothing, so the count is still 3.
  pane->gridCellDoubleClicked(QStringLiteral("NAME"));
  source.open = false;
  pane->gridCellDoubleClicked(QStringLiteral("NOTE"));
  EXPECT_EQ(modalShown, 3);

  // A damaged memo file: the error report, no window.
  source.open = true;
  // Each read now throws; both double-clicks report the error through prompts and open no dialog.
  source.failReads = true;
  pane->gridCellDoubleClicked(QStringLiteral("NOTE"));
  pane->gridCellDoubleClicked(QStringLiteral("PHOTO"));
  EXPECT_EQ(modalShown, 3);
  EXPECT_EQ(prompts.errors.size(), 2);
}

}  // namespace
}  // namespace ravolin::viewers
