// Pictures for a person to look at, on a real (virtual) X display:
//   app_window_screenshots TABLE OUTDIR
// grid_after_wheel.png   the grid after five wheel notches: the current
//                        record (triangle) moved with the rows
// replace_question.png   the question before a save replaces a file
// file_dialog_ko.png     the save dialog with Qt's Korean translations
// memo_box.png           the window with the memo box on the fifth row's
//                        NOTE, and
// search_help.png        the search help: the screen font's lines apart
// Run: xvfb-run -a -s "-screen 0 1280x1024x24" app_window_screenshots t.dbf out/
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>
#include <functional>

#include "app/record_grid.h"
#include "app/search_help_window.h"
#include "app/main_window.h"
#include "ui/prompts.h"
#include "ui/translations.h"

namespace {

// Grabs the modal window `prompt` opens, then closes it.
void GrabModal(const QString& file, const std::function<void()>& prompt) {
  QTimer::singleShot(1000, [file] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->grab().save(file, "PNG");
      modal->close();
    }
  });
  prompt();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_window_screenshots TABLE OUTDIR\n");
    return 2;
  }
  const auto korean = ravolin::ui::InstallQtKoreanTranslations();
  ravolin::ui::UseKoreanLocale();
  const QDir out(QString::fromLocal8Bit(argv[2]));
  ravolin::ui::ScriptedPrompts scripted;
  ravolin::app::MainWindow window(scripted, {QString::fromLocal8Bit(argv[1])});
  window.show();
  int rc = 0;
  QTimer::singleShot(1000, [&] {
    if (!window.openTable().active()) {
      std::fprintf(stderr, "the table did not open: %s\n",
                   qPrintable(window.findChild<QLabel*>(QStringLiteral("messageLabel"))->text()));
      rc = 1;
      app.quit();
      return;
    }
    QWidget* vp = window.findChild<ravolin::app::RecordGrid*>(QStringLiteral("grid"))->viewport();
    const QPointF at(vp->width() / 2, vp->height() / 2);
    for (int i = 0; i < 5; ++i) {
      QWheelEvent wheel(at, vp->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(vp, &wheel);
    }
    QApplication::processEvents();
    if (!window.grab().save(out.filePath("grid_after_wheel.png"), "PNG")) rc = 1;

    ravolin::ui::QtPrompts real;
    GrabModal(out.filePath("replace_question.png"), [&] {
      real.askYesNo(&window, ravolin::ui::ReplaceQuestion(QStringLiteral("/tmp/주소록.xls")));
    });
    GrabModal(out.filePath("file_dialog_ko.png"), [&] {
      real.chooseSaveFile(&window, QStringLiteral("엑셀파일로 저장"),
                          QStringLiteral("엑셀 (*.xls);;엑셀 통합 문서 (*.xlsx)"),
                          QStringLiteral("xls"), QString(), nullptr);
    });
    auto* grid = window.findChild<ravolin::app::RecordGrid*>(QStringLiteral("grid"));
    const int note = window.openTable().fieldIndex("NOTE");
    grid->setCurrentIndex(grid->model()->index(4, note));
    window.gridCellClicked(note);
    window.showSearchHelp();
    QTimer::singleShot(800, [&] {
      auto* help = window.findChild<ravolin::app::SearchHelpWindow*>();
      if (!window.grab().save(out.filePath("memo_box.png"), "PNG") || help == nullptr ||
          !help->grab().save(out.filePath("search_help.png"), "PNG"))
        rc = 1;
      app.quit();
    });
  });
  app.exec();
  return rc;
}
