// Opens a table in the main window on a real (virtual) X display and saves
// a PNG of the window: app_screenshot TABLE OUT.png
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "ui/prompts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_screenshot TABLE OUT.png\n");
    return 2;
  }
  ravolin::ui::ScriptedPrompts prompts;
  ravolin::app::TfmViewDBF window(prompts, {QString::fromLocal8Bit(argv[1])});
  window.show();
  window.ShowPanelMessage(QStringLiteral("화면 확인용 메시지입니다."));
  const QString out = QString::fromLocal8Bit(argv[2]);
  int rc = 1;
  QTimer::singleShot(1500, [&] {
    // Checked before quit(), which closes the window (and the table).
    if (!window.ApolloTable1.active())
      std::fprintf(stderr, "the table did not open: %s\n", qPrintable(window.laMSG->text()));
    else
      rc = window.grab().save(out, "PNG") ? 0 : 1;
    app.quit();
  });
  app.exec();
  return rc;
}
