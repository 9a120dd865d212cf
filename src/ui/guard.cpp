/*
 * Runs a body and turns any exception into one error box and a false result.
 */
#include "ui/guard.h"

#include <QString>
#include <exception>

#include "ui/error_text.h"
#include "ui/prompts.h"

namespace ravolin::ui {

bool RunGuarded(QWidget* parent, Prompts& prompts, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    prompts.showError(parent, UserErrorText(e));
  } catch (...) {
    // A throw not derived from std::exception has no text, so a fixed line is shown.
    prompts.showError(parent, QStringLiteral("알 수 없는 오류"));
  }
  return false;
}

}  // namespace ravolin::ui
