// "엑셀파일로" in the main window: the save dialog, the export of the view,
// the current record kept, opening the file only when "저장후XLS열기" is
// checked (through the Prompts seam, so nothing is launched), errors through
// the standard error report.
#include <QCheckBox>
#include <QFile>
#include <QToolButton>

#include "app/excel_export_command.h"
#include "app_test_support.h"
#include "engine/expr/query.h"

namespace ravolin::app::testing {
namespace {

using ExcelExportCommand = WindowTest;

// The handler as the button runs it: under the window's standard error report.
void Click(MainWindow& w) {
  w.guarded([&] { SaveViewAsExcel(w); });
}

QByteArray Head(const QString& path, int n) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(n);
}

// Without a table the command says so before it asks for a file name.
TEST_F(ExcelExportCommand, NoTableOpenSaysSoBeforeAskingForAFile) {
  MainWindow& w = NewWindow();
  prompts_.fileAnswers.push_back(Path("none.xls"));
  Click(w);
  EXPECT_EQ(prompts_.messages, QStringList{"열린 테이블이 없습니다."});
  EXPECT_TRUE(prompts_.errors.isEmpty());
  EXPECT_EQ(prompts_.fileAnswers.size(), 1u);  // no file dialog was shown
  EXPECT_FALSE(QFile::exists(Path("none.xls")));
  EXPECT_TRUE(prompts_.opened.isEmpty());
}

TEST_F(ExcelExportCommand, WritesTheViewKeepsTheRecordAndOpensWhenAsked) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  xbase::Query(w.openTable(), "PRICE > 5000");
  w.openTable().moveToRow(7);
  const uint32_t current = w.openTable().recNo();

  // Cancelled dialog: nothing.
  Click(w);
  EXPECT_TRUE(prompts_.errors.isEmpty());

  // .xls, not opened afterwards.
  Ui(w).openAfterExportBox->setChecked(false);
  prompts_.fileAnswers.push_back(Path("out.xls"));
  Click(w);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(Head(Path("out.xls"), 4), QByteArray("\xD0\xCF\x11\xE0", 4));
  EXPECT_TRUE(prompts_.opened.isEmpty());
  EXPECT_EQ(prompts_.dialogFilters.last(), QString::fromUtf8(kExcelSaveFilter));
  EXPECT_EQ(w.openTable().recNo(), current);

  // The .xlsx filter with a bare name gives an .xlsx file, opened afterwards;
  // an existing file is replaced.
  QFile old(Path("second.xlsx"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  Ui(w).openAfterExportBox->setChecked(true);
  prompts_.fileAnswers.push_back(Path("second"));
  prompts_.filterAnswers.push_back(QStringLiteral("엑셀 통합 문서 (*.xlsx)"));
  prompts_.yesNoAnswers = {true};
  Click(w);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(prompts_.questions, QStringList{"second.xlsx 파일이 이미 있습니다.\n바꾸시겠습니까?"});
  EXPECT_EQ(Head(Path("second.xlsx"), 2), QByteArray("PK"));
  EXPECT_EQ(prompts_.opened, QStringList{Path("second.xlsx")});
  EXPECT_EQ(w.openTable().recNo(), current);
}

// A memo the memo file cannot give: the export finishes with an empty cell
// there, then the window says how many fields were damaged and names the first.
TEST_F(ExcelExportCommand, DamagedFieldsAreCountedAfterTheExport) {
  CopyFixtures(dir_.path(), {"cust_cdx.dbf", "cust_cdx.fpt"});
  {
    QFile f(Path("cust_cdx.dbf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(258 + 78 + 68);  // record 2, NOTE
    f.write("   9999999");
  }
  MainWindow& w = OpenInWindow("cust_cdx.dbf");
  Ui(w).openAfterExportBox->setChecked(false);
  prompts_.fileAnswers.push_back(Path("damaged.xlsx"));
  Click(w);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(Head(Path("damaged.xlsx"), 2), QByteArray("PK"));
  ASSERT_EQ(prompts_.messages.size(), 1);
  EXPECT_TRUE(prompts_.messages[0].startsWith("손상되어 읽을 수 없는 필드 1개는 빈 값으로 저장했습니다.\n"
                                              "첫 번째: 레코드 2, 필드 NOTE"))
      << prompts_.messages[0].toStdString();
}

// An existing file is replaced only after "Yes"; "No" shows the dialog again.
// "저장후XLS열기" with no program to open the file says so.
TEST_F(ExcelExportCommand, AsksBeforeReplacingAndSaysWhenNothingOpensTheFile) {
  MakeTable(Path("t.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 10, 0}}, {{"가"}, {"나"}});
  MainWindow& w = OpenInWindow("t.dbf");
  QFile old(Path("keep.xls"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  const QString question = "keep.xls 파일이 이미 있습니다.\n바꾸시겠습니까?";

  // No, then cancel in the dialog shown again: the file stays as it was.
  prompts_.fileAnswers = {Path("keep.xls")};
  prompts_.yesNoAnswers = {false};
  Click(w);
  EXPECT_EQ(prompts_.questions, QStringList{question});
  EXPECT_EQ(prompts_.dialogFilters.size(), 2);
  EXPECT_EQ(Head(Path("keep.xls"), 3), QByteArray("old"));

  // No, then another name: that one is written, no question for a new file.
  prompts_.questions.clear();
  prompts_.fileAnswers = {Path("keep.xls"), Path("new.xls")};
  prompts_.yesNoAnswers = {false};
  Click(w);
  EXPECT_EQ(prompts_.questions, QStringList{question});
  EXPECT_EQ(Head(Path("keep.xls"), 3), QByteArray("old"));
  EXPECT_EQ(Head(Path("new.xls"), 4), QByteArray("\xD0\xCF\x11\xE0", 4));

  // Yes: replaced; then nothing on the computer opens it.
  Ui(w).openAfterExportBox->setChecked(true);
  prompts_.desktopOpens = false;
  prompts_.fileAnswers = {Path("keep.xls")};
  prompts_.yesNoAnswers = {true};
  Click(w);
  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(Head(Path("keep.xls"), 4), QByteArray("\xD0\xCF\x11\xE0", 4));
  EXPECT_EQ(prompts_.opened, QStringList{Path("keep.xls")});
  EXPECT_EQ(prompts_.messages,
            QStringList{QString::fromUtf8(kExcelNoProgram) + "\n" + Path("keep.xls")});
}

TEST(ExcelTargetPath, ExtensionFromTheChosenFilter) {
  const QString xls = QString::fromUtf8("엑셀 (*.xls)");
  const QString xlsx = QString::fromUtf8("엑셀 통합 문서 (*.xlsx)");
  EXPECT_EQ(ExcelTargetPath("/d/a.xls", xlsx), "/d/a.xls");
  EXPECT_EQ(ExcelTargetPath("/d/a.XLSX", xls), "/d/a.XLSX");
  EXPECT_EQ(ExcelTargetPath("/d/a", xlsx), "/d/a.xlsx");
  EXPECT_EQ(ExcelTargetPath("/d/a", xls), "/d/a.xls");
  EXPECT_EQ(ExcelTargetPath("/d/a.b", QString()), "/d/a.b.xls");
  EXPECT_EQ(ExcelTargetPath("", xls), "");
}

}  // namespace
}  // namespace ravolin::app::testing
