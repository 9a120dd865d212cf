// Program start: the application title, the main window (startUp reads
// the command line), the picture window, then the message loop, which shows
// the main window; its openStartupTable opens the command-line table.
#include <QApplication>

#include "app/main_window.h"
#include "app/main_window_viewers.h"
#include "viewers/picture_window.h"
#include "ui/prompts.h"
#include "ui/translations.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The application title. (Not the display name: Qt would append that to
  // every window's caption.)
  QApplication::setApplicationName(QStringLiteral("Ravolin"));
  // File dialogs and standard buttons in Korean, as the rest of the program.
  const auto koreanQt = ravolin::ui::InstallQtKoreanTranslations();
  ravolin::ui::UseKoreanLocale();

  ravolin::ui::QtPrompts prompts;
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();  // the program's own name
  ravolin::app::MainWindow mainWindow(prompts, arguments);

  // ---- The picture window is created here, hidden, before the main window
  // is shown: opening a table that holds records refreshes it. ----
  const auto pictureWindow = ravolin::app::CreatePictureWindow(mainWindow);

  mainWindow.show();
  return app.exec();
}
