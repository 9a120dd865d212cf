// Start-up: the command-line rules, the message panel and its countdown,
// the window number, and the clean-up when the window closes.
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/command_line.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

// Each case gives the arguments, the text the parse should show, whether the parse should refuse
// them and which table should open.
struct CommandLineCase {
  const char* why;
  QStringList arguments;
  QString expectedText;     // "%D" stands for the test folder
  bool expectRejected;
  QString expectedFile;     // "" when no table is to be opened
};

TEST(CommandLine, JoinsTrimsAndChecksTheFile) {
  QTemporaryDir dir;
  const QString d = dir.path();
  QDir().mkpath(d + "/My Data");
  // The files are created empty, because only their names and existence matter to the parse. The
  // mixed-case ".DbF" checks that the extension is matched without regard to case.
  for (const char* f : {"/My Data/sales.DbF", "/list.txt", "/plain.dbf"}) {
    QFile file(d + f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The traced first split case shows that arguments are joined with one blank: "…/My" and
  // "Data/sales.DbF" become "…/My Data/sales.DbF". A refused case keeps its text but names no
  // file.
  const CommandLineCase cases[] = {
      {"empty command line", {}, "", false, ""},
      {"only blanks and an empty pair of quotes", {"", "  "}, "", false, ""},
      {"unquoted path with a blank: two arguments", {d + "/My", "Data/sales.DbF"},
       d + "/My Data/sales.DbF", false, d + "/My Data/sales.DbF"},
      {"the quoted form names the same file", {d + "/My Data/sales.DbF"},
       d + "/My Data/sales.DbF", false, d + "/My Data/sales.DbF"},
      {"not a .dbf file", {d + "/list.txt"}, d + "/list.txt", true, ""},
      {"a .dbf that does not exist", {d + "/none.dbf"}, d + "/none.dbf", true, ""},
      {"a folder is no table", {d + "/My Data"}, d + "/My Data", true, ""},
      {"a bare file name is taken from the current folder", {"plain.dbf"}, "plain.dbf", false,
       d + "/plain.dbf"},
      {"leading and trailing blanks and tabs go", {"\t" + d + "/plain.dbf "}, d + "/plain.dbf",
       false, d + "/plain.dbf"},
  };
  for (const CommandLineCase& c : cases) {
    // The second argument is the folder that a bare file name is resolved against.
    const StartupCommandLine r = ParseCommandLine(c.arguments, d);
    EXPECT_EQ(r.text, c.expectedText) << c.why;
    EXPECT_EQ(r.rejected, c.expectRejected) << c.why;
    EXPECT_EQ(r.startupFile, c.expectedFile) << c.why;
  }
  // startupDir is the folder that holds the accepted file.
  EXPECT_EQ(ParseCommandLine({d + "/My Data/sales.DbF"}, d).startupDir, d + "/My Data");
}

using Startup = WindowTest;

TEST_F(Startup, RejectedCommandLineShowsTheMessageAndOpensNothing) {
  // A refused argument still shows in the path label. The panel shows the not-a-dbf message with
  // its countdown running, and opening the startup table afterwards does nothing.
  MainWindow& w = NewWindow({Path("list.txt")});
  EXPECT_TRUE(w.startupFile().isEmpty());
  EXPECT_EQ(Ui(w).pathLabel->text(), Path("list.txt"));
  EXPECT_FALSE(Ui(w).messagePanel->isHidden());
  EXPECT_EQ(Ui(w).messageLabel->text(), QString::fromUtf8(kNotADbfMessage));
  EXPECT_TRUE(Ui(w).messageTimer->isActive());
  w.openStartupTable();
  EXPECT_FALSE(w.openTable().active());
  EXPECT_EQ(w.windowTitle(), "Ravolin 11.11");
}

TEST_F(Startup, EmptyCommandLineStartsQuietly) {
  MainWindow& w = NewWindow();
  EXPECT_TRUE(Ui(w).pathLabel->text().isEmpty());
  EXPECT_TRUE(Ui(w).messagePanel->isHidden());
  EXPECT_FALSE(Ui(w).messageTimer->isActive());
  EXPECT_FALSE(w.hasMemoFile());
  EXPECT_FALSE(w.openExclusive());
  EXPECT_TRUE(w.tagNames().isEmpty());
  // A window gets a non-zero number even when no table is opened.
  EXPECT_NE(w.windowNumber(), 0);
}

TEST_F(Startup, CommandLineTableOpensWhenTheWindowIsShown) {
  CopyFixtures(dir_.path(), {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"});
  // The table is only recorded at construction. It is opened by show, after which the title
  // becomes "file - Ravolin".
  MainWindow& w = NewWindow({Path("cust_nsx.dbf")});
  EXPECT_EQ(w.startupFile(), Path("cust_nsx.dbf"));
  EXPECT_FALSE(w.openTable().active());
  w.show();
  EXPECT_TRUE(w.openTable().active());
  EXPECT_EQ(w.windowTitle(), "cust_nsx.dbf - Ravolin");
}

TEST_F(Startup, SecondMessageDoesNotRestartTheCountdown) {
  MainWindow& w = NewWindow();
  w.showPanelMessage("첫째");
  // Each panel message starts a 5000 ms countdown.
  EXPECT_EQ(Ui(w).messageTimer->interval(), 5000);
  // Let the countdown visibly run before the second message: waited on the
  // timer's own clock, however slow the machine is.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Ui(w).messageTimer->remainingTime() <= 4750; }, 4000));
  // The second message replaces the text but keeps this countdown. For example, with 4700 ms left,
  // a restart would show about 5000, which the check below rejects.
  const int left = Ui(w).messageTimer->remainingTime();
  w.showPanelMessage("둘째\r다음 줄");
  EXPECT_EQ(Ui(w).messageLabel->text(), "둘째\n다음 줄");  // a CR starts a new line
  EXPECT_LE(Ui(w).messageTimer->remainingTime(), left);    // still the first countdown

  // openTableFile hides the panel but leaves the countdown running.
  w.openTableFile(Path("missing.dbf"));
  EXPECT_FALSE(Ui(w).messagePanel->isHidden());  // the failure message shows again
  Ui(w).messagePanel->hide();
  w.openTableFile(Path("missing.dbf"));
  EXPECT_TRUE(Ui(w).messageTimer->isActive());

  // This is the timer's timeout handler, called directly: it hides the panel and stops the timer.
  w.messageTimedOut();
  EXPECT_TRUE(Ui(w).messagePanel->isHidden());
  EXPECT_FALSE(Ui(w).messageTimer->isActive());

  w.showPanelMessage("셋째");
  EXPECT_TRUE(Ui(w).messageTimer->isActive());
  Ui(w).closeMessageButton->click();  // the panel's close button
  EXPECT_TRUE(Ui(w).messagePanel->isHidden());
  EXPECT_FALSE(Ui(w).messageTimer->isActive());
}

TEST_F(Startup, CloseRemovesTheTemporaryIndexFilesAndSurvivesTheirAbsence) {
  MainWindow& w = NewWindow();
  // The temporary index files are named "i" plus the window number, with .ntx and .idx, in the
  // test folder. For example, window 3 uses i3.ntx and i3.idx.
  const QString base = Path("i") + QString::number(w.windowNumber());
  for (const char* ext : {".ntx", ".idx"}) {
    QFile f(base + ext);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Closing the window deletes both files.
  Ui(w).closeButton->click();
  EXPECT_FALSE(QFile::exists(base + ".ntx"));
  EXPECT_FALSE(QFile::exists(base + ".idx"));
  // Closing again with nothing to delete is quiet.
  MainWindow& w2 = NewWindow();
  // w2 has no such files on disk, so this close must find nothing to delete and still report no
  // error.
  w2.close();
  EXPECT_TRUE(prompts_.errors.isEmpty());
}

TEST_F(Startup, TwoWindowsGetDifferentNumbersAndTheLogoOpensTheHomepage) {
  // These windows are built directly on the stack, not through NewWindow. Each one still draws its
  // own positive number.
  MainWindow first(prompts_, {});
  MainWindow second(prompts_, {});
  EXPECT_NE(first.windowNumber(), second.windowNumber());
  EXPECT_GT(first.windowNumber(), 0);
  // The homepage is opened through Prompts, which records the address instead of starting a
  // browser.
  first.openHomepage();
  ASSERT_EQ(prompts_.opened.size(), 1);
  EXPECT_TRUE(prompts_.opened[0].startsWith("https://"));
}

}  // namespace
}  // namespace ravolin::app::testing
