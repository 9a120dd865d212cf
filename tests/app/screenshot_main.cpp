// Opens a table in the main window on a real (virtual) X display and saves
// a PNG of the window: app_screenshot TABLE OUT.png [FIELD]
// With FIELD, sorts by that field and saves the whole screen while the sort
// runs (the main window behind the progress window), then cancels it.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include <QGuiApplication>
#include <QScreen>

#include "app/long_task.h"
#include "app/main_window.h"
#include "app/progress_window.h"
#include "ui/prompts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: app_screenshot TABLE OUT.png [FIELD]\n");
    return 2;
  }
  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::MainWindow window(prompts, {QString::fromLocal8Bit(argv[1])});
  window.show();
  window.showPanelMessage(QStringLiteral("화면 확인용 메시지입니다."));
  const QString out = QString::fromLocal8Bit(argv[2]);
  int rc = 1;
  if (argc == 4) {
    QTimer::singleShot(1000, [&] {
      window.selectFieldColumn(QString::fromLocal8Bit(argv[3]));
      QTimer::singleShot(600, [&] {
        if (auto* progress = window.longTasks().progressWindow()) {
          rc = QGuiApplication::primaryScreen()->grabWindow(0).save(out, "PNG") ? 0 : 1;
          progress->cancelButton()->click();
        } else {
          std::fprintf(stderr, "no progress window after 0.6 s of sorting\n");
        }
      });
      window.guarded([&] { window.sortByCurrentColumn(); });
      app.quit();
    });
    app.exec();
    return rc;
  }
  QTimer::singleShot(1500, [&] {
    // Checked before quit(), which closes the window (and the table).
    if (!window.openTable().active())
      std::fprintf(stderr, "the table did not open: %s\n",
                   qPrintable(window.findChild<QLabel*>(QStringLiteral("messageLabel"))->text()));
    else
      rc = window.grab().save(out, "PNG") ? 0 : 1;
    app.quit();
  });
  app.exec();
  return rc;
}
