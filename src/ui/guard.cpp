#include "ui/guard.h"

#include <QString>
#include <exception>

#include "ui/prompts.h"

namespace ravolin::ui {

bool RunGuarded(QWidget* parent, Prompts& prompts, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    // Engine messages are UTF-8 (file paths, ASCII texts).
    prompts.showError(parent, QString::fromUtf8(e.what()));
  } catch (...) {
    prompts.showError(parent, QStringLiteral("알 수 없는 오류"));
  }
  return false;
}

}  // namespace ravolin::ui
