// SearchHelpWindow: the search help window, modeless and always on top; each "?"
// click opens another one, and a closed one frees itself.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QToolButton;

namespace ravolin::app {

// The help text on writing filter expressions (UTF-8, lines ended by LF).
extern const char* const kSearchHelpText;

class SearchHelpWindow : public QDialog {
  Q_OBJECT
 public:
  explicit SearchHelpWindow(QWidget* owner);

  QToolButton* closeButton = nullptr;  // 닫기
  QPlainTextEdit* textBox = nullptr;

  void closeWindow();
};

}  // namespace ravolin::app
