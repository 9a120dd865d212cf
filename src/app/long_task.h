// LongTaskRunner: runs the work of a long command (sort, filter, count, find,
// the exports) on a worker thread while the window's thread goes on
// processing events, so the windows keep repainting.
//
// The work touches nothing of the windows: it gets what it captured by value
// (a description of the table to open its own read-only handle on, a
// snapshot of the view) and a TaskProgress, and leaves its result in storage
// it shares with the caller. The caller applies the result on the window's
// thread after run() returns Done.
//
// While the work runs, input to the program's windows is held back: a click
// or a key cannot start a second command. After showAfterMs a modal
// ProgressWindow ("진행 중") appears with the caller's text, a progress bar
// and "취소"; Escape cancels too, also before the window shows. A cancel
// returns at once: the worker is told to stop and left to wind down on its
// own, and whatever it produces is dropped.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/base/progress.h"

class QWidget;

namespace ravolin::app {

class ProgressWindow;

class LongTaskRunner {
 public:
  explicit LongTaskRunner(QWidget* window);
  ~LongTaskRunner();  // waits for workers still winding down after a cancel
  LongTaskRunner(const LongTaskRunner&) = delete;
  LongTaskRunner& operator=(const LongTaskRunner&) = delete;

  enum class Outcome { Done, Cancelled };
  using Work = std::function<void(xbase::TaskProgress&)>;

  // Runs `work` on a worker and returns when it has finished (Done) or the
  // user cancelled (Cancelled). An exception thrown by the work is thrown
  // again here, on the window's thread (an Error(Cancelled) counts as a
  // cancel). `what` is the progress window's text.
  Outcome run(const QString& what, Work work);

  bool running() const { return running_; }
  // Waits for the workers still winding down after a cancel.
  void finishLeftovers();
  // The progress window while it is shown, else null.
  ProgressWindow* progressWindow() const { return progressWindow_; }

  // Milliseconds before the progress window appears.
  int showAfterMs = 300;
  // Runs on the worker at every progress step of every task; tests hold a
  // task at a known point with it.
  std::function<void()> stepHook;
  // Runs on the window's thread a few times a second with the task's
  // progress, for a window that shows it too (the DAT dialog's bar).
  std::function<void(uint64_t done, uint64_t total)> onProgress;

 private:
  struct Task;
  struct Leftover {
    std::thread thread;
    std::shared_ptr<Task> task;
  };
  void reapFinished();

  QWidget* window_;
  bool running_ = false;
  ProgressWindow* progressWindow_ = nullptr;
  std::vector<Leftover> leftovers_;  // cancelled workers not yet finished
};

}  // namespace ravolin::app
