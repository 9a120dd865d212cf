// A column title's "열 통계…" and "값 목록…": the figures of the view (the
// filter respected) in their own window, and the value list whose ticked
// values become the filter written into 필터조건.
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/column_stats_window.h"
#include "app/value_list_dialog.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

class ColumnTools : public WindowTest {
 protected:
  MainWindow& OpenPeople() {
    MakeTable(Path("people.dbf"), xbase::TableType::SXFOX,
              {{"NAME", "C", 10, 0}, {"AGE", "N", 5, 1}, {"BORN", "D", 8, 0}, {"NOTE", "M", 10, 0}},
              {
                  {"나", "30", "20010203", "메모"},  // 1
                  {"가", "41.5", "19991231", ""},   // 2
                  {"다", "30", "", "memo"},         // 3
                  {"가", "7", "20240229", ""},      // 4
                  {"", "", "", ""},                 // 5
              });
    MainWindow& w = OpenInWindow("people.dbf");
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    return w;
  }
  int Column(const char* field) const { return window_->openTable().fieldIndex(field); }
  // The statistics window of `field`, shown by the command (null if none).
  ColumnStatsWindow* Stats(const char* field) {
    for (auto* old : window_->findChildren<ColumnStatsWindow*>()) delete old;
    window_->showColumnStats(Column(field));
    EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
    return window_->findChild<ColumnStatsWindow*>();
  }
  // Runs "값 목록…" on `field`; `act` gets the dialog while it is shown.
  void ValueList(const char* field, const std::function<void(ValueListDialog&)>& act) {
    // The values are counted on a worker first: the dialog comes after.
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<ValueListDialog*>(QApplication::activeModalWidget());
      if (acted || !dialog) return;
      acted = true;
      act(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    poll.start();
    window_->showValueList(Column(field));
    poll.stop();
    EXPECT_TRUE(acted);
    EXPECT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  }
};

TEST_F(ColumnTools, StatisticsWindowShowsTheFiguresOfTheView) {
  OpenPeople();
  const struct {
    const char* field;
    std::vector<std::pair<QString, QString>> figures;
    QString firstValue, firstCount;
  } cases[] = {
      {"NAME",
       {{"레코드", "5"}, {"값이 있음", "4"}, {"빈 값", "1"}, {"고유한 값", "3"}, {"최솟값", "가"},
        {"최댓값", "다"}, {"합계", ""}},
       "가", "2"},
      {"AGE",
       {{"값이 있음", "4"}, {"고유한 값", "3"}, {"최솟값", "7.0"}, {"최댓값", "41.5"},
        {"합계", "108.5"}, {"평균", "27.125"}},
       "30.0", "2"},
      {"BORN", {{"빈 값", "2"}, {"가장 이른 날", "1999.12.31"}, {"가장 늦은 날", "2024.02.29"}}, "1999.12.31", "1"},
      {"NOTE", {{"값이 있음", "2"}, {"빈 값", "3"}, {"고유한 값", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ColumnStatsWindow* stats = Stats(c.field);
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->isVisible());
    for (const auto& [label, value] : c.figures) EXPECT_EQ(stats->figure(label), value) << label.toStdString();
    if (c.firstValue.isEmpty()) {
      EXPECT_TRUE(stats->topTable()->isHidden());  // memos: counts only
      continue;
    }
    ASSERT_GE(stats->topTable()->rowCount(), 1);
    EXPECT_EQ(stats->topTable()->item(0, 0)->text(), c.firstValue);
    EXPECT_EQ(stats->topTable()->item(0, 1)->text(), c.firstCount);
  }

  // Under a filter: the view's records only, and the heading says so.
  Ui(*window_).filterEdit->setText("AGE > 10");
  window_->applyFilter();
  ColumnStatsWindow* filtered = Stats("AGE");
  ASSERT_NE(filtered, nullptr);
  EXPECT_EQ(filtered->figure("레코드"), "3");
  EXPECT_EQ(filtered->figure("최솟값"), "30.0");
  EXPECT_EQ(filtered->findChild<QLabel*>("heading")->text().contains("필터"), true);
}

TEST_F(ColumnTools, TitleMenuOffersBothCommands) {
  MainWindow& w = OpenPeople();
  QStringList offered;
  bool valueListEnabledOnMemo = true;
  for (const char* field : {"NAME", "NOTE"}) {
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      for (QAction* a : menu->actions()) {
        if (std::string(field) == "NAME") offered << a->text();
        if (std::string(field) == "NOTE" && a->text() == "값 목록…") valueListEnabledOnMemo = a->isEnabled();
      }
      menu->close();
    });
    QHeaderView* titles = Ui(w).grid->horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(Column(field)) + 5, titles->height() / 2);
    emit titles->customContextMenuRequested(at);
  }
  EXPECT_TRUE(offered.contains("열 통계…")) << offered.join("|").toStdString();
  EXPECT_TRUE(offered.contains("값 목록…"));
  EXPECT_FALSE(valueListEnabledOnMemo);
}

TEST_F(ColumnTools, ValueListBuildsTheFilterFromTheTickedValues) {
  MainWindow& w = OpenPeople();
  ValueList("NAME", [](ValueListDialog& d) {
    QTreeWidget* list = d.list();
    ASSERT_EQ(list->topLevelItemCount(), 4);  // 가 2, 나, 다, (빈 값)
    EXPECT_EQ(list->topLevelItem(0)->text(0), "가");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "2");
    EXPECT_EQ(list->topLevelItem(3)->text(0), kBlankValueText);
    EXPECT_FALSE(d.okButton()->isEnabled());  // nothing ticked yet
    d.searchBox()->setText("다");
    EXPECT_TRUE(list->topLevelItem(0)->isHidden());
    EXPECT_FALSE(list->topLevelItem(2)->isHidden());
    d.tickShown(true);
    d.searchBox()->clear();
    list->topLevelItem(3)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(d.okButton()->isEnabled());
    d.okButton()->click();
  });
  EXPECT_EQ(Ui(w).filterEdit->text(), "(TRIM(NAME) == \"다\") .OR. (EMPTY(NAME))");
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{3, 5}));

  // Joined to the filter in force; most of a whole list ticked: the rest
  // is excluded instead.
  Ui(w).filterEdit->setText("AGE > 10");
  w.applyFilter();
  ValueList("NAME", [](ValueListDialog& d) {
    ASSERT_EQ(d.list()->topLevelItemCount(), 3);  // 가, 나, 다 among 1, 2, 3
    d.tickShown(true);
    d.list()->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    d.okButton()->click();
  });
  EXPECT_EQ(Ui(w).filterEdit->text(), "(AGE > 10) .AND. (.NOT. (TRIM(NAME) == \"다\"))");
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2}));

  // Cancel changes nothing.
  ValueList("AGE", [](ValueListDialog& d) {
    d.tickShown(true);
    d.reject();
  });
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2}));

  // Numbers and dates compare by value and by their digits.
  w.clearFilter();
  ValueList("AGE", [](ValueListDialog& d) {
    d.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);  // 30.0, twice
    d.okButton()->click();
  });
  EXPECT_EQ(Ui(w).filterEdit->text(), "AGE = 30.0");
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 3}));
  w.clearFilter();
  ValueList("BORN", [](ValueListDialog& d) {
    d.searchBox()->setText("2024");
    d.tickShown(true);
    d.okButton()->click();
  });
  EXPECT_EQ(Ui(w).filterEdit->text(), "DTOS(BORN) == \"20240229\"");
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{4}));
}

}  // namespace
}  // namespace ravolin::app::testing
