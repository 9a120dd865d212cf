/*
 * Runs a task's work on a std::thread while the window's thread sits in a QEventLoop that a 15 ms
 * timer polls. InputHold filters input application-wide for the length of the run, the
 * ProgressWindow appears once showAfterMs has passed, and a cancel from Escape or the window's
 * button quits the loop at once. A worker still running then is kept in leftovers_ and joined by
 * reapFinished at the next run or by finishLeftovers.
 */
#include "app/long_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <atomic>

#include "app/progress_window.h"
#include "engine/base/error.h"

namespace ravolin::app {

struct LongTaskRunner::Task {
  xbase::TaskProgress progress;
  std::exception_ptr error;          // written before `finished` is set
  // Stored with release after error is written, so the acquire loads on the window's thread also
  // see the error.
  std::atomic<bool> finished{false};
};

namespace {

// Swallows the user's input to every window but the progress window while a
// task runs, and turns Escape into a cancel before that window is shown.
class InputHold : public QObject {
 public:
  // progress is a reference to the runner's pointer, so the filter sees the progress window once
  // it is created later in the run.
  InputHold(std::function<void()> onEscape, ProgressWindow* const& progress)
      : onEscape_(std::move(onEscape)), progress_(progress) {
    qApp->installEventFilter(this);
  }
  ~InputHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    // Input to the progress window passes, so its cancel button and its own keys still work.
    if (insideProgress(target)) return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      onEscape_();
    // Ignoring the Close event keeps the other windows from being closed while the task runs.
    if (event->type() == QEvent::Close) event->ignore();
    return true;
  }

 private:
  bool insideProgress(QObject* target) const {
    if (!progress_) return false;
    // Any child widget of the progress window counts as inside it.
    if (auto* w = qobject_cast<QWidget*>(target)) return w->window() == progress_;
    if (auto* win = qobject_cast<QWindow*>(target)) return win == progress_->windowHandle();
    return false;
  }

  std::function<void()> onEscape_;
  ProgressWindow* const& progress_;
};

}  // namespace

LongTaskRunner::LongTaskRunner(QWidget* window) : window_(window) {}

LongTaskRunner::~LongTaskRunner() { finishLeftovers(); }

void LongTaskRunner::finishLeftovers() {
  for (Leftover& l : leftovers_)
    if (l.thread.joinable()) l.thread.join();
  leftovers_.clear();
}

void LongTaskRunner::reapFinished() {
  for (auto it = leftovers_.begin(); it != leftovers_.end();) {
    // Only finished workers are joined here, so reaping never blocks the window's thread.
    if (it->task->finished.load(std::memory_order_acquire)) {
      it->thread.join();
      it = leftovers_.erase(it);
    } else {
      ++it;
    }
  }
}

LongTaskRunner::Outcome LongTaskRunner::run(const QString& what, Work work) {
  reapFinished();
  auto task = std::make_shared<Task>();
  task->progress.onStep = stepHook;
  // The task is held by shared pointer so it outlives run() when a cancelled worker is left
  // behind.
  std::thread thread([task, work = std::move(work)] {
    try {
      work(task->progress);
    } catch (...) {
      task->error = std::current_exception();
    }
    task->finished.store(true, std::memory_order_release);
  });

  running_ = true;
  bool cancelled = false;
  QEventLoop loop;
  auto cancel = [&] {
    // Escape and the button may both fire; only the first cancel counts.
    if (cancelled) return;
    cancelled = true;
    task->progress.cancel();
    loop.quit();
  };
  std::unique_ptr<ProgressWindow> shown;
  {
    InputHold hold(cancel, progressWindow_);
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(15);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (task->finished.load(std::memory_order_acquire)) {
        loop.quit();
        return;
      }
      if (!shown && clock.elapsed() >= showAfterMs) {
        shown = std::make_unique<ProgressWindow>(what, window_);
        QObject::connect(shown.get(), &ProgressWindow::cancelRequested, cancel);
        progressWindow_ = shown.get();
        shown->show();
      }
      if (shown) shown->setProgress(task->progress.done(), task->progress.total());
      if (onProgress) onProgress(task->progress.done(), task->progress.total());
    });
    poll.start();
    // A task that finished before the loop starts returns without waiting for a poll.
    if (!task->finished.load(std::memory_order_acquire)) loop.exec();
    poll.stop();
    // Cleared before the window is destroyed, so InputHold never compares against a deleted
    // window.
    progressWindow_ = nullptr;
    shown.reset();
  }
  running_ = false;

  // Still running here means the loop quit on a cancel.
  if (!task->finished.load(std::memory_order_acquire)) {
    leftovers_.push_back({std::move(thread), task});  // cancelled: it winds down alone
    return Outcome::Cancelled;
  }
  thread.join();
  // A cancel that came after the work had finished still drops its result and any error.
  if (cancelled) return Outcome::Cancelled;
  if (task->error) {
    try {
      std::rethrow_exception(task->error);
    } catch (const xbase::Error& e) {
      // A cancel the work signalled by throwing becomes an outcome; every other exception is
      // thrown again on the window's thread.
      if (e.kind() == xbase::ErrorKind::Cancelled) return Outcome::Cancelled;
      throw;
    }
  }
  return Outcome::Done;
}

}  // namespace ravolin::app
