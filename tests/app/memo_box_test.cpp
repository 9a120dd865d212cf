// The memo box of the main window as a user drives it: a click on a memo
// cell binds the box to that field and shows the record's memo; typing
// changes the table only while "입력가능" is checked, and the change is
// written when the record is posted.
#include <QComboBox>
#include <QPlainTextEdit>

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

}  // namespace
}  // namespace ravolin::app::testing
