// The record commands: sort through the temporary index after an exclusive
// reopen (also when another copy of the program holds the table), natural
// order, edit mode and in-place edits, delete one, remove all, the count.
#include <QCheckBox>
#include <QLineEdit>
#include <functional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "app/record_grid.h"
#include "app/record_navigator.h"
#include "app/table_model.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

using RecordCommands = WindowTest;

std::vector<double> NumbersInView(const xbase::Table& t, int field) {
  std::vector<double> r;
  for (uint32_t i = 0; i < t.count(); ++i) r.push_back(t.asNumber(t.recnoAt(i), field));
  return r;
}

TEST_F(RecordCommands, SortReopensExclusiveAndBuildsOneTemporaryIndex) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  EXPECT_FALSE(w.openTable().exclusive);

  // Without a current column nothing happens.
  Ui(w).grid->setCurrentIndex({});
  w.sortByCurrentColumn();
  EXPECT_FALSE(w.openTable().exclusive);

  SelectColumn("CUSTNO");
  Ui(w).sortButton->click();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_TRUE(w.openTable().active());
  EXPECT_TRUE(w.openTable().exclusive);
  const QString ntx = Path("i") + QString::number(w.windowNumber()) + ".ntx";
  EXPECT_TRUE(QFile::exists(ntx));
  EXPECT_FALSE(QFile::exists(Path("i") + QString::number(w.windowNumber()) + ".idx"));
  const int custno = w.openTable().fieldIndex("CUSTNO");
  const std::vector<double> numbers = NumbersInView(w.openTable(), custno);
  EXPECT_EQ(numbers.size(), 2000u - 41u);
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(w.currentFieldName(), "CUSTNO");

  // A second sort replaces the same file with the new key.
  SelectColumn("PRICE");
  Ui(w).sortButton->click();
  const std::vector<double> prices = NumbersInView(w.openTable(), w.openTable().fieldIndex("PRICE"));
  EXPECT_TRUE(std::is_sorted(prices.begin(), prices.end()));
  EXPECT_EQ(QDir(dir_.path()).entryList({"i*.ntx", "i*.idx"}).size(), 1);
  EXPECT_EQ(w.currentFieldName(), "PRICE");

  // The cross: record-number order, still exclusive, the file stays.
  Ui(w).naturalOrderButton->click();
  const std::vector<uint32_t> recnos = ViewRecnos();
  EXPECT_TRUE(std::is_sorted(recnos.begin(), recnos.end()));
  EXPECT_TRUE(w.openTable().exclusive);
  EXPECT_TRUE(QFile::exists(ntx));

  // Closing the window removes it.
  w.close();
  EXPECT_FALSE(QFile::exists(ntx));
}

TEST_F(RecordCommands, TableWithoutMemoFileSortsThroughAnIdxFile) {
  MakeTable(Path("plain.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"다"}, {"가"}, {"나"}});
  MainWindow& w = OpenInWindow("plain.dbf");
  SelectColumn("NAME");
  Ui(w).sortButton->click();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_TRUE(QFile::exists(Path("i") + QString::number(w.windowNumber()) + ".idx"));
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{2, 3, 1}));
}

// A second copy of the program holds the table open: the sort and the
// remove-all command cannot have it exclusively and say so.
TEST_F(RecordCommands, ExclusiveReopenFailsWhileAnotherCopyHoldsTheTable) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  QProcess other;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  other.setProcessEnvironment(env);
  other.start(RAVOLIN_EXE, {Path("cust_nsx.dbf")});
  ASSERT_TRUE(other.waitForStarted());
  // Wait until the other copy has the table open (an exclusive open fails).
  bool held = false;
  QElapsedTimer clock;
  clock.start();
  while (!held && clock.elapsed() < 20000) {
    xbase::Table probe;
    probe.databaseName = dir_.path().toStdString();
    probe.tableName = "cust_nsx.dbf";
    probe.tableType = xbase::TableType::SXNSX;
    probe.exclusive = true;
    try {
      probe.open();
      probe.close();
      QTest::qWait(50);
    } catch (const xbase::Error&) {
      held = true;
    }
  }
  ASSERT_TRUE(held) << "the other copy did not open the table";

  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  SelectColumn("NAME");
  Ui(w).sortButton->click();
  EXPECT_TRUE(w.openTable().active());
  EXPECT_FALSE(w.openTable().exclusive);
  EXPECT_EQ(Ui(w).messageLabel->text(),
            "인덱스는 파일을 단독사용으로 열어야 하는데\n단독사용모드로 열리지 않습니다.");
  EXPECT_FALSE(QFile::exists(Path("i") + QString::number(w.windowNumber()) + ".ntx"));

  prompts_.yesNoAnswers = {true};
  const uint32_t before = w.openTable().count();
  Ui(w).deleteAllButton->click();
  EXPECT_EQ(Ui(w).messageLabel->text(),
            "완전삭제는 파일을 단독사용으로 열어야 하는데\n단독사용모드로 열리지 않습니다.");
  EXPECT_EQ(w.openTable().count(), before);
  EXPECT_TRUE(prompts_.errors.isEmpty());

  other.kill();
  other.waitForFinished();
}

TEST_F(RecordCommands, EditModeSwitchesGridSourceAndNavigator) {
  using B = RecordNavigator;
  MainWindow& w = NewWindow();  // works without a table too
  EXPECT_EQ(Ui(w).navigator->visibleButtons(),
            (std::set<B::Button>{B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbDelete,
                                 B::nbRefresh}));
  EXPECT_FALSE(w.editMode());
  Ui(w).editModeBox->click();
  EXPECT_EQ(Ui(w).navigator->visibleButtons().size(), 10u);
  EXPECT_TRUE(w.editMode());
  EXPECT_TRUE(Ui(w).grid->editingEnabled());
  Ui(w).editModeBox->click();
  EXPECT_EQ(Ui(w).navigator->visibleButtons(),
            (std::set<B::Button>{B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbRefresh}));
  EXPECT_FALSE(w.editMode());
  EXPECT_FALSE(Ui(w).grid->editingEnabled());
  EXPECT_EQ(Ui(w).navigator->button(B::nbDelete)->isVisibleTo(Ui(w).navigator), false);
}

TEST_F(RecordCommands, InPlaceEditsArePostedOrRefusedWithNothingWritten) {
  MakeTable(Path("edit.dbf"), xbase::TableType::SXFOX,
            {{"NAME", "C", 6, 0}, {"QTY", "N", 5, 0}, {"DAY", "D", 8, 0}, {"OK", "L", 1, 0}},
            {{"가나", "12", "20111117", "T"}});
  MainWindow& w = OpenInWindow("edit.dbf");
  TableModel* m = w.model();
  // Not editable until edit mode is on.
  EXPECT_FALSE(m->setData(m->index(0, 0), "다"));
  Ui(w).editModeBox->click();

  struct Case {
    int column;
    const char* typed;
    bool accepted;
    const char* shownAfter;
  } cases[] = {
      {0, "가나다라마", false, "가나"},  // 10 bytes into C(6)
      {0, "가나다", true, "가나다"},     // exactly 6 bytes
      {1, "12x", false, "12"},
      {1, "345", true, "345"},
      {2, "2011.02.30", false, "2011.11.17"},
      {2, "2012-02-29", true, "2012.02.29"},
      {3, "X", false, "T"},
      {3, "f", true, "F"},
  };
  for (const Case& c : cases) {
    prompts_.errors.clear();
    const bool ok = m->setData(m->index(0, c.column), QString::fromUtf8(c.typed));
    EXPECT_EQ(ok, c.accepted) << c.typed;
    EXPECT_EQ(prompts_.errors.isEmpty(), c.accepted) << c.typed;
    EXPECT_EQ(m->index(0, c.column).data().toString(), QString::fromUtf8(c.shownAfter)) << c.typed;
  }
  // What was accepted is in the file.
  w.close();
  xbase::Table t;
  t.databaseName = dir_.path().toStdString();
  t.tableName = "edit.dbf";
  t.open();
  EXPECT_EQ(Utf8(t.asString(1, 0)), "가나다");
  EXPECT_EQ(t.asString(1, 1), "345");
  EXPECT_EQ(t.asDate(1, 2), "20120229");
  EXPECT_EQ(t.asLogical(1, 3), 0);
}

// The navigator in edit mode: a typed cell is written by "post", dropped by
// "cancel"; "insert" adds a blank record; its delete asks first.
TEST_F(RecordCommands, NavigatorEditsThroughTheCellEditor) {
  MakeTable(Path("nav.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"하나"}, {"둘"}});
  MainWindow& w = OpenInWindow("nav.dbf");
  w.show();
  Ui(w).editModeBox->click();
  auto typeInto = [&](const QString& text) {
    Ui(w).grid->edit(Ui(w).grid->currentIndex());
    auto* editor = qobject_cast<QLineEdit*>(Ui(w).grid->indexWidget(Ui(w).grid->currentIndex()));
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
  };
  typeInto("고침");
  w.navPost();
  EXPECT_EQ(Utf8(w.openTable().asString(1, 0)), "고침      ");
  typeInto("버림");
  w.navCancel();
  EXPECT_EQ(Utf8(w.openTable().asString(1, 0)), "고침      ");

  w.navInsert();
  EXPECT_EQ(w.model()->rowCount(), 3);
  typeInto("셋");
  w.navNext();  // a move writes what the open editor holds
  EXPECT_EQ(w.openTable().recordCount(), 3u);
  EXPECT_EQ(w.openTable().recNo(), 3u);
  EXPECT_EQ(Utf8(w.openTable().asString(3, 0)), "셋        ");

  prompts_.yesNoAnswers = {false};
  w.navDelete();
  EXPECT_EQ(w.openTable().count(), 3u);
  prompts_.yesNoAnswers = {true};
  w.navDelete();
  EXPECT_EQ(w.openTable().count(), 2u);
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
}

// The navigator's insert: the new record is in the file only once posted.
TEST_F(RecordCommands, InsertedRecordReachesTheFileOnlyWhenPosted) {
  MakeTable(Path("ins.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}, {"QTY", "N", 4, 0}},
            {{"다", "1"}, {"가", "2"}});
  MainWindow& w = OpenInWindow("ins.dbf");
  w.show();
  Ui(w).editModeBox->click();
  TableModel* m = w.model();
  // What another program reading the file sees.
  auto recordsInFile = [&] {
    xbase::Table reader;
    reader.databaseName = dir_.path().toStdString();
    reader.tableName = "ins.dbf";
    reader.open();
    return reader.recordCount();
  };
  auto typeIntoNewRow = [&](int column, const QString& text) {
    const QModelIndex cell = m->index(m->newRecordRow(), column);
    Ui(w).grid->setCurrentIndex(cell);
    Ui(w).grid->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(Ui(w).grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
  };
  auto clickRow = [&](int row) { Ui(w).grid->setCurrentIndex(m->index(row, 0)); };

  struct Case {
    const char* name;
    const char* typed;                  // into NAME of the new row ("" = untouched)
    std::function<void()> leave;        // how the user leaves the new record
    bool kept;
  } cases[] = {
      {"cancel untouched", "", [&] { w.navCancel(); }, false},
      {"cancel typed", "새것", [&] { w.navCancel(); }, false},
      {"another row, untouched", "", [&] { clickRow(0); }, false},
      {"navigator move, untouched", "", [&] { w.navFirst(); }, false},
      {"delete one", "새것",
       [&] {
         prompts_.yesNoAnswers = {true};
         Ui(w).deleteOneButton->click();
       },
       false},
      {"post untouched", "", [&] { w.navPost(); }, true},
      {"another row, typed", "라", [&] { clickRow(1); }, true},
  };
  uint32_t expected = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clickRow(0);
    w.navInsert();
    ASSERT_TRUE(m->hasNewRecord());
    EXPECT_EQ(m->rowCount(), int(expected) + 1);
    EXPECT_EQ(Ui(w).grid->currentIndex().row(), m->newRecordRow());
    EXPECT_EQ(m->headerData(m->newRecordRow(), Qt::Vertical).toString(), "I");
    if (*c.typed) {
      typeIntoNewRow(0, QString::fromUtf8(c.typed));
      typeIntoNewRow(1, "7");  // moving along the new row writes nothing yet
      EXPECT_EQ(m->index(m->newRecordRow(), 0).data().toString(), QString::fromUtf8(c.typed));
    }
    EXPECT_EQ(recordsInFile(), expected);
    c.leave();
    ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    EXPECT_FALSE(m->hasNewRecord());
    if (c.kept) ++expected;
    EXPECT_EQ(recordsInFile(), expected);
    EXPECT_EQ(w.openTable().count(), expected);
    EXPECT_EQ(m->rowCount(), int(expected));
    EXPECT_GE(Ui(w).grid->currentIndex().row(), 0);
    EXPECT_EQ(w.openTable().recnoAt(uint32_t(Ui(w).grid->currentIndex().row())),
              w.openTable().recNo());
  }
  EXPECT_FALSE(w.openTable().isDeleted(1));  // "1개 삭제" dropped only the new one
  EXPECT_EQ(Utf8(w.openTable().asString(4, 0)), "라        ");
  EXPECT_EQ(w.openTable().asString(4, 1), "7");

  // Under a sort order the posted record takes its place in the order, and
  // the row the user went to stays current.
  SelectColumn("NAME");
  Ui(w).sortButton->click();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  w.navInsert();
  typeIntoNewRow(0, "나");
  clickRow(0);
  EXPECT_EQ(w.openTable().recordCount(), 5u);
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{3, 2, 5, 1, 4}));  // blank, 가, 나, 다, 라
  EXPECT_EQ(w.openTable().recNo(), 3u);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 0);
  EXPECT_EQ(m->rowCount(), 5);

  // Closing the window keeps a new record that was typed into.
  w.navInsert();
  typeIntoNewRow(0, "마");
  w.close();
  EXPECT_EQ(recordsInFile(), 6u);
}

TEST_F(RecordCommands, CtrlDeleteInTheGridAsksBeforeDeleting) {
  MakeTable(Path("t.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"a"}, {"b"}, {"c"}});
  MainWindow& w = OpenInWindow("t.dbf");
  prompts_.yesNoAnswers = {false};
  QTest::keyClick(Ui(w).grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(prompts_.questions, QStringList({"이 레코드를 삭제하시겠습니까?"}));
  EXPECT_EQ(w.openTable().count(), 3u);
  prompts_.yesNoAnswers = {true};
  QTest::keyClick(Ui(w).grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(w.openTable().count(), 2u);
  EXPECT_TRUE(w.openTable().isDeleted(1));  // the file keeps it, marked
  QTest::keyClick(Ui(w).grid, Qt::Key_Delete);  // Delete alone deletes nothing
  EXPECT_EQ(w.openTable().count(), 2u);
}

TEST_F(RecordCommands, SortThatTheEngineRefusesIsReportedAndLeavesRecordOrder) {
  CopyFixtures(dir_.path(), {"cust_cdx.dbf", "cust_cdx.fpt", "cust_cdx.cdx"});
  MainWindow& w = OpenInWindow("cust_cdx.dbf");
  SelectColumn("NOTE");  // a memo field is no sort key
  Ui(w).sortButton->click();
  EXPECT_EQ(prompts_.errors.size(), 1);
  EXPECT_TRUE(w.openTable().active());
  const std::vector<uint32_t> recnos = ViewRecnos();
  EXPECT_TRUE(std::is_sorted(recnos.begin(), recnos.end()));
}

TEST_F(RecordCommands, DeleteOneMarksTheRecordAndHidesIt) {
  MakeTable(Path("del.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"하나"}, {"둘"}, {"셋"}});
  MainWindow& w = OpenInWindow("del.dbf");
  w.navNext();
  ASSERT_EQ(w.openTable().recNo(), 2u);
  prompts_.yesNoAnswers = {false};
  Ui(w).deleteOneButton->click();
  EXPECT_EQ(prompts_.questions.last(), "데이타 1개를 삭제하시겠습니까?");
  EXPECT_EQ(w.openTable().count(), 3u);

  prompts_.yesNoAnswers = {true};
  Ui(w).deleteOneButton->click();
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(w.model()->rowCount(), 2);
  EXPECT_EQ(w.openTable().recordCount(), 3u);  // still in the file, marked
  EXPECT_TRUE(w.openTable().isDeleted(2));

  // The count message counts what the view shows.
  Ui(w).countButton->click();
  EXPECT_EQ(prompts_.messages.last(), "자료갯수는 2 개입니다.");
}

TEST_F(RecordCommands, RemoveAllAsksFirstAndEmptiesTheTableForGood) {
  MakeTable(Path("zap.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"하나"}, {"둘"}});
  MainWindow& w = OpenInWindow("zap.dbf");
  prompts_.yesNoAnswers = {false};
  Ui(w).deleteAllButton->click();
  EXPECT_EQ(prompts_.questions.last(), "현재 파일의 데이타를 완전 삭제하게됩니다.\n동의하십니까?");
  EXPECT_EQ(w.openTable().count(), 2u);
  EXPECT_FALSE(w.openTable().exclusive);  // not reopened

  prompts_.yesNoAnswers = {true};
  Ui(w).deleteAllButton->click();
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(w.openTable().count(), 0u);
  EXPECT_EQ(w.openTable().recordCount(), 0u);
  EXPECT_TRUE(w.openTable().exclusive);
  EXPECT_EQ(w.model()->rowCount(), 0);

  // Deleting in an empty table says there is nothing to delete, without
  // asking first and without an error heading.
  const qsizetype asked = prompts_.questions.size();
  prompts_.yesNoAnswers = {true};
  Ui(w).deleteOneButton->click();
  EXPECT_EQ(prompts_.questions.size(), asked);
  EXPECT_EQ(prompts_.messages.last(), "삭제할 레코드가 없습니다.");
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

TEST_F(RecordCommands, CountWithoutATableIsZero) {
  MainWindow& w = NewWindow();
  Ui(w).countButton->click();
  EXPECT_EQ(prompts_.messages.last(), "자료갯수는 0 개입니다.");
  w.sortByCurrentColumn();  // nothing happens without a table
  w.restoreNaturalOrder();
  w.deleteCurrentRecord();
  w.deleteAllRecords();
  EXPECT_TRUE(prompts_.questions.isEmpty());
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

}  // namespace
}  // namespace ravolin::app::testing
