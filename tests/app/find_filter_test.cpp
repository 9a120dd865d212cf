// Filter, find and the search help window.
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "app/record_grid.h"
#include "app/search_help_window.h"
#include "app/table_model.h"
#include "app_test_support.h"
#include "viewers/picture_window.h"

namespace ravolin::app::testing {
namespace {

// Viewers that only count how often the record changed under them.
class CountingViewers : public RecordViewers {
 public:
  explicit CountingViewers(int& changes) : changes_(changes) {}
  void recordChanged() override { ++changes_; }
  void dataControlsFollow() override {}
  void showPictureField() override {}
  void memoFieldChosen() override {}
  void pictureFieldChosen() override {}
  void savePicture() override {}
  void pictureWindowToggled() override {}
  void showMemoAsRtf() override {}
  void cellClicked(int) override {}
  void cellDoubleClicked() override {}
  std::unique_ptr<viewers::PictureWindow> createPictureWindow() override { return nullptr; }

 private:
  int& changes_;
};

class FindFilter : public WindowTest {
 protected:
  // Five text columns and a date; ADDR is the one the help text uses.
  MainWindow& OpenSample() {
    MakeTable(Path("addr.dbf"), xbase::TableType::SXFOX,
              {{"NAME", "C", 10, 0},
               {"ADDR", "C", 30, 0},
               {"TEL", "C", 12, 0},
               {"DONG", "C", 10, 0},
               {"MEMO1", "C", 20, 0},
               {"JOINED", "D", 8, 0}},
              {
                  {"김민준", "서울 중앙구", "02-111", "중앙동", "", "20000229"},  // 1
                  {"ABC", "부산 해운대구", "", "우동", "", "19991231"},            // 2
                  {"이서연", "서울 상도동", "", "상도동", "abc", ""},               // 3
                  {"박", "대구 수성구", "", "중앙1동", "", "20111117"},             // 4
                  {"최", "인천", "xyz", "", "xyz", ""},                             // 5
              });
    return OpenInWindow("addr.dbf");
  }
  void Filter(const QString& expression) {
    Ui(*window_).filterEdit->setText(expression);
    QTest::keyClick(Ui(*window_).filterEdit, Qt::Key_Return);
  }
  void Find(const QString& text) {
    Ui(*window_).findEdit->setText(text);
    QTest::keyClick(Ui(*window_).findEdit, Qt::Key_Return);
  }
  int CurrentColumn() const { return Ui(*window_).grid->currentIndex().column(); }
};

TEST_F(FindFilter, FilterNarrowsReleasesAndRejects) {
  MainWindow& w = OpenSample();
  struct Case {
    const char* expression;
    std::vector<uint32_t> view;
    bool rejected;
  } cases[] = {
      {"addr like \"%서울%\"", {1, 3}, false},
      {"(addr like \"%서울%\") .and. .not. (addr like \"%중앙%\")", {3}, false},
      {"  trim(dong) == \"중앙동\"  ", {1}, false},
      {"tel = \" \"", {2, 3, 4}, false},
      {"", {1, 2, 3, 4, 5}, false},  // an empty expression releases
      {"addr like", {1, 2, 3, 4, 5}, true},
      {"addr", {1, 2, 3, 4, 5}, true},  // text, not logical
  };
  for (const Case& c : cases) {
    Filter("addr like \"%부산%\"");  // something in force before each case
    ASSERT_EQ(ViewRecnos(), (std::vector<uint32_t>{2}));
    prompts_.messages.clear();
    Filter(QString::fromUtf8(c.expression));
    EXPECT_EQ(ViewRecnos(), c.view) << c.expression;
    EXPECT_EQ(w.model()->rowCount(), int(c.view.size())) << c.expression;
    EXPECT_EQ(prompts_.messages, c.rejected ? QStringList{"검색식을 다시 작성하십시오."}
                                            : QStringList{})
        << c.expression;
  }
  Filter("addr like \"%서울%\"");
  Ui(w).clearFilterButton->click();  // 해제
  EXPECT_EQ(ViewRecnos().size(), 5u);
  EXPECT_EQ(Ui(w).filterEdit->text(), "addr like \"%서울%\"");  // the text stays

  // Without a table: nothing, no message.
  prompts_.messages.clear();
  MainWindow& empty = NewWindow();
  Ui(empty).filterEdit->setText("x = 1");
  empty.applyFilter();
  empty.clearFilter();
  EXPECT_TRUE(prompts_.messages.isEmpty());
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

// The sort reopens the table for exclusive use; the filter in force comes
// back with it, and a filter released or replaced before stays so.
TEST_F(FindFilter, SortKeepsTheFilterInForce) {
  MainWindow& w = OpenSample();
  Filter("addr like \"%서울%\" .or. addr like \"%구%\"");
  ASSERT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2, 3, 4}));
  SelectColumn("JOINED");
  Ui(w).sortButton->click();
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  ASSERT_TRUE(w.openTable().exclusive);
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{3, 2, 1, 4}));  // blank date first
  EXPECT_EQ(w.model()->rowCount(), 4);
  Ui(w).naturalOrderButton->click();  // record-number order, the filter still on
  EXPECT_EQ(ViewRecnos(), (std::vector<uint32_t>{1, 2, 3, 4}));

  // Released, then sorted again (the table is already exclusive): all records.
  Ui(w).clearFilterButton->click();
  Ui(w).sortButton->click();
  EXPECT_EQ(ViewRecnos().size(), 5u);

  // A filter applied and then released before the reopen stays released.
  window_.reset();
  MainWindow& again = OpenSample();
  Filter("addr like \"%서울%\"");
  Ui(again).clearFilterButton->click();
  SelectColumn("NAME");
  Ui(again).sortButton->click();
  EXPECT_EQ(ViewRecnos().size(), 5u);
}

TEST_F(FindFilter, FindWalksOnFromTheNextRecord) {
  MainWindow& w = OpenSample();
  SelectColumn("NAME");
  const int name = 0, memo1 = 4, tel = 2;

  Find("abc");  // case counts: record 2 holds ABC only
  EXPECT_EQ(w.openTable().recNo(), 3u);
  EXPECT_EQ(CurrentColumn(), memo1);
  EXPECT_EQ(w.model()->currentRow(), 2);

  Find("xyz");  // in the third and the fifth column: the third becomes current
  EXPECT_EQ(w.openTable().recNo(), 5u);
  EXPECT_EQ(CurrentColumn(), tel);

  // Only record 5 holds xyz: searching again skips it, runs to the end and
  // stays on the last record; no wrap-around, no message.
  w.navFirst();
  Find("xyz");
  EXPECT_EQ(w.openTable().recNo(), 5u);
  Find("xyz");
  EXPECT_EQ(w.openTable().recNo(), 5u);
  EXPECT_TRUE(prompts_.messages.isEmpty());

  // A match only in the stored bytes of a date: the record stops the search,
  // the column stays.
  w.navFirst();
  SelectColumn("NAME");
  Find("19991231");
  EXPECT_EQ(w.openTable().recNo(), 2u);
  EXPECT_EQ(CurrentColumn(), name);
  Find("2011");  // also in the shown date text: its column becomes current
  EXPECT_EQ(w.openTable().recNo(), 4u);
  EXPECT_EQ(CurrentColumn(), 5);
  w.navPrior();
  SelectColumn("NAME");
  Find("20111117");
  EXPECT_EQ(w.openTable().recNo(), 4u);
  EXPECT_EQ(CurrentColumn(), name);

  // Korean text, found byte for byte in code page 949.
  w.navFirst();
  Find("상도");
  EXPECT_EQ(w.openTable().recNo(), 3u);
  EXPECT_EQ(CurrentColumn(), 1);

  // An empty find text matches nothing: the search ends on the last record.
  w.navFirst();
  Find("");
  EXPECT_EQ(w.openTable().recNo(), 5u);

  // The after-scroll handler is back after the walk.
  int scrolls = 0;
  w.setRecordViewers(std::make_unique<CountingViewers>(scrolls));
  w.navFirst();
  EXPECT_EQ(scrolls, 1);
  Find("부산");
  EXPECT_EQ(scrolls, 1);  // not run for the records passed nor where it stopped
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

TEST_F(FindFilter, FindWithoutATableGoesToTheErrorReport) {
  MainWindow& w = NewWindow();
  Ui(w).findEdit->setText("x");
  Ui(w).findNextButton->click();
  EXPECT_EQ(prompts_.errors.size(), 1);
  EXPECT_TRUE(bool(w.openTable().afterScroll));  // the closing step ran
}

TEST_F(FindFilter, HelpTextWindowsAreModelessAndIndependent) {
  MainWindow& w = NewWindow();
  Ui(w).searchHelpButton->click();
  Ui(w).searchHelpButton->click();
  const QList<SearchHelpWindow*> helps = w.findChildren<SearchHelpWindow*>();
  ASSERT_EQ(helps.size(), 2);

  QFile expected(RAVOLIN_TEST_DATA "/search_help.txt");
  ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
  QByteArray want = expected.readAll();
  ASSERT_EQ(want.count('\n'), 40);  // 40 lines, the last one empty
  want.chop(1);                     // line ends -> line separators
  for (SearchHelpWindow* h : helps) {
    EXPECT_EQ(h->textBox->toPlainText().toUtf8(), want);
    EXPECT_EQ(h->textBox->document()->blockCount(), 40);
    EXPECT_FALSE(h->isModal());
    EXPECT_TRUE(h->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(h->windowTitle(), "검색 도움말");
    EXPECT_EQ(h->size(), QSize(646, 571));
  }
  helps[0]->closeButton->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QList<SearchHelpWindow*> left = w.findChildren<SearchHelpWindow*>();
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(left[0]->isVisible());
}

}  // namespace
}  // namespace ravolin::app::testing
