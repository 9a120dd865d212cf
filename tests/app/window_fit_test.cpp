// The window on small and scaled screens: it is placed inside the screen's
// usable area, keeps every toolbar command and ten grid rows on screen, and
// its common commands have keys.
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "app/window_fit.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

// wanted and minimum are client sizes. frame holds the margins as left, top, right, bottom, and
// available is the screen's usable area. expected is the client rectangle, which does not include
// the frame.
struct PlaceCase {
  const char* name;
  QSize wanted, minimum;
  QMargins frame;
  QRect available;
  QRect expected;
};

// The case name prints for a failing row.
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class PlaceWindowCases : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceWindowCases, FrameStaysInsideTheUsableArea) {
  const PlaceCase& c = GetParam();
  // Traced for the first case: with the frame the window is 870 by 634. Centred in 1366 by 768 it
  // gives x = 248 + 4 = 252 and y = 67 + 30 = 97.
  const QRect placed = PlaceWindow(c.wanted, c.minimum, c.frame, c.available);
  EXPECT_EQ(placed, c.expected);
}

// The last argument turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Screens, PlaceWindowCases,
    ::testing::Values(
        PlaceCase{"fits_and_is_centred", {862, 600}, {830, 500}, {4, 30, 4, 4}, {0, 0, 1366, 768},
                  {252, 97, 862, 600}},
        PlaceCase{"too_tall_shrinks_to_the_area_below_the_top", {862, 789}, {830, 500},
                  {4, 30, 4, 4}, {0, 0, 1366, 728}, {252, 30, 862, 694}},
        PlaceCase{"area_beside_a_task_bar", {862, 789}, {830, 500}, {0, 0, 0, 0},
                  {0, 40, 1024, 728}, {81, 40, 862, 728}},
        PlaceCase{"screen_smaller_than_the_minimum", {862, 789}, {830, 500}, {0, 20, 0, 0},
                  {0, 0, 683, 384}, {0, 20, 683, 364}},
        PlaceCase{"minimum_wins_over_a_small_wish", {300, 200}, {830, 500}, {0, 0, 0, 0},
                  {0, 0, 1366, 768}, {268, 134, 830, 500}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// The traces fit min(wanted, max(minimum, third − 126 − 220)). For example, 600 − 346 = 254, which
// is below 362 and above 150, so the result is 254. With 450, the room is 104 and the minimum of
// 150 wins, but a wish of 100 still stands.
TEST(LowerPaneHeight, GivesWayBeforeTheGridAndGrowsBack) {
  // wanted 362, minimum 150, toolbar+bar 126, grid minimum 220
  EXPECT_EQ(LowerPaneHeight(362, 150, 789, 126, 220), 362);  // room for all
  EXPECT_EQ(LowerPaneHeight(362, 150, 600, 126, 220), 254);  // the pane gives way
  EXPECT_EQ(LowerPaneHeight(362, 150, 450, 126, 220), 150);  // down to its minimum
  EXPECT_EQ(LowerPaneHeight(100, 150, 450, 126, 220), 100);  // a smaller wish stands
}

using WindowFit = WindowTest;

TEST_F(WindowFit, MinimumSizeKeepsEveryToolbarCommandAndTenRows) {
  MainWindow& w = NewWindow();
  // The requested size is below the window's minimum, so the window is shown at its minimum
  // instead.
  w.resize(600, 400);  // smaller than allowed
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const WindowControls ui = Ui(w);
  for (QWidget* control : std::initializer_list<QWidget*>{ui.clearFilterButton, ui.countButton,
                                                          ui.saveAsDatButton, ui.findNextButton}) {
    // The check maps each control's top-left corner into window coordinates. The control's whole
    // rectangle must fall inside the window.
    const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
    EXPECT_TRUE(w.rect().contains(inWindow)) << control->objectName().toStdString();
  }
  const int rowHeight = ui.grid->verticalHeader()->defaultSectionSize();
  // The viewport must hold at least ten rows of the header's default height.
  EXPECT_GE(ui.grid->viewport()->height(), 10 * rowHeight);
}

TEST_F(WindowFit, TheGridShowsWholeRowsAfterJumpingToTheEnd) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 200; ++i) rows.push_back({"r" + std::to_string(i)});
  MakeTable(Path("rows.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}}, rows);
  MainWindow& w = OpenInWindow("rows.dbf");
  w.resize(900, 700);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  RecordGrid* grid = Ui(w).grid;
  // After each of three ways of reaching the end, the top visible row must start at the viewport's
  // top edge, and the current row must be visible.
  for (auto jump :
       {std::function<void()>([&] { QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier); }),
        std::function<void()>([&] {
          w.navFirst();
          w.navLast();
        }),
        std::function<void()>([&] { QTest::keyClick(grid, Qt::Key_Up); })}) {
    jump();
    const auto [first, last] = grid->visibleRows();
    EXPECT_EQ(grid->rowViewportPosition(first), 0);  // the top row is whole
    EXPECT_GE(grid->currentIndex().row(), first);
    EXPECT_LE(grid->currentIndex().row(), last);
  }
  // There are 200 rows, so the last index is 199, and the final Up key leaves the current row on
  // 198.
  EXPECT_EQ(grid->currentIndex().row(), 198);
}

// In a proportional screen font a column still shows its widest value and
// its title whole.
TEST_F(WindowFit, ColumnsFitTheirValuesAndTitles) {
  // The columns are a date, a character and a logical field. A narrow value such as "T" sits under
  // a wider title, so the title decides that column's width.
  MakeTable(Path("c.dbf"), xbase::TableType::SXFOX,
            {{"JOINED", "D", 8, 0}, {"CODE", "C", 6, 0}, {"ACTIVE", "L", 1, 0}},
            {{"20020513", "A01377", "T"}});
  MainWindow& w = OpenInWindow("c.dbf");
  RecordGrid* grid = Ui(w).grid;
  const QFontMetrics values(grid->font());
  const QFontMetrics titles(grid->horizontalHeader()->font());
  for (int c = 0; c < w.model()->columnCount(); ++c) {
    const QString value = w.model()->index(0, c).data().toString();
    const QString title = w.model()->headerData(c, Qt::Horizontal).toString();
    // Each column must fit its value plus 4 pixels of room, measured in the grid's own font.
    EXPECT_GE(grid->columnWidth(c), values.horizontalAdvance(value) + 4) << value.toStdString();
    EXPECT_GE(grid->columnWidth(c), titles.horizontalAdvance(title) + 4) << title.toStdString();
  }
}

TEST_F(WindowFit, KeysRunTheCommonCommands) {
  MakeTable(Path("k.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}},
            {{"a"}, {"b"}, {"find me"}});
  MainWindow& w = OpenInWindow("k.dbf");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const WindowControls ui = Ui(w);

  // No file answer is scripted, so the open dialog counts as cancelled and the table stays open.
  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);  // the open dialog, cancelled
  EXPECT_EQ(prompts_.fileAnswers.size(), 0u);
  EXPECT_TRUE(w.openTable().active());

  QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(ui.findEdit->hasFocus());
  QTest::keyClicks(ui.findEdit, QStringLiteral("find"));
  // F3 searches from the current record for the text in the find box. It stops on record 3, "find
  // me".
  QTest::keyClick(&w, Qt::Key_F3);
  EXPECT_EQ(w.openTable().recNo(), 3u);

  ui.grid->setFocus();
  prompts_.yesNoAnswers = {false};
  // Delete asks about one record, and the scripted no keeps all three records.
  QTest::keyClick(ui.grid, Qt::Key_Delete);
  EXPECT_EQ(prompts_.questions.last(), "데이타 1개를 삭제하시겠습니까?");
  EXPECT_EQ(w.openTable().count(), 3u);
  EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
}

}  // namespace
}  // namespace ravolin::app::testing
