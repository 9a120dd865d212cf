/*
 * Builds the application-modal progress dialog and maps counts onto a bar of 1000 steps. When the
 * total is unknown, the bar switches to a busy bar. The cancel button, Escape and the close box
 * each only emit cancelRequested.
 */
#include "app/progress_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravolin::app {

ProgressWindow::ProgressWindow(const QString& what, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ProgressWindow"));
  setWindowTitle(QString::fromUtf8(kProgressTitle));
  setWindowModality(Qt::ApplicationModal);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* column = new QVBoxLayout(this);
  label_ = new QLabel(what, this);
  column->addWidget(label_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 1000);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(320);
  column->addWidget(bar_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  cancel_ = new QPushButton(QString::fromUtf8(kCancelCaption), this);
  cancel_->setDefault(true);
  row->addWidget(cancel_);
  column->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::cancelRequested);
  setFixedSize(sizeHint());
}

void ProgressWindow::setProgress(uint64_t done, uint64_t total) {
  if (total == 0) {
    // A range of 0 to 0 makes QProgressBar show its busy animation; checking the maximum first
    // keeps repeated calls from resetting the range each time.
    if (bar_->maximum() != 0) bar_->setRange(0, 0);  // busy
    return;
  }
  if (bar_->maximum() != 1000) bar_->setRange(0, 1000);
  // Scaled to thousandths: 3 of 7 done gives 3000 / 7 = 428, and min keeps a count past the total
  // at 1000.
  bar_->setValue(int(std::min<uint64_t>(1000, done * 1000 / total)));
}

void ProgressWindow::reject() { emit cancelRequested(); }

}  // namespace ravolin::app
