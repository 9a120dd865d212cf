/*
 * Checks that the open and save dialogs built by MakeOpenFileDialog and MakeSaveFileDialog, under
 * the Korean locale and Qt's Korean translations, are at least a set size, lie wholly on the
 * screen, and show each detail column uncut. The fixture builds a known folder in SetUp: one
 * subfolder and three files of set sizes, all given one modification time. TearDown restores the C
 * locale.
 */
#include "ui/file_dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <functional>

#include "ui/translations.h"

namespace ravolin::ui {
namespace {

// A folder as the dialogs meet it, every entry last changed 2024-03-05 14:07.
class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    UseKoreanLocale();
    // Keeping the returned translator in the member keeps the translations installed for the whole
    // test.
    translator = InstallQtKoreanTranslations();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("보관함")));
    for (const auto& [name, size] : files) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // The files hold size bytes each. 3594/1024 shows as 3.51 KiB, 155852/1024 as 152.20 KiB,
      // and one byte shows in bytes. Each QFile closes at the end of its iteration, before the
      // times are set.
      f.write(QByteArray(size, 'x'));
    }
    // Folders too, which QFile cannot open to set their time.
    namespace fs = std::filesystem;
    // The times are set after all writes, since writing changes them. The QDateTime's seconds
    // since the epoch are turned into the filesystem clock through the system clock.
    const auto when = fs::file_time_type::clock::from_sys(
        std::chrono::system_clock::from_time_t(changed.toSecsSinceEpoch()));
    for (const QString& name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
      fs::last_write_time(fs::path(dir.filePath(name).toStdU16String()), when);
  }
  // Resets the default locale so later tests do not inherit the Korean one.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  QTemporaryDir dir;
  std::unique_ptr<QTranslator> translator;
  const QDateTime changed{QDate(2024, 3, 5), QTime(14, 7)};
  const std::vector<std::pair<QString, int>> files = {
      {QStringLiteral("sample.dbf"), 3594},
      {QStringLiteral("2024년 거래처 주소록 (최종 정리본).xlsx"), 155852},
      {QStringLiteral("사진.jpg"), 1},
  };
};

TEST_F(FileDialogsTest, OpenAndSaveDialogsShowWholeKoreanDetailsWithinTheScreen) {
  using Maker = std::function<std::unique_ptr<QFileDialog>()>;
  const std::pair<const char*, Maker> dialogs[] = {
      {"open",
       [] {
         return MakeOpenFileDialog(nullptr, QStringLiteral("열기"), QStringLiteral("all (*)"),
                                   QString());
       }},
      {"save",
       [] {
         return MakeSaveFileDialog(nullptr, QStringLiteral("엑셀파일로 저장"),
                                   QStringLiteral("all (*)"), QStringLiteral("xls"),
                                   QStringLiteral("주소록.xls"));
       }},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const auto& [why, make] : dialogs) {
    SCOPED_TRACE(why);
    const auto dialog = make();
    dialog->setDirectory(dir.path());
    dialog->show();
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->model()->rowCount(list->rootIndex()) == 4; }, 5000));
    QTest::qWait(50);  // the rows' details arrive after the names

    // Large enough for its list, and wholly on the screen.
    EXPECT_TRUE(screen.contains(dialog->frameGeometry()))
        << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
    // The required size is 900x500 or 80 percent of the screen, whichever is smaller. On a
    // 1024-wide screen, for example, the width must be at least 819.
    EXPECT_GE(dialog->width(), std::min(900, screen.width() * 8 / 10));
    EXPECT_GE(dialog->height(), std::min(500, screen.height() * 8 / 10));

    // Sizes, types and dates are shown whole on any screen; names too from
    // 1024 pixels across (the tests' screen, see CMakeLists.txt).
    const QHeaderView* header = list->header();
    const QFontMetrics metrics(list->font());
    // Column 0, the name, is checked only on screens at least 1024 pixels wide. Narrower screens
    // check only from the size column on.
    const int firstWhole = screen.width() >= 1024 ? 0 : 1;
    QStringList rows;
    for (int row = 0; row < 4; ++row) {
      QStringList cells;
      for (int column = 0; column < 4; ++column) {
        const QString text = list->model()->index(row, column, list->rootIndex()).data().toString();
        if (column >= firstWhole) {
          // Each checked cell needs its text width plus a 10-pixel margin.
          EXPECT_LE(metrics.horizontalAdvance(text) + 10, header->sectionSize(column))
              << "cut: " << text.toStdString();
        }
        cells << text;
      }
      rows << cells.join(QStringLiteral(" | "));
    }
    rows.sort();
    const QStringList expected = {
        QStringLiteral("2024년 거래처 주소록 (최종 정리본).xlsx | 152.20 KiB | %1 | 2024-03-05 오후 2:07"),
        QStringLiteral("sample.dbf | 3.51 KiB | %1 | 2024-03-05 오후 2:07"),
        QStringLiteral("보관함 |  | 폴더 | 2024-03-05 오후 2:07"),
        QStringLiteral("사진.jpg | 1 바이트 | %1 | 2024-03-05 오후 2:07"),
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
      // Type names of files come from the system's type database; only
      // their place is checked here.
      QStringList parts = expected[i].split(QStringLiteral("%1"));
      // Each expected row is split at %1 and each part regex-escaped. The parts are then rejoined
      // with ".+" and anchored, so the type column may hold any non-empty text.
      for (QString& part : parts) part = QRegularExpression::escape(part);
      const QRegularExpression pattern(
          QStringLiteral("^%1$").arg(parts.join(QStringLiteral(".+"))));
      EXPECT_TRUE(pattern.match(rows[i]).hasMatch()) << rows[i].toStdString();
    }
    dialog->close();
  }
}

}  // namespace
}  // namespace ravolin::ui
