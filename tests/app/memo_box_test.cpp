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
  TfmViewDBF& w = OpenInWindow("memo.dbf");
  const WindowControls ui = Ui(w);
  const int note = w.openTable().fieldIndex("NOTE");

  w.DBGridEh1CellClick(note);
  EXPECT_EQ(ui.cbMEMO->currentText(), "NOTE");
  EXPECT_EQ(ui.DBMemo1->toPlainText(), "첫 메모");
  EXPECT_TRUE(ui.DBMemo1->isReadOnly());

  // Moving to the next record reloads the box.
  ui.DBGridEh1->setCurrentIndex(w.model()->index(1, note));
  EXPECT_EQ(ui.DBMemo1->toPlainText(), "둘째 메모");

  // Edit mode on: the box takes typing, and posting writes the memo.
  ui.CheckBox1->click();
  ASSERT_FALSE(ui.DBMemo1->isReadOnly());
  ui.DBMemo1->setPlainText(QStringLiteral("고친 메모"));
  w.NavPost();
  EXPECT_EQ(StoredMemo(Path("memo.dbf"), 2), "고친 메모");

  // Edit mode off again: the box is read-only and the table keeps its memo.
  ui.CheckBox1->click();
  EXPECT_TRUE(ui.DBMemo1->isReadOnly());
  ui.DBMemo1->setPlainText(QStringLiteral("버려질 글"));
  w.NavPost();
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
  TfmViewDBF& w = OpenInWindow("six.dbf");
  w.show();
  const WindowControls ui = Ui(w);
  xbase::Table& t = w.openTable();
  const int note = t.fieldIndex("NOTE");
  w.DBGridEh1CellClick(note);
  // A record being inserted is the current one, with a blank memo.
  auto memoOfCurrent = [&] {
    if (t.recNo() == 0 || w.model()->hasNewRecord()) return std::string();
    return ravolin::ToUtf8(t.memo(t.recNo(), note), 949);
  };
  auto run = [&](const QString& find, auto&& handler) {
    ui.eFind->setText(find);
    handler();
  };
  struct Move {
    const char* name;
    std::function<void()> act;
  } moves[] = {
      {"find", [&] { run(QStringLiteral("치평동"), [&] { w.btnFindClick(); }); }},
      {"navigator first", [&] { w.NavFirst(); }},
      {"navigator next", [&] { w.NavNext(); }},
      {"navigator last", [&] { w.NavLast(); }},
      {"navigator prior", [&] { w.NavPrior(); }},
      {"key up", [&] { QTest::keyClick(ui.DBGridEh1, Qt::Key_Up); }},
      {"ctrl+home", [&] { QTest::keyClick(ui.DBGridEh1, Qt::Key_Home, Qt::ControlModifier); }},
      {"filter", [&] { ui.eQ->setText(QStringLiteral("NAME >= \"다\"")); w.btnQueryClick(); }},
      {"release filter", [&] { w.suiButton1Click(); }},
      {"sort", [&] { SelectColumn("NAME"); w.SpeedButton4Click(); }},
      {"natural order", [&] { w.SpeedButton6Click(); }},
      {"refresh", [&] { w.NavLast(); w.NavRefresh(); }},
      {"delete one", [&] { prompts_.yesNoAnswers = {true}; w.suiButton2Click(); }},
      {"insert", [&] { w.NavInsert(); }},
      {"cancel insert", [&] { w.NavCancel(); }},
      {"open again", [&] { w.OpenTable(Path("six.dbf")); w.DBGridEh1CellClick(note); }},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    m.act();
    ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    EXPECT_EQ(ui.DBMemo1->toPlainText().toStdString(), memoOfCurrent());
  }
  prompts_.yesNoAnswers = {true, true};
  w.SpeedButton7Click();  // remove every record
  EXPECT_EQ(ui.DBMemo1->toPlainText(), QString());
}

// What was typed into the box after a find goes into the found record's
// memo; the record the box showed before the find keeps its own.
TEST_F(MemoBox, TypingAfterAFindChangesOnlyTheFoundRecord) {
  MakeSixMemos(Path("six.dbf"));
  TfmViewDBF& w = OpenInWindow("six.dbf");
  w.show();
  const WindowControls ui = Ui(w);
  ui.CheckBox1->click();
  w.DBGridEh1CellClick(w.openTable().fieldIndex("NOTE"));
  ASSERT_EQ(ui.DBMemo1->toPlainText(), "메모 1");

  ui.eFind->setText(QStringLiteral("치평동"));
  QTest::keyClick(ui.eFind, Qt::Key_Return);
  ASSERT_EQ(w.openTable().recNo(), 5u);
  ASSERT_EQ(ui.DBMemo1->toPlainText(), "메모 5");
  ui.DBMemo1->moveCursor(QTextCursor::End);
  QTest::keyClicks(ui.DBMemo1, QStringLiteral("x"));
  ui.DBGridEh1->setCurrentIndex(w.model()->index(1, 0));
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(StoredMemo(Path("six.dbf"), 5), "메모 5x");
  EXPECT_EQ(StoredMemo(Path("six.dbf"), 1), "메모 1");
}

}  // namespace
}  // namespace ravolin::app::testing
