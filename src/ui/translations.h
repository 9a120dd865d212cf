// Qt's own Korean translations (file dialogs, message box buttons, the
// context menus of text boxes), from the translations folder of the Qt
// installation (Debian: qt6-translations-l10n).
#pragma once

#include <QTranslator>
#include <memory>

namespace ravolin::ui {

// Loads qtbase_ko and installs it in the running application. Returns the
// translator (the application uses it as long as it lives), or null when the
// file is not installed: the dialogs then stay in English.
std::unique_ptr<QTranslator> InstallQtKoreanTranslations();

}  // namespace ravolin::ui
