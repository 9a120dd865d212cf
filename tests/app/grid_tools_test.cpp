// The grid's tools: sorting by a click on a column title, filters on a
// cell's value, copying a block of cells, going to a record number and
// choosing the code page a table is read in.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>

#include <fstream>

#include "app_test_support.h"
#include "common/codepage.h"

namespace ravolin::app::testing {
namespace {

// Fixture for the grid tool tests; its helpers act on the window held in window_, so OpenPeople
// must run before ClickTitle or GoToCell.
class GridTools : public WindowTest {
 protected:
  // Builds a four-record table of names, ages and memos, then opens and shows it. The tests below
  // rely on its values: AGE 7 is the smallest, 41 the largest, and two records share 30. Record
  // 1's memo holds CR LF and quotes, and record 3's holds a tab.
  MainWindow& OpenPeople() {
    MakeTable(Path("people.dbf"), xbase::TableType::SXFOX,
              {{"NAME", "C", 10, 0}, {"AGE", "N", 3, 0}, {"NOTE", "M", 10, 0}},
              {
                  {"나", "30", "둘째 줄\r\n\"따옴표\""},  // 1
                  {"가", "41", ""},                    // 2
                  {"다", "30", "tab\there"},           // 3
                  {"가", "7", ""},                     // 4
              });
    MainWindow& w = OpenInWindow("people.dbf");
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return w;
  }
  void ClickTitle(const QString& field) {
    QHeaderView* titles = Ui(*window_).grid->horizontalHeader();
    const int column = window_->openTable().fieldIndex(field.toStdString());
    // The click lands 5 pixels into the column's title section, halfway down the header, in
    // viewport coordinates, so it hits that title and not a border between sections.
    const QPoint at(titles->sectionViewportPosition(column) + 5, titles->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
  }
  void GoToCell(int row, const QString& field) {
    const int column = window_->openTable().fieldIndex(field.toStdString());
    // The row is a view row and not a record number, so it follows the order and filter in force.
    Ui(*window_).grid->setCurrentIndex(window_->model()->index(row, column));
  }
};

TEST_F(GridTools, TitleClicksSortAscendingThenDescendingAndTheCrossGoesBack) {
  MainWindow& w = OpenPeople();
  QHeaderView* titles = Ui(w).grid->horizontalHeader();
  // Before any sort, view row 2 is record 3.
  GoToCell(2, "AGE");  // record 3
  ClickTitle("AGE");
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  // Ascending by AGE gives 7 (record 4), 30 (record 1), 30 (record 3), 41 (record 2); the two 30s
  // keep record-number order.
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{4, 1, 3, 2}));
  EXPECT_TRUE(titles->isSortIndicatorShown());
  // Section 1 is AGE, the second field.
  EXPECT_EQ(titles->sortIndicatorSection(), 1);
  EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
  // The title click neither selects the column nor moves off the record.
  EXPECT_EQ(w.openTable().recNo(), 3u);
  EXPECT_LE(Ui(w).grid->selectionModel()->selectedIndexes().size(), 1);

  ClickTitle("AGE");
  // Descending, record 2 (41) comes first and record 4 (7) last.
  EXPECT_EQ(ViewRecnos().front(), 2u);  // 41 first
  EXPECT_EQ(ViewRecnos().back(), 4u);
  EXPECT_EQ(titles->sortIndicatorOrder(), Qt::DescendingOrder);

  ClickTitle("NAME");  // another column starts ascending
  EXPECT_EQ(titles->sortIndicatorSection(), 0);
  EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
  // asString returns the stored bytes, so the first two bytes are compared with 가 encoded in code
  // page 949.
  EXPECT_EQ(w.openTable().asString(ViewRecnos().front(), 0).substr(0, 2), ravolin::FromUtf8("가", 949));

  Ui(w).naturalOrderButton->click();
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(titles->isSortIndicatorShown());
}

TEST_F(GridTools, ValueFiltersWriteTheExpressionAndJoinTheFilterInForce) {
  MainWindow& w = OpenPeople();
  GoToCell(1, "NAME");  // 가
  w.filterByCellValue(false);
  // NAME is a width-10 character field, so the generated expression trims the padding before
  // comparing.
  EXPECT_EQ(Ui(w).filterEdit->text(), QStringLiteral("TRIM(NAME) == \"가\""));
  // Records 2 and 4 hold 가.
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{2, 4}));

  GoToCell(0, "AGE");  // record 2, 41
  // With true, the cell's value is excluded: the new condition is negated and joined to the filter
  // already in force. Numbers are compared with = and no quotes.
  w.filterByCellValue(true);
  EXPECT_EQ(Ui(w).filterEdit->text(),
            QStringLiteral("(TRIM(NAME) == \"가\") .AND. (.NOT. (AGE = 41))"));
  // Only record 4 has 가 with an age other than 41.
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{4}));

  // A memo cannot be compared: the user is told, the filter stays.
  GoToCell(0, "NOTE");
  // Exactly one message is expected, and the view must not change.
  w.filterByCellValue(false);
  EXPECT_EQ(prompts_.messages.size(), 1);
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{4}));
}

TEST_F(GridTools, CopyGivesTabSeparatedRowsWithTitlesAndWholeMemos) {
  MainWindow& w = OpenPeople();
  RecordGrid* grid = Ui(w).grid;
  grid->setFocus();
  // Rows 0 to 2 and columns 0 to 2 cover records 1 to 3 and all three fields.
  const QItemSelection block(w.model()->index(0, 0), w.model()->index(2, 2));
  grid->selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  // Each row ends in CR LF. A cell holding a line break, quote or tab is wrapped in double quotes,
  // with any inner quote doubled.
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("NAME\tAGE\tNOTE\r\n"
                           "나\t30\t\"둘째 줄\r\n\"\"따옴표\"\"\"\r\n"
                           "가\t41\t\r\n"
                           "다\t30\t\"tab\there\"\r\n"));
  // Nothing selected: the current cell alone.
  grid->clearSelection();
  GoToCell(3, "AGE");
  // Cleared again after the move, because moving the current index can select that cell;
  // copySelection must see an empty selection.
  grid->clearSelection();
  w.copySelection();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AGE\r\n7\r\n"));
}

TEST_F(GridTools, GoToRecordMovesThereOrSaysWhyItCannot) {
  MainWindow& w = OpenPeople();
  // The scripted answer stands in for what the user would type in the record-number prompt that
  // Ctrl+G opens.
  prompts_.textAnswers = {"3"};
  QTest::keyClick(Ui(w).grid, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(w.openTable().recNo(), 3u);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 2);

  // The answers are 0, a non-number and 5, which fall outside 1 to 4. Record 4 (AGE 7) fails the
  // filter. Record 2 passes the filter but is deleted, so its deletion is the reason reported.
  const struct {
    QString answer, message;
  } refused[] = {
      {"0", "레코드 번호는 1부터 4까지입니다."},
      {"abc", "레코드 번호는 1부터 4까지입니다."},
      {"5", "레코드 번호는 1부터 4까지입니다."},
      {"4", "4번 레코드는 필터 조건에 맞지 않아 보이지 않습니다."},
      {"2", "2번 레코드는 삭제된 레코드입니다."},
  };
  xbase::Table& t = w.openTable();
  t.go(2);
  t.deleteRecord();
  Ui(w).filterEdit->setText("AGE > 10");
  Ui(w).applyFilterButton->click();
  // Record 3 is made current so each refusal can be checked to leave it there.
  t.go(3);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.answer.toStdString());
    prompts_.messages.clear();
    prompts_.textAnswers = {c.answer};
    w.goToRecord();
    EXPECT_EQ(prompts_.messages, QStringList{c.message});
    EXPECT_EQ(t.recNo(), 3u);
  }
  // With no scripted answer the prompt counts as cancelled.
  prompts_.textAnswers.clear();  // cancelled: nothing happens
  prompts_.messages.clear();
  w.goToRecord();
  EXPECT_TRUE(prompts_.messages.isEmpty());
}

TEST_F(GridTools, ACodePageChosenByHandStaysWithItsTableUntilAnotherOpens) {
  // Cyrillic text in 1251 with nothing naming the code page.
  const std::string cyrillic = ravolin::FromUtf8("Привет", 1251);
  // The table is made with a placeholder value, which the block below then overwrites with the
  // 1251 bytes.
  MakeTable(Path("ru.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}}, {{"x"}});
  {
    // The table goes out of scope at the end of the block, so it is closed before the window opens
    // the same file.
    xbase::Table t;
    t.databaseName = dir_.path().toStdString();
    t.tableName = "ru.dbf";
    t.tableType = xbase::TableType::SXFOX;
    t.open();
    t.edit();
    t.setField(0, cyrillic);
    t.post();
  }
  MakeTable(Path("other.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}}, {{"가"}});
  MainWindow& w = OpenInWindow("ru.dbf");
  // Nothing in the file names a code page, so the window falls back to 949.
  EXPECT_TRUE(Ui(w).pathLabel->toolTip().contains(QStringLiteral("한국어 (949)")));
  // Index 4 in the offered list is the 1251 entry, which the assertion below confirms.
  prompts_.itemAnswers = {4};  // 키릴 자모 (1251)
  w.chooseCodePage();
  ASSERT_EQ(prompts_.itemLists.size(), 1);
  EXPECT_EQ(prompts_.itemLists[0][4], QStringLiteral("키릴 자모 (1251)"));
  EXPECT_EQ(w.openTable().codePage(), 1251);
  EXPECT_EQ(w.model()->data(w.model()->index(0, 0)).toString(), QStringLiteral("Привет"));
  EXPECT_TRUE(Ui(w).pathLabel->toolTip().contains(QStringLiteral("사용자 선택")));

  // A reopen of the same table (the sort's exclusive reopen) keeps it.
  GoToCell(0, "NAME");
  Ui(w).sortButton->click();
  EXPECT_EQ(w.openTable().codePage(), 1251);

  w.openTableFile(Path("other.dbf"));
  EXPECT_EQ(w.openTable().codePage(), 949);
  EXPECT_EQ(w.model()->data(w.model()->index(0, 0)).toString(), QStringLiteral("가"));
}

// The tag's order as the other runtime walked it, less the deleted records
// the window hides.
std::vector<uint32_t> RuntimeOrder(const xbase::Table& t, const std::string& tag) {
  // Whitespace-separated record numbers are read until the stream fails; a missing fixture yields
  // an empty order.
  std::ifstream in(std::string(RAVOLIN_FIXTURES) + "/cust_cdx." + tag + ".order.txt");
  std::vector<uint32_t> out;
  for (uint32_t recno; in >> recno;)
    if (!t.isDeleted(recno)) out.push_back(recno);
  return out;
}

TEST_F(GridTools, TheTablesOwnTagsGiveTheViewTheirOrderWithTheFilterInForce) {
  CopyFixtures(dir_.path(), {"cust_cdx.dbf", "cust_cdx.fpt", "cust_cdx.cdx"});
  MainWindow& w = OpenInWindow("cust_cdx.dbf");
  xbase::Table& t = w.openTable();
  w.showTagOrder("NAME");
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(ViewRecnos(), RuntimeOrder(t, "NAME"));
  EXPECT_TRUE(Ui(w).grid->horizontalHeader()->isSortIndicatorShown());

  w.showTagOrder("JOINDESC");
  EXPECT_EQ(ViewRecnos(), RuntimeOrder(t, "JOINDESC"));

  // With a filter: the tag's order, only the records that pass.
  Ui(w).filterEdit->setText("PRICE < 0");
  Ui(w).applyFilterButton->click();
  w.showTagOrder("CUSTNO");
  std::vector<uint32_t> expected;
  // The expected order is the tag's order with every record that fails PRICE < 0 dropped.
  for (uint32_t recno : RuntimeOrder(t, "CUSTNO"))
    if (t.asNumber(recno, t.fieldIndex("PRICE")) < 0) expected.push_back(recno);
  EXPECT_EQ(ViewRecnos(), expected);

  Ui(w).naturalOrderButton->click();
  const std::vector<uint32_t> natural = ViewRecnos();
  // Natural order lists the same filtered records in ascending record number.
  EXPECT_TRUE(std::is_sorted(natural.begin(), natural.end()));
  EXPECT_EQ(natural.size(), expected.size());
}

}  // namespace
}  // namespace ravolin::app::testing

namespace ravolin::app::testing {
namespace {

TEST_F(GridTools, DeletedRecordsAreShownGreyedRecalledAndPackedAway) {
  MainWindow& w = OpenPeople();
  xbase::Table& t = w.openTable();
  // Records 2 and 3 are deleted directly through the table, and the refresh makes the view drop
  // them.
  for (uint32_t recno : {2u, 3u}) {
    t.go(recno);
    t.deleteRecord();
  }
  Ui(w).navigator->button(RecordNavigator::nbRefresh)->click();
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 4}));

  w.showDeletedRecords(true);
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2, 3, 4}));
  // View row 1 is deleted record 2 and carries a foreground colour; record 1 carries none.
  EXPECT_TRUE(w.model()->data(w.model()->index(1, 0), Qt::ForegroundRole).isValid());
  EXPECT_FALSE(w.model()->data(w.model()->index(0, 0), Qt::ForegroundRole).isValid());
  // A refresh keeps them shown.
  Ui(w).navigator->button(RecordNavigator::nbRefresh)->click();
  EXPECT_EQ(ViewRecnos().size(), 4u);

  // Recall the selected rows 2 and 3 (record 3 only is selected here).
  Ui(w).grid->selectionModel()->select(w.model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
  w.recallSelectedRecords();
  EXPECT_FALSE(t.isDeleted(3));
  EXPECT_TRUE(t.isDeleted(2));

  w.showDeletedRecords(false);
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 3, 4}));

  // Pack: asked first ("No" leaves everything), then record 2 goes.
  w.packTable();
  ASSERT_EQ(prompts_.questions.size(), 1);
  EXPECT_TRUE(prompts_.questions[0].contains("1개"));
  EXPECT_EQ(w.openTable().recordCount(), 4u);
  prompts_.yesNoAnswers = {true};
  w.packTable();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_TRUE(w.openTable().active());
  EXPECT_EQ(w.openTable().recordCount(), 3u);
  // After the pack, view row 1 holds what was record 3.
  EXPECT_EQ(w.model()->data(w.model()->index(1, 0)).toString(), QStringLiteral("다"));
  // Nothing left to pack: said so, nothing asked.
  prompts_.questions.clear();
  // Record 2 was removed by the pack, so this call must report that nothing is left and must not
  // ask.
  w.packTable();
  EXPECT_TRUE(prompts_.questions.isEmpty());
  EXPECT_EQ(prompts_.messages.last(), QStringLiteral("삭제된 레코드가 없습니다."));
}

}  // namespace
}  // namespace ravolin::app::testing
