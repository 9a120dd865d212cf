// ViewScanner: finishes the window's view of every live record on a worker.
//
// A table opens with its view known only for its first rows (the engine's
// partial view, table.h): the grid shows them at once. The scanner reads the
// deletion flag of every later record on a worker, through its own read-only
// handle of the file (never the window's table object), and hands what it
// read back to the window's thread in pieces a few times a second; there the
// table takes each piece into its view (Table::extendView) and the grid's
// scroll range grows. Rows shown never change their record as it grows, and
// the window's own writes in between stay in force (the table skips records
// it knows already). A piece meant for a view that is gone (another open, a
// close, a sort, a filter, a refresh) is dropped by the table.
//
// The worker never outlives the scanner's stop(): the window stops it before
// it closes or reopens its table, and the destructor stops it too.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace ravolin::app {

class LongTaskRunner;

class ViewScanner : public QObject {
  Q_OBJECT
 public:
  explicit ViewScanner(xbase::Table& table, QObject* parent = nullptr);
  ~ViewScanner() override;

  // Starts the worker when the table's view is partial and no worker reads
  // for that view yet; stops a worker whose view is gone or whole.
  void start();
  // Tells the worker to stop and waits for it (it stops within a few
  // milliseconds); what it read and has not been taken is dropped.
  void stop();
  // A worker reads (or its last piece waits to be taken).
  bool running() const { return shared_ != nullptr; }
  // Takes the pieces read so far into the table's view (window's thread);
  // true when the view grew. Runs on its own when the worker hands a piece.
  bool apply();
  // Makes the view whole for a command that needs it: waits for the worker
  // through `runner` (the progress window with "취소" after a moment). False
  // when the user cancelled; the worker goes on reading then.
  bool finish(LongTaskRunner& runner, const QString& what);

  // After the view grew (window's thread): the grid takes the new rows.
  std::function<void()> onGrew;
  // Runs on the worker at every step (before each stretch of records is
  // read, and once more when all are read, before the last piece is handed
  // over), with the worker's progress: tests hold the read at a known point
  // with it and let go when a stop is asked (progress.cancelled()). Set
  // before start().
  std::function<void(const xbase::TaskProgress&)> stepHook;
  // Milliseconds between the pieces handed to the window's thread.
  int pieceEveryMs = 100;

 private:
  struct Shared;
  xbase::Table& table_;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
  uint64_t epoch_ = 0;
};

// For a command that makes the view every live record again (the release of
// a filter, record-number order): reads the live records up to the table's
// current record on a worker through its own handle (through `runner`, so
// with the progress window and cancel), for the table to take with the
// change (Table::setFilter, closeIndexes) and find the current record's row
// without reading the file on the window's thread. Null when cancelled.
std::shared_ptr<xbase::LiveRecords> ReadLiveUpToCurrent(LongTaskRunner& runner,
                                                        const xbase::Table& table,
                                                        const QString& what);

// For a command that builds the view again with an order or a filter in
// force (the refresh, record-number order under a filter, the release of a
// filter under an order): works out the rows on a worker through its own
// handle (through `runner`, so with the progress window and cancel), for
// the table to take as they are (Table::refresh, closeIndexes, setFilter
// with a WorkedView). `inOrder`: in the order in force (its record numbers
// taken here), else in record-number order. `filter`: the expression the
// view passes (bytes in the table's code page), "" for none. Null when
// cancelled; throws what the worker threw.
std::shared_ptr<xbase::WorkedView> WorkOutView(LongTaskRunner& runner, const xbase::Table& table,
                                               bool inOrder, const std::string& filter,
                                               const QString& what);

// The view a command shows next, worked out on a worker and handed to
// `take` (on the window's thread) for the table to take with the change:
// with neither an order nor a filter it is every live record, read up to the
// current one (every record, `take` getting null, when deleted ones are shown) (ReadLiveUpToCurrent; `take` gets a const LiveRecords*), else
// the whole view (WorkOutView; `take` gets a WorkedView&&). `inOrder` and
// `filter` as for WorkOutView. False when cancelled, `take` not called.
template <class Take>
bool TakeNextView(LongTaskRunner& runner, const xbase::Table& table, bool inOrder,
                  const std::string& filter, const QString& what, Take&& take) {
  if (!inOrder && filter.empty() && !table.hideDeleted) {
    // Every record, deleted ones too: the view is the records themselves,
    // nothing to read.
    take(static_cast<const xbase::LiveRecords*>(nullptr));
  } else if (!inOrder && filter.empty()) {
    const auto read = ReadLiveUpToCurrent(runner, table, what);
    if (!read) return false;
    take(static_cast<const xbase::LiveRecords*>(read.get()));
  } else {
    const auto view = WorkOutView(runner, table, inOrder, filter, what);
    if (!view) return false;
    take(std::move(*view));
  }
  return true;
}

}  // namespace ravolin::app
