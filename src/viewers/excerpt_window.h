// ExcerptWindow, the memo excerpt window: the first 1000 bytes of a memo field's
// text, opened by a double click on a memo cell of the grid. Nothing typed in
// it is stored.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ravolin::viewers {

// How much of a memo the excerpt shows, in bytes of the stored text (a
// character straddling the limit is left out whole).
inline constexpr size_t kMemoExcerptBytes = 1000;

// The excerpt of a memo's bytes, decoded from `codePage`, with CR LF, CR and
// LF line breaks as lines.
QString MemoExcerptText(const std::string& memoBytes, int codePage);

class ExcerptWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ExcerptWindow(QWidget* parent = nullptr);

  QWidget* toolbar;
  QPushButton* closeButton;
  QLabel* noticeLabel;
  QPlainTextEdit* textBox;

  void closeWindow() { close(); }
};

}  // namespace ravolin::viewers
