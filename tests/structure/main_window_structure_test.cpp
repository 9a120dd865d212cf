// "DBF 구조" on the real main window: the button opens a fresh modal
// structure window listing the open table, with "*" before the fields that
// carry an index tag, and leaves the main window's table as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <random>

#include "app/main_window.h"
#include "ui/prompts.h"
#include "structure/structure_window.h"

namespace fs = std::filesystem;

namespace {

TEST(MainWindowStructure, StructureButtonListsTheOpenTable) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("ravolin-main-structure-" + std::to_string(rd()));
  fs::create_directories(dir);
  for (const char* name : {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"})
    fs::copy_file(fs::path(RAVOLIN_FIXTURES) / name, dir / name);

  ravolin::ui::ScriptedPrompts prompts;
  QStringList seen;
  {
    ravolin::app::MainWindow window(prompts, {});
    window.openTableFile(QString::fromStdString((dir / "cust_nsx.dbf").string()));
    ASSERT_TRUE(window.openTable().active());
    const uint32_t recno = window.openTable().recNo();
    // "DBF 구조", found as a user-level test finds it: by its object name.
    auto* structureButton = window.findChild<QToolButton*>(QStringLiteral("structureButton"));
    ASSERT_NE(structureButton, nullptr);

    auto inspect = [&seen] {
      QTimer::singleShot(0, [&seen] {
        auto* form = qobject_cast<StructureWindow*>(QApplication::activeModalWidget());
        if (!form) {
          seen << "no structure window";
          return;
        }
        seen << form->fieldCountLabel->text() + "|" + QString::fromStdString(form->textBytes());
        form->close();
      });
    };
    inspect();
    structureButton->click();
    inspect();
    structureButton->click();
    EXPECT_TRUE(window.openTable().active());
    EXPECT_EQ(window.openTable().recNo(), recno);
    EXPECT_TRUE(window.findChildren<StructureWindow*>().isEmpty());
  }
  const QString listed = QString::fromUtf8(
      "필드갯수:8|"
      "*CUSTNO,       N,6,0\r\n"
      "*NAME,         C,30,0\r\n"
      " CITY,         C,12,0\r\n"
      " JOINED,       D,8,0\r\n"
      " PRICE,        N,10,2\r\n"
      " ACTIVE,       L,1,0\r\n"
      " NOTE,         M,10,0\r\n"
      " PHOTO,        P,10,0\r\n");
  EXPECT_EQ(seen, (QStringList{listed, listed}));
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// "DBF 생성" in the structure window announces the new table in the main
// window's message panel, with its path.
TEST(MainWindowStructure, CreatedTableIsAnnouncedInTheMessagePanel) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("ravolin-created-" + std::to_string(rd()));
  fs::create_directories(dir);
  const QString created = QString::fromStdString((dir / "new.dbf").string());

  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::MainWindow window(prompts, {});
  auto* panelText = window.findChild<QLabel*>(QStringLiteral("messageLabel"));
  auto* panel = window.findChild<QWidget*>(QStringLiteral("messagePanel"));
  ASSERT_TRUE(panelText && panel);
  QTimer::singleShot(0, [&prompts, &created] {
    auto* form = qobject_cast<StructureWindow*>(QApplication::activeModalWidget());
    if (!form) return;
    form->setTextBytes("NAME,C,20,0\r\n");
    prompts.fileAnswers = {created};
    form->createTable();
    form->close();
  });
  window.findChild<QToolButton*>(QStringLiteral("structureButton"))->click();

  EXPECT_TRUE(fs::exists(dir / "new.dbf"));
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
  EXPECT_FALSE(panel->isHidden());
  // A path too long for the panel is cut in the middle; the tool tip has it whole.
  const QString shown = panelText->toolTip().isEmpty() ? panelText->text() : panelText->toolTip();
  EXPECT_EQ(shown, "DBF 파일을 만들었습니다.\n" + created);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// "구조변경": the structure text shown, changed by the user, applied to the
// main window's own table after the findings were shown and confirmed; the
// window shows the table again with its records in the new fields, and a
// "No" changes nothing.
TEST(MainWindowStructure, RestructureAppliesTheTextToTheOpenTableAfterTheQuestion) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("ravolin-restructure-" + std::to_string(rd()));
  fs::create_directories(dir);
  for (const char* name : {"cust_cdx.dbf", "cust_cdx.fpt", "cust_cdx.cdx"})
    fs::copy_file(fs::path(RAVOLIN_FIXTURES) / name, dir / name);

  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::MainWindow window(prompts, {});
  window.openTableFile(QString::fromStdString((dir / "cust_cdx.dbf").string()));
  ASSERT_TRUE(window.openTable().active());
  const std::string newStructure =
      "CUSTNO,N,6,0\r\nNAME,C,40,0\r\nCITY,C,3,0\r\nJOINED,D,8,0\r\nPRICE,N,10,2\r\nNOTE,M,10,0\r\n";
  auto restructure = [&](bool answer) {
    QTimer::singleShot(0, [&prompts, &newStructure, answer] {
      auto* form = qobject_cast<StructureWindow*>(QApplication::activeModalWidget());
      if (!form) return;
      form->setTextBytes(newStructure);
      prompts.yesNoAnswers = {answer};
      form->findChild<QPushButton*>(QStringLiteral("restructureButton"))->click();
      form->close();
    });
    window.findChild<QToolButton*>(QStringLiteral("structureButton"))->click();
  };

  restructure(false);
  ASSERT_EQ(prompts.questions.size(), 1);
  // The question names the changes and the values CITY(3) cannot hold.
  EXPECT_TRUE(prompts.questions[0].contains("ACTIVE")) << prompts.questions[0].toStdString();
  EXPECT_TRUE(prompts.questions[0].contains("CITY")) << prompts.questions[0].toStdString();
  EXPECT_EQ(window.openTable().fieldWidth("NAME"), 30);

  restructure(true);
  EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("; ").toStdString();
  xbase::Table& t = window.openTable();
  ASSERT_TRUE(t.active());
  EXPECT_EQ(t.fieldWidth("NAME"), 40);
  EXPECT_EQ(t.fieldIndex("ACTIVE"), -1);
  EXPECT_EQ(t.recordCount(), 2000u);
  EXPECT_TRUE(fs::exists(dir / "cust_cdx.bak"));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
