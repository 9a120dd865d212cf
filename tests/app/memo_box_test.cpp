// The memo box of the main window as a user drives it: a click on a memo
// cell binds the box to that field and shows the record's memo; typing
// changes the table only while "입력가능" is checked, and the change is
// written when the record is posted.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>

#include "app/table_model.h"
#include "app_test_support.h"
#include "common/codepage.h"

namespace ravolin::app::testing {
namespace {

using MemoBox = WindowTest;

std::string StoredMemo(const QString& path, uint32_t recno) {
  xbase::Table t;
  const int slash = path.lastIndexOf('/');
  t.databaseName = path.left(slash).toStdString();
  t.tableName = path.mid(slash + 1).toStdString();
  t.tableType = xbase::TableType::SXNSX;
  t.open();
  t.go(recno);
  return ravolin::ToUtf8(t.memo(t.fieldIndex("NOTE")), 949);
}

TEST_F(MemoBox, FollowsTheCellAndWritesOnlyInEditMode) {
  MakeTable(Path("memo.dbf"), xbase::TableType::SXNSX, {{"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}},
            {{"하나", "첫 메모"}, {"둘", "둘째 메모"}});
  MainWindow& w = OpenInWindow("memo.dbf");
  const WindowControls ui = Ui(w);
  const int note = w.openTable().fieldIndex("NOTE");

  w.gridCellClicked(note);
  EXPECT_EQ(ui.memoFieldBox->currentText(), "NOTE");
  EXPECT_EQ(ui.memoBox->toPlainText(), "첫 메모");
  EXPECT_TRUE(ui.memoBox->isReadOnly());

  // Moving to the next record reloads the box.
  ui.grid->setCurrentIndex(w.model()->index(1, note));
  EXPECT_EQ(ui.memoBox->toPlainText(), "둘째 메모");

  // Edit mode on: the box takes typing, and posting writes the memo.
  ui.editModeBox->click();
  ASSERT_FALSE(ui.memoBox->isReadOnly());
  ui.memoBox->setPlainText(QStringLiteral("고친 메모"));
  w.navPost();
  EXPECT_EQ(StoredMemo(Path("memo.dbf"), 2), "고친 메모");

  // Edit mode off again: the box is read-only and the table keeps its memo.
  ui.editModeBox->click();
  EXPECT_TRUE(ui.memoBox->isReadOnly());
  ui.memoBox->setPlainText(QStringLiteral("버려질 글"));
  w.navPost();
  EXPECT_EQ(StoredMemo(Path("memo.dbf"), 2), "고친 메모");
  EXPECT_EQ(StoredMemo(Path("memo.dbf"), 1), "첫 메모");
}

// Six records, each with a memo that names it.
void MakeSixMemos(const QString& path) {
  MakeTable(path, xbase::TableType::SXNSX, {{"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}},
            {{"가", "메모 1"}, {"나", "메모 2"}, {"다", "메모 3"},
             {"라", "메모 4"}, {"마 치평동", "메모 5"}, {"바", "메모 6"}});
}

// Whatever moves the cursor, the memo box (and so the RTF view, which shows
// the box's text) holds the current record's memo afterwards.
TEST_F(MemoBox, FollowsEveryMoveOfTheCurrentRecord) {
  MakeSixMemos(Path("six.dbf"));
  MainWindow& w = OpenInWindow("six.dbf");
  w.show();
  const WindowControls ui = Ui(w);
  xbase::Table& t = w.openTable();
  const int note = t.fieldIndex("NOTE");
  w.gridCellClicked(note);
  // A record being inserted is the current one, with a blank memo.
  auto memoOfCurrent = [&] {
    if (t.recNo() == 0 || w.model()->hasNewRecord()) return std::string();
    return ravolin::ToUtf8(t.memo(t.recNo(), note), 949);
  };
  auto run = [&](const QString& find, auto&& handler) {
    ui.findEdit->setText(find);
    handler();
  };
  struct Move {
    const char* name;
    std::function<void()> act;
  } moves[] = {
      {"find", [&] { run(QStringLiteral("치평동"), [&] { w.findNext(); }); }},
      {"navigator first", [&] { w.navFirst(); }},
      {"navigator next", [&] { w.navNext(); }},
      {"navigator last", [&] { w.navLast(); }},
      {"navigator prior", [&] { w.navPrior(); }},
      {"key up", [&] { QTest::keyClick(ui.grid, Qt::Key_Up); }},
      {"ctrl+home", [&] { QTest::keyClick(ui.grid, Qt::Key_Home, Qt::ControlModifier); }},
      {"filter",
       [&] {
         ui.filterEdit->setText(QStringLiteral("NAME >= \"다\""));
         w.applyFilter();
       }},
      {"release filter", [&] { w.clearFilter(); }},
      {"sort",
       [&] {
         SelectColumn("NAME");
         w.sortByCurrentColumn();
       }},
      {"natural order", [&] { w.restoreNaturalOrder(); }},
      {"refresh",
       [&] {
         w.navLast();
         w.navRefresh();
       }},
      {"delete one",
       [&] {
         prompts_.yesNoAnswers = {true};
         w.deleteCurrentRecord();
       }},
      {"insert", [&] { w.navInsert(); }},
      {"cancel insert", [&] { w.navCancel(); }},
      {"open again",
       [&] {
         w.openTableFile(Path("six.dbf"));
         w.gridCellClicked(note);
       }},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    m.act();
    ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    EXPECT_EQ(ui.memoBox->toPlainText().toStdString(), memoOfCurrent());
  }
  prompts_.yesNoAnswers = {true, true};
  w.deleteAllRecords();  // remove every record
  EXPECT_EQ(ui.memoBox->toPlainText(), QString());
}

// What was typed into the box after a find goes into the found record's
// memo; the record the box showed before the find keeps its own.
TEST_F(MemoBox, TypingAfterAFindChangesOnlyTheFoundRecord) {
  MakeSixMemos(Path("six.dbf"));
  MainWindow& w = OpenInWindow("six.dbf");
  w.show();
  const WindowControls ui = Ui(w);
  ui.editModeBox->click();
  w.gridCellClicked(w.openTable().fieldIndex("NOTE"));
  ASSERT_EQ(ui.memoBox->toPlainText(), "메모 1");

  ui.findEdit->setText(QStringLiteral("치평동"));
  QTest::keyClick(ui.findEdit, Qt::Key_Return);
  ASSERT_EQ(w.openTable().recNo(), 5u);
  ASSERT_EQ(ui.memoBox->toPlainText(), "메모 5");
  ui.memoBox->moveCursor(QTextCursor::End);
  QTest::keyClicks(ui.memoBox, QStringLiteral("x"));
  ui.grid->setCurrentIndex(w.model()->index(1, 0));
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(StoredMemo(Path("six.dbf"), 5), "메모 5x");
  EXPECT_EQ(StoredMemo(Path("six.dbf"), 1), "메모 1");
}

}  // namespace
}  // namespace ravolin::app::testing
