// DatExportDialog over a real main window: the lists it starts with, the double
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

#include "app/record_grid.h"
#include "app/dat_export_dialog.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

using DatExportDialogTest = WindowTest;

// Opens the file read-only and returns the first column of each result row as text, with SQL NULL
// given as the string "NULL". A statement that fails to prepare records a test failure with
// SQLite's message and returns no rows.
std::vector<std::string> Query(const QString& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(file.toStdString().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      rows.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// The grid follows the table again: the data-aware controls are back on.
void ExpectGridFollowsTable(MainWindow& w) {
  // The grid's current row follows the table only while the data-aware controls are on, so this
  // fails if an export leaves them off.
  w.openTable().moveToRow(5);
  EXPECT_EQ(Ui(w).grid->currentIndex().row(), 5);
}

TEST_F(DatExportDialogTest, StartsWithTheFieldsAndTheIndexedOnes) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  DatExportDialog d(w);
  EXPECT_EQ(d.windowTitle(), "DAT 파일로 저장");
  EXPECT_EQ(d.size(), QSize(423, 336));
  QStringList lines;
  for (int i = 0; i < d.fieldList->count(); ++i) lines << d.fieldList->item(i)->text();
  EXPECT_EQ(lines, QStringList({"*CUSTNO", "*NAME", " CITY", " JOINED", " PRICE", " ACTIVE",
                                " NOTE", " PHOTO"}));
  EXPECT_EQ(d.indexFieldsEdit->toPlainText(), "CUSTNO\nNAME");
  EXPECT_FALSE(d.addNoFieldBox->isChecked());
  EXPECT_EQ(d.noFieldNameEdit->text(), "NO");
  EXPECT_TRUE(d.progressBar->isHidden());
  EXPECT_EQ(d.progressBar->height(), 5);

  // Nothing selected: nothing happens; then the name, marks removed, each time.
  d.addFieldToIndexList();
  EXPECT_EQ(d.indexFieldsEdit->toPlainText(), "CUSTNO\nNAME");
  // Row 1 reads "*NAME" and row 2 " CITY". Each add strips the leading mark and appends the name,
  // even when it is already listed.
  d.fieldList->setCurrentRow(1);
  d.addFieldToIndexList();
  d.addFieldToIndexList();
  d.fieldList->setCurrentRow(2);
  d.addFieldToIndexList();
  EXPECT_EQ(d.indexFieldsEdit->toPlainText(), "CUSTNO\nNAME\nNAME\nNAME\nCITY");
}

TEST_F(DatExportDialogTest, ExportsTheViewAndCloses) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  DatExportDialog d(w);
  d.addNoFieldBox->setChecked(true);
  d.noFieldNameEdit->setText("no");
  // The index list becomes CUSTNO, NAME, NAME. The expected indexes below are NO, CUSTNO, NAME, so
  // the repeated NAME yields a single index.
  d.fieldList->setCurrentRow(1);
  d.addFieldToIndexList();  // NAME twice: one index
  const QString out = Path("cust.dat");
  // Each save dialog takes its answer from this queue in order. With the queue empty, the dialog
  // counts as cancelled.
  prompts_.fileAnswers = {out};
  d.saveButton->click();

  ASSERT_TRUE(prompts_.errors.isEmpty()) << prompts_.errors.join("|").toStdString();
  EXPECT_EQ(prompts_.messages, QStringList({"완료"}));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_TRUE(d.progressBar->isHidden());
  EXPECT_EQ(Query(out, "SELECT count(*) FROM cust"),
            std::vector<std::string>{std::to_string(w.openTable().count())});
  EXPECT_EQ(Query(out, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY rowid"),
            (std::vector<std::string>{"NO", "CUSTNO", "NAME"}));
  // "no" is stored as NO, right after RecordID. JOINED, ACTIVE and PHOTO do not appear among the
  // exported columns.
  EXPECT_EQ(Query(out, "SELECT name FROM pragma_table_info('cust')"),
            (std::vector<std::string>{"RecordID", "NO", "CUSTNO", "NAME", "CITY", "PRICE",
                                      "NOTE"}));
  // The export walks the view and leaves the table on its last record.
  EXPECT_EQ(w.openTable().row(), w.openTable().count() - 1);  // ends on the last record
  ExpectGridFollowsTable(w);
}

TEST_F(DatExportDialogTest, MessagesAndErrorsKeepTheDialogUsable) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  MainWindow& w = OpenInWindow("cust_nsx.dbf");
  DatExportDialog d(w);

  // Cancelled save dialog: nothing at all.
  d.exportToDat();
  EXPECT_TRUE(prompts_.messages.isEmpty());

  // An existing file.
  QFile existing(Path("old.dat"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  prompts_.fileAnswers = {Path("old.dat")};
  d.exportToDat();
  EXPECT_EQ(prompts_.messages.value(0), "이미 존재하는 파일명입니다.");

  // The NO name is a field.
  d.addNoFieldBox->setChecked(true);
  d.noFieldNameEdit->setText("Name");
  prompts_.fileAnswers = {Path("new.dat")};
  d.exportToDat();
  EXPECT_EQ(prompts_.messages.value(1), "[NAME] 필드는 이미 존재합니다.");
  EXPECT_FALSE(QFile::exists(Path("new.dat")));

  // An error: the standard error report, no file, grid and bar restored.
  d.addNoFieldBox->setChecked(false);
  // The folder "missing" does not exist, so writing fails and the error goes through the standard
  // report instead of a message.
  prompts_.fileAnswers = {Path("missing/new.dat")};
  d.exportToDat();
  EXPECT_EQ(prompts_.errors.size(), 1);
  EXPECT_TRUE(d.progressBar->isHidden());
  ExpectGridFollowsTable(w);

  // None of the failed runs accepted the dialog, and the refused existing file still holds its old
  // bytes.
  EXPECT_NE(d.result(), QDialog::Accepted);
  QFile kept(Path("old.dat"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "old");
}

TEST_F(DatExportDialogTest, WithoutATableTheButtonSaysSo) {
  MainWindow& w = NewWindow();
  // The window has no open table, so the button answers with a message, not an error report.
  ASSERT_FALSE(w.openTable().active());
  Ui(w).saveAsDatButton->click();
  EXPECT_EQ(prompts_.messages, QStringList({"열린 테이블이 없습니다."}));
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

}  // namespace
}  // namespace ravolin::app::testing
