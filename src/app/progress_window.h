// The progress window of a long command: titled "진행 중", it says what is
// being done, shows a progress bar and offers "취소" (Escape works too).
// It is application-modal while shown, so the main window repaints but
// takes no input.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ravolin::app {

inline constexpr const char* kProgressTitle = "진행 중";
inline constexpr const char* kCancelCaption = "취소";

class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  ProgressWindow(const QString& what, QWidget* parent);

  // `done` of `total`; total 0 shows a busy bar (the amount is unknown).
  void setProgress(uint64_t done, uint64_t total);

  QLabel* label() const { return label_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  void cancelRequested();

 protected:
  // Escape and the close box ask for a cancel; the window closes only when
  // its owner is done with it.
  void reject() override;

 private:
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

}  // namespace ravolin::app
