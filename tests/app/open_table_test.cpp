// openTableFile: the table type from the memo file beside the table, tag names,
// captions, the memo and picture field lists, the lower pane, failures.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include "app/table_model.h"
#include "app/view_scanner.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

QStringList Items(QComboBox* box) {
  QStringList r;
  for (int i = 0; i < box->count(); ++i) r << box->itemText(i);
  return r;
}

using OpenTableTest = WindowTest;

struct MemoCase {
  const char* why;
  const char* table;              // file name of the copy
  QStringList memoFilesBeside;    // extensions of the memo files put beside it
  bool hasMemo;
  xbase::TableType type;
};

// The same plain table (no memo fields) with different files beside it:
// only the memo file's presence decides the type.
TEST_F(OpenTableTest, MemoFileBesideTheTableChoosesTheType) {
  const MemoCase cases[] = {
      {"smt and fpt: smt wins", "both.dbf", {".smt", ".fpt"}, true, xbase::TableType::SXNSX},
      {"fpt only", "fox.dbf", {".fpt"}, true, xbase::TableType::SXFOX},
      {"no memo file", "plain.dbf", {}, false, xbase::TableType::SXFOX},
      {"a dbt is not looked at", "clip.dbf", {".dbt"}, false, xbase::TableType::SXFOX},
      {"two dots: a.b.smt", "a.b.dbf", {".smt"}, true, xbase::TableType::SXNSX},
      {"memo file name in another case", "Mixed.dbf", {".SMT"}, true, xbase::TableType::SXNSX},
  };
  for (const MemoCase& c : cases) {
    const QString table = Path(c.table);
    MakeTable(table, xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}}, {{"가"}});
    const QString base = table.left(table.size() - 4);
    for (const QString& ext : c.memoFilesBeside) {
      QFile f(base + ext);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    MainWindow& w = NewWindow();
    // With a memo file that is not a real one the open may fail; the choice
    // of type is made before the open either way.
    w.openTableFile(table);
    EXPECT_EQ(w.hasMemoFile(), c.hasMemo) << c.why;
    EXPECT_EQ(w.openTable().tableType, c.type) << c.why;
    if (!c.hasMemo) {
      EXPECT_TRUE(w.openTable().active()) << c.why;
      EXPECT_EQ(Ui(w).memoFieldBox->count(), 0) << c.why;
      EXPECT_EQ(Ui(w).pictureFieldBox->count(), 0) << c.why;
      EXPECT_TRUE(Ui(w).lowerPane->isHidden()) << c.why;
    }
  }
}

TEST_F(OpenTableTest, CaptionsListsAndPaneForATableWithPictureAndMemo) {
  MakeTable(Path("Addr.dbf"), xbase::TableType::SXNSX,
            {{"NAME", "C", 20, 0}, {"PHOTO", "B", 10, 0}, {"NOTE", "M", 10, 0}},
            {{"똠방각하", "", "메모 한 줄\r\n둘째 줄"}, {"홍길동", "", ""}});
  MainWindow& w = OpenInWindow("Addr.dbf");
  EXPECT_EQ(w.windowTitle(), "Addr.dbf - Ravolin");
  EXPECT_EQ(QCoreApplication::applicationName(), "Addr.dbf - Ravolin");
  EXPECT_EQ(Ui(w).pathLabel->text(), Path("Addr.dbf"));
  EXPECT_EQ(Items(Ui(w).memoFieldBox), QStringList({"", "PHOTO", "NOTE"}));
  EXPECT_EQ(Items(Ui(w).pictureFieldBox), QStringList({"", "PHOTO"}));
  EXPECT_EQ(Ui(w).memoFieldBox->currentIndex(), 0);
  EXPECT_EQ(Ui(w).pictureFieldBox->currentIndex(), -1);
  EXPECT_FALSE(Ui(w).lowerPane->isHidden());
  EXPECT_FALSE(Ui(w).lowerPaneSplitter->isHidden());
  // The grid: one column per field, the memo's first line, the indicator.
  EXPECT_EQ(w.model()->columnCount(), 3);
  EXPECT_EQ(w.model()->headerData(2, Qt::Horizontal).toString(), "NOTE");
  // Decoded as the Windows code page 949 (똠 is 8C 63 there).
  EXPECT_EQ(w.model()->index(0, 0).data().toString(), "똠방각하");
  EXPECT_EQ(w.model()->index(0, 2).data().toString(), "메모 한 줄");
  EXPECT_FALSE(w.model()->headerData(0, Qt::Vertical).toString().isEmpty());
  // A click on another row moves the table's current record.
  Ui(w).grid->setCurrentIndex(w.model()->index(1, 0));
  EXPECT_EQ(w.openTable().recNo(), 2u);
  EXPECT_EQ(w.model()->currentRow(), 1);

  // Unchecking "메모필드보기" hides the pane; checking shows it again.
  Ui(w).showMemoFieldsBox->click();
  EXPECT_TRUE(Ui(w).lowerPane->isHidden());
  Ui(w).showMemoFieldsBox->click();
  EXPECT_FALSE(Ui(w).lowerPane->isHidden());
  // With the box unchecked the next open leaves the pane hidden.
  Ui(w).showMemoFieldsBox->click();
  w.openTableFile(Path("Addr.dbf"));
  EXPECT_TRUE(Ui(w).lowerPane->isHidden());
  EXPECT_EQ(Ui(w).memoFieldBox->currentIndex(), -1);
}

TEST_F(OpenTableTest, TagNamesAreRecordedAndTheViewIsInRecordOrder) {
  CopyFixtures(dir_.path(), {"cust_cdx.dbf", "cust_cdx.fpt", "cust_cdx.cdx"});
  MainWindow& w = OpenInWindow("cust_cdx.dbf");
  EXPECT_EQ(w.tagNames(), QStringList({"CUSTNO", "NAME", "CITYNAME", "JOINDESC"}));
  const std::vector<uint32_t> recnos = ViewRecnos();
  ASSERT_EQ(recnos.size(), 2000u - 41u);  // deleted records are hidden
  EXPECT_TRUE(std::is_sorted(recnos.begin(), recnos.end()));
  EXPECT_TRUE(w.hasMemoFile());
  // The grid has every row once the background read of the view has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.viewScanner().running(); }, 10000));
  EXPECT_EQ(w.model()->rowCount(), int(recnos.size()));

  MakeTable(Path("noindex.dbf"), xbase::TableType::SXFOX, {{"A", "C", 2, 0}}, {});
  w.openTableFile(Path("noindex.dbf"));
  EXPECT_TRUE(w.openTable().active());
  EXPECT_TRUE(w.tagNames().isEmpty());
  EXPECT_EQ(w.model()->rowCount(), 0);
}

// A long path neither wraps at its separators nor pushes the message out of
// the panel: the message stays, the path is cut in its middle and keeps its
// file name; the whole path is the tool tip. pathLabel likewise.
TEST_F(OpenTableTest, LongPathIsCutInTheMiddleInPanelAndLabel) {
  QString deep = dir_.path();
  for (int i = 0; i < 8; ++i) deep += QStringLiteral("/폴더_이름이_꽤_긴_하위_폴더_%1").arg(i);
  ASSERT_TRUE(QDir().mkpath(deep));
  MakeTable(deep + "/긴경로.dbf", xbase::TableType::SXFOX, {{"A", "C", 2, 0}}, {{"x"}});
  const QString missing = deep + "/없는파일.dbf";
  MainWindow& w = NewWindow();
  w.openTableFile(missing);
  ASSERT_FALSE(w.openTable().active());
  const QStringList lines = Ui(w).messageLabel->text().split('\n');
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "파일을 열 수 없네요.");
  EXPECT_TRUE(lines[1].startsWith(dir_.path().left(5))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith("/없는파일.dbf")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QChar(0x2026)));
  EXPECT_LE(Ui(w).messageLabel->fontMetrics().horizontalAdvance(lines[1]),
            Ui(w).messageLabel->width());
  EXPECT_LE(Ui(w).messageLabel->heightForWidth(Ui(w).messageLabel->width()),
            Ui(w).messageLabel->height());
  EXPECT_EQ(Ui(w).messageLabel->toolTip(), "파일을 열 수 없네요.\n" + missing);

  w.openTableFile(deep + "/긴경로.dbf");
  ASSERT_TRUE(w.openTable().active());
  EXPECT_TRUE(Ui(w).pathLabel->text().endsWith("/긴경로.dbf"))
      << Ui(w).pathLabel->text().toStdString();
  EXPECT_LE(Ui(w).pathLabel->fontMetrics().horizontalAdvance(Ui(w).pathLabel->text()),
            Ui(w).pathLabel->width());
  // The whole path, then the code page the table is read in.
  EXPECT_EQ(Ui(w).pathLabel->toolTip().section('\n', 0, 0), deep + "/긴경로.dbf");
  EXPECT_TRUE(Ui(w).pathLabel->toolTip().section('\n', 1).startsWith("코드페이지: "));
}

TEST_F(OpenTableTest, FailureLeavesNoTableAndSaysSo) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  QFile bad(Path("bad.dbf"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("this is not a table");
  bad.close();
  w.openTableFile(Path("bad.dbf"));
  EXPECT_FALSE(w.openTable().active());
  EXPECT_EQ(Ui(w).messageLabel->text(), "파일을 열 수 없네요.\n" + Path("bad.dbf"));
  EXPECT_FALSE(Ui(w).messagePanel->isHidden());
  EXPECT_EQ(w.model()->rowCount(), 0);
  EXPECT_TRUE(prompts_.errors.isEmpty());  // openTableFile never passes an error on

  // The open dialog: a cancel changes nothing, a choice opens the table.
  w.openTableFile(Path("cust_nsx.dbf"));
  w.openTableDialog();
  EXPECT_TRUE(w.openTable().active());
  EXPECT_EQ(prompts_.dialogFilters.last(), "DBF (*.dbf)");
  prompts_.fileAnswers.push_back(Path("bad.dbf"));
  w.openTableDialog();
  EXPECT_FALSE(w.openTable().active());
}

}  // namespace
}  // namespace ravolin::app::testing
