/*
 * Installs Qt's own Korean qtbase translation from the Qt installation's translations folder, and
 * makes Korean (South Korea) the default locale.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ravolin::ui {

std::unique_ptr<QTranslator> InstallQtKoreanTranslations() {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  // The application holds only the raw pointer, so the caller must keep the returned translator
  // alive while the translation is in use.
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

void UseKoreanLocale() { QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea)); }

}  // namespace ravolin::ui
