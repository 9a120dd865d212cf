// The grid keeps the current record among the rows on screen: the wheel
// moves it with the rows it scrolls, the scroll bar pulls it into view, and
// the commands then act on a record the user can see. Ctrl+Home/End keep
// the column.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

class GridScroll : public WindowTest {
 protected:
  // A shown window over a table of `n` records NAME = "r1".."rn", CODE = n,
  // NOTE blank.
  MainWindow& OpenRows(int n) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({"r" + std::to_string(i), std::to_string(i)});
    MakeTable(Path("rows.dbf"), xbase::TableType::SXFOX,
              {{"NAME", "C", 10, 0}, {"CODE", "N", 5, 0}, {"NOTE", "C", 10, 0}}, rows);
    MainWindow& w = OpenInWindow("rows.dbf");
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return w;
  }

  void Wheel(MainWindow& w, int angle) {
    QWidget* vp = Ui(w).grid->viewport();
    const QPointF at(vp->width() / 2, vp->height() / 2);
    QWheelEvent event(at, vp->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &event);
  }

  // The current record is the table's, and its row is wholly on screen.
  void ExpectCurrentOnScreen(MainWindow& w) {
    const int row = Ui(w).grid->currentIndex().row();
    const auto [first, last] = Ui(w).grid->visibleRows();
    EXPECT_GE(row, first);
    EXPECT_LE(row, last);
    EXPECT_EQ(w.openTable().recNo(), w.openTable().recnoAt(uint32_t(row)));
    EXPECT_EQ(w.model()->currentRow(), row);
  }
};

TEST_F(GridScroll, WheelMovesTheCurrentRecordAndDeleteActsOnTheOneOnScreen) {
  MainWindow& w = OpenRows(300);
  SelectColumn("CODE");
  ASSERT_EQ(w.openTable().recNo(), 1u);

  // Ten notches down: the rows and the record move by the same amount.
  for (int i = 0; i < 10; ++i) Wheel(w, -120);
  const int lines = QApplication::wheelScrollLines();
  EXPECT_EQ(Ui(w).grid->verticalScrollBar()->value(), 10 * lines);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 10 * lines);
  EXPECT_EQ(w.currentFieldName(), "CODE");
  ExpectCurrentOnScreen(w);

  // A fine-grained wheel adds up to whole notches.
  Wheel(w, 60);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 10 * lines);
  Wheel(w, 60);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 9 * lines);
  ExpectCurrentOnScreen(w);

  const uint32_t shown = w.openTable().recNo();
  ASSERT_NE(shown, 1u);
  prompts_.yesNoAnswers = {true};
  Ui(w).deleteOneButton->click();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_TRUE(w.openTable().isDeleted(shown));
  EXPECT_FALSE(w.openTable().isDeleted(1));

  // At the end of the view the rows stop and the record goes on to the last.
  for (int i = 0; i < 200; ++i) Wheel(w, -120);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), w.model()->rowCount() - 1);
  ExpectCurrentOnScreen(w);
  for (int i = 0; i < 200; ++i) Wheel(w, 120);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 0);
  EXPECT_EQ(w.openTable().recNo(), 1u);
}

TEST_F(GridScroll, ScrollBarPullsTheCurrentRecordIntoView) {
  MainWindow& w = OpenRows(300);
  QScrollBar* bar = Ui(w).grid->verticalScrollBar();

  // Dragging the thumb: the top row on screen becomes current.
  bar->setSliderDown(true);
  bar->setSliderPosition(120);
  bar->setSliderDown(false);
  EXPECT_EQ(bar->value(), 120);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 120);
  ExpectCurrentOnScreen(w);

  // Back to the top by the bar: the bottom row on screen becomes current.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), Ui(w).grid->visibleRows().second);
  ExpectCurrentOnScreen(w);

  // "다음검색" starts from the record on screen.
  const uint32_t from = w.openTable().recNo();
  Ui(w).findEdit->setText("r");
  Ui(w).findNextButton->click();
  EXPECT_EQ(w.openTable().recNo(), from + 1);
}

// A smaller grid scrolls to keep the current record on screen.
TEST_F(GridScroll, ShrinkingTheGridKeepsTheCurrentRecordOnScreen) {
  MainWindow& w = OpenRows(300);
  const int last = Ui(w).grid->visibleRows().second;
  Ui(w).grid->setCurrentIndex(w.model()->index(last, 0));
  ASSERT_EQ(w.openTable().row(), uint32_t(last));
  w.resize(w.width(), w.height() - 150);
  QApplication::processEvents();
  ASSERT_LT(Ui(w).grid->visibleRows().second - Ui(w).grid->visibleRows().first, last);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), last);
  ExpectCurrentOnScreen(w);
}

TEST_F(GridScroll, CtrlHomeAndCtrlEndKeepTheColumn) {
  MainWindow& w = OpenRows(50);
  SelectColumn("CODE");
  QTest::keyClick(Ui(w).grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 49);
  EXPECT_EQ(w.currentFieldName(), "CODE");
  EXPECT_EQ(w.openTable().recNo(), 50u);
  ExpectCurrentOnScreen(w);
  QTest::keyClick(Ui(w).grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 0);
  EXPECT_EQ(w.currentFieldName(), "CODE");
  EXPECT_EQ(w.openTable().recNo(), 1u);
}

}  // namespace
}  // namespace ravolin::app::testing
