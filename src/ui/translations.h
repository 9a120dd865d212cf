// Korean where Qt speaks for the program: Qt's own Korean translations
// (file dialogs, message box buttons, the context menus of text boxes), from
// the translations folder of the Qt installation (Debian:
// qt6-translations-l10n), and the Korean locale for what Qt writes by locale.
#pragma once

#include <QTranslator>
#include <memory>

namespace ravolin::ui {

// Loads qtbase_ko and installs it in the running application. Returns the
// translator (the application uses it as long as it lives), or null when the
// file is not installed: the dialogs then stay in English.
std::unique_ptr<QTranslator> InstallQtKoreanTranslations();

// Makes Korean (South Korea) the default locale, so that what Qt writes by
// locale is Korean whatever the system's language: the type names, sizes
// and dates of the file dialogs' lists (see file_dialogs.h).
void UseKoreanLocale();

}  // namespace ravolin::ui
