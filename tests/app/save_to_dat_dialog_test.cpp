// TfmSaveToDat over a real main window: the lists it starts with, the double
// click, and the export run's messages, errors and clean-up, driven through
// the real handlers with a scripted Prompts.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <sqlite3.h>

#include "app/db_grid.h"
#include "app/save_to_dat_dialog.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

using SaveToDat = WindowTest;

// Opens the SQLite file read-only and returns the first column of every row as text. A statement
// that fails to prepare is reported as a test failure and gives an empty vector, so the
// comparisons that follow fail instead of crashing.
std::vector<std::string> Query(const QString& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(file.toStdString().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      // sqlite3_column_text gives a null pointer for SQL NULL. The string "NULL" stands in for it
      // so that whole results can be compared as plain strings.
      rows.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  // Finalizing and closing run on both paths. sqlite3_finalize on a statement that never got
  // prepared is a harmless no-op.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// The grid follows the table again: the data-aware controls are back on.
void ExpectGridFollowsTable(TfmViewDBF& w) {
  // While the export runs, the grid is cut off from the table. Only once it is attached again does
  // moving the table to row 5 move the grid's current index there too.
  w.openTable().moveToRow(5);
  EXPECT_EQ(Ui(w).DBGridEh1->currentIndex().row(), 5);
}

// The dialog starts from the open table's fields and from the fields used by its indexes, which
// this fixture gives as CUSTNO and NAME.
TEST_F(SaveToDat, StartsWithTheFieldsAndTheIndexedOnes) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  TfmViewDBF& w = OpenInWindow("cust_nsx.dbf");
  TfmSaveToDat d(w);
  EXPECT_EQ(d.windowTitle(), "DAT 파일로 저장");
  EXPECT_EQ(d.size(), QSize(423, 336));
  QStringList lines;
  // Each field in the list starts with "*" when an index uses it and with a blank when none does.
  // eIDX starts with the indexed field names, one per line and without the mark.
  for (int i = 0; i < d.ListBox1->count(); ++i) lines << d.ListBox1->item(i)->text();
  EXPECT_EQ(lines, QStringList({"*CUSTNO", "*NAME", " CITY", " JOINED", " PRICE", " ACTIVE",
                                " NOTE", " PHOTO"}));
  EXPECT_EQ(d.eIDX->toPlainText(), "CUSTNO\nNAME");
  EXPECT_FALSE(d.cbNO->isChecked());
  EXPECT_EQ(d.eNO->text(), "NO");
  // The progress bar stays hidden until an export runs, and its height is fixed at 5.
  EXPECT_TRUE(d.Gauge1->isHidden());
  EXPECT_EQ(d.Gauge1->height(), 5);

  // Nothing selected: nothing happens; then the name, marks removed, each time.
  d.ListBox1DblClick();
  // With no current row, the double click leaves eIDX as it was.
  EXPECT_EQ(d.eIDX->toPlainText(), "CUSTNO\nNAME");
  d.ListBox1->setCurrentRow(1);
  // Each double click appends the selected name again, even when it is already there.
  d.ListBox1DblClick();
  d.ListBox1DblClick();
  d.ListBox1->setCurrentRow(2);
  d.ListBox1DblClick();
  // Traced: "CUSTNO\nNAME" at the start, then NAME twice from row 1, then CITY from row 2 with its
  // leading blank removed.
  EXPECT_EQ(d.eIDX->toPlainText(), "CUSTNO\nNAME\nNAME\nNAME\nCITY");
}

TEST_F(SaveToDat, ExportsTheViewAndCloses) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  TfmViewDBF& w = OpenInWindow("cust_nsx.dbf");
  TfmSaveToDat d(w);
  d.cbNO->setChecked(true);
  d.eNO->setText("no");
  d.ListBox1->setCurrentRow(1);
  d.ListBox1DblClick();  // NAME twice: one index
  const QString out = Path("cust.dat");
  // The scripted Prompts answers the save-file question with this path.
  prompts_.fileAnswers = {out};
  d.suiButton1->click();

  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(prompts_.messages, QStringList({"완료"}));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(d.Gauge1->isHidden());
  EXPECT_EQ(Query(out, "SELECT count(*) FROM cust"),
            std::vector<std::string>{std::to_string(w.openTable().count())});
  // The checked NO option makes an index named NO ahead of the listed ones. Its name is "no"
  // uppercased. The repeated NAME produces a single index.
  EXPECT_EQ(Query(out, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY rowid"),
            (std::vector<std::string>{"NO", "CUSTNO", "NAME"}));
  // RecordID and NO come before the table's fields. JOINED, ACTIVE and PHOTO do not appear among
  // the exported columns.
  EXPECT_EQ(Query(out, "SELECT name FROM pragma_table_info('cust')"),
            (std::vector<std::string>{"RecordID", "NO", "CUSTNO", "NAME", "CITY", "PRICE",
                                      "NOTE"}));
  // The export walks every record, so the table ends on the last row.
  EXPECT_EQ(w.openTable().row(), w.openTable().count() - 1);  // ends on the last record
  ExpectGridFollowsTable(w);
}

TEST_F(SaveToDat, MessagesAndErrorsKeepTheDialogUsable) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  TfmViewDBF& w = OpenInWindow("cust_nsx.dbf");
  TfmSaveToDat d(w);

  // Cancelled save dialog: nothing at all.
  d.suiButton1Click();
  EXPECT_TRUE(prompts_.messages.isEmpty());

  // An existing file.
  QFile existing(Path("old.dat"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  prompts_.fileAnswers = {Path("old.dat")};
  d.suiButton1Click();
  // An existing file is refused before anything is written. The content check at the end shows
  // that it is left as it was.
  EXPECT_EQ(prompts_.messages.value(0), "이미 존재하는 파일명입니다.");

  // The NO name is a field.
  d.cbNO->setChecked(true);
  // "Name" still clashes with the NAME field, so the comparison ignores case. The message shows
  // the name uppercased, and no file is created.
  d.eNO->setText("Name");
  prompts_.fileAnswers = {Path("new.dat")};
  d.suiButton1Click();
  EXPECT_EQ(prompts_.messages.value(1), "[NAME] 필드는 이미 존재합니다.");
  EXPECT_FALSE(QFile::exists(Path("new.dat")));

  // An error: the standard error report, no file, grid and bar restored.
  d.cbNO->setChecked(false);
  // A folder that does not exist makes the export fail partway. This tests the clean-up path: one
  // error is reported, the bar is hidden again and the grid is re-attached.
  prompts_.fileAnswers = {Path("missing/new.dat")};
  d.suiButton1Click();
  EXPECT_EQ(prompts_.errors.size(), 1);
  EXPECT_TRUE(d.Gauge1->isHidden());
  ExpectGridFollowsTable(w);

  // None of the failed or cancelled runs accepts the dialog.
  EXPECT_NE(d.result(), QDialog::Accepted);
  QFile kept(Path("old.dat"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
}

TEST_F(SaveToDat, WithoutATableTheButtonSaysSo) {
  TfmViewDBF& w = NewWindow();
  ASSERT_FALSE(w.openTable().active());
  // With no table open, the main window's DAT button shows a message and does not build the
  // dialog.
  Ui(w).suiButton5->click();
  EXPECT_EQ(prompts_.messages, QStringList({"열린 테이블이 없습니다."}));
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

}  // namespace
}  // namespace ravolin::app::testing
