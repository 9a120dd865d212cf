#include "app/view_scanner.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "app/long_task.h"
#include "app/table_reader.h"
#include "engine/table/live_scan.h"
#include "engine/base/progress.h"
#include "engine/expr/query.h"
#include "engine/table/view_rows.h"

namespace ravolin::app {

namespace {
// Records read between two progress steps (a few milliseconds of reading).
constexpr uint32_t kChunk = 65536;
}  // namespace

struct ViewScanner::Shared {
  xbase::TaskProgress progress;
  std::mutex mutex;
  std::vector<xbase::LiveRecords> pieces;  // read, not yet taken (under mutex)
  std::atomic<bool> finished{false};       // the worker has handed its last piece
  std::atomic<bool> failed{false};         // it could not read the table
};

ViewScanner::ViewScanner(xbase::Table& table, QObject* parent) : QObject(parent), table_(table) {}

ViewScanner::~ViewScanner() { stop(); }

void ViewScanner::stop() {
  if (!shared_) return;
  shared_->progress.cancel();
  if (worker_.joinable()) worker_.join();
  shared_.reset();
}

void ViewScanner::start() {
  if (!table_.active()) {
    stop();
    return;
  }
  table_.knownCount();  // the view exists (partial or whole) before it is asked about
  if (table_.viewComplete()) {
    stop();
    return;
  }
  if (shared_ && epoch_ == table_.viewEpoch()) return;
  stop();
  epoch_ = table_.viewEpoch();
  const uint32_t from = table_.viewScanned() + 1;
  const uint32_t to = table_.recordCount();
  const TableReaderSettings settings = TableReaderSettings::Of(table_);
  auto shared = std::make_shared<Shared>();
  if (stepHook) shared->progress.onStep = [hook = stepHook, p = &shared->progress] { hook(*p); };
  shared_ = shared;
  const int everyMs = pieceEveryMs;
  worker_ = std::thread([this, shared, settings, from, to, everyMs] {
    using Clock = std::chrono::steady_clock;
    auto hand = [&](xbase::LiveRecords& piece) {
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->pieces.push_back(std::move(piece));
      }
      piece = {};
      // Queued to the window's thread; dropped by Qt if the scanner is gone
      // (it never is: stop() waits for this thread first).
      QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
    };
    try {
      auto reader = settings.open();
      const uint32_t last = std::min(to, reader->recordCount());
      const uint64_t total = last >= from ? uint64_t{last} - from + 1 : 0;
      xbase::LiveRecords piece;
      auto handed = Clock::now();
      for (uint32_t r = from; r <= last;) {
        shared->progress.step(r - from, total);
        const uint32_t end = last - r < kChunk ? last : r + kChunk - 1;
        xbase::LiveRecords read = xbase::ScanLiveRecords(*reader, r, end, nullptr);
        piece.recnos.insert(piece.recnos.end(), read.recnos.begin(), read.recnos.end());
        piece.last = end;
        if (end == last) break;
        r = end + 1;
        if (Clock::now() - handed >= std::chrono::milliseconds(everyMs)) {
          hand(piece);
          handed = Clock::now();
        }
      }
      shared->progress.step(total, total);
      piece.last = std::max(piece.last, last);
      shared->finished.store(true, std::memory_order_release);
      hand(piece);
    } catch (...) {
      // Cancelled, or the table could not be read here: the view grows on
      // the window's thread when a command needs it (Table::count()).
      shared->failed.store(true, std::memory_order_release);
      shared->finished.store(true, std::memory_order_release);
      QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
    }
  });
}

bool ViewScanner::apply() {
  if (!shared_) return false;
  std::vector<xbase::LiveRecords> pieces;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    pieces.swap(shared_->pieces);
  }
  bool grew = false;
  for (const xbase::LiveRecords& piece : pieces) grew |= table_.extendView(epoch_, piece);
  const bool done = shared_->finished.load(std::memory_order_acquire);
  if (done || table_.viewComplete() || table_.viewEpoch() != epoch_) {
    // The grid takes every row known now, also when this thread made the
    // view whole before the worker's pieces came.
    grew = grew || table_.viewComplete();
    if (done && worker_.joinable()) {
      // The worker has handed everything; it is winding down.
      worker_.join();
      std::lock_guard<std::mutex> lock(shared_->mutex);
      for (const xbase::LiveRecords& piece : shared_->pieces) grew |= table_.extendView(epoch_, piece);
    }
    stop();
  }
  if (grew && onGrew) onGrew();
  return grew;
}

bool ViewScanner::finish(LongTaskRunner& runner, const QString& what) {
  start();
  if (shared_) {
    auto shared = shared_;
    const auto outcome = runner.run(what, [shared](xbase::TaskProgress& p) {
      while (!shared->finished.load(std::memory_order_acquire)) {
        p.step(shared->progress.done(), shared->progress.total());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    if (outcome == LongTaskRunner::Outcome::Cancelled) return false;
    apply();
  }
  // A worker that could not read leaves the rest to this thread.
  if (!table_.viewComplete()) {
    table_.count();
    if (onGrew) onGrew();
  }
  return true;
}

std::shared_ptr<xbase::LiveRecords> ReadLiveUpToCurrent(LongTaskRunner& runner,
                                                        const xbase::Table& table,
                                                        const QString& what) {
  const TableReaderSettings settings = TableReaderSettings::Of(table);
  const uint32_t upTo = table.recNo();
  auto read = std::make_shared<xbase::LiveRecords>();
  if (runner.run(what, [settings, upTo, read](xbase::TaskProgress& p) {
        auto reader = settings.open();
        *read = xbase::ScanLiveRecords(*reader, 1, upTo, &p);
      }) == LongTaskRunner::Outcome::Cancelled)
    return nullptr;
  return read;
}

std::shared_ptr<xbase::WorkedView> WorkOutView(LongTaskRunner& runner, const xbase::Table& table,
                                               bool inOrder, const std::string& filter,
                                               const QString& what) {
  const TableReaderSettings settings = TableReaderSettings::Of(table);
  // The order's record numbers cover the records this table knows; the
  // worker's handle may find more (appended since), which the table judges
  // when it takes the rows.
  std::shared_ptr<const std::vector<uint32_t>> order;
  if (inOrder && table.order())
    order = std::make_shared<const std::vector<uint32_t>>(table.order()->recnos(table));
  const uint32_t covered = table.recordCount();
  auto view = std::make_shared<xbase::WorkedView>();
  if (runner.run(what, [settings, order, covered, filter, view](xbase::TaskProgress& p) {
        auto reader = settings.open();
        std::vector<uint8_t> answers;
        if (!filter.empty()) answers = xbase::AnswerQuery(*reader, filter, &p);
        if (order) {
          view->rows = xbase::ViewRowsInOrder(*reader, *order, settings.hideDeleted, answers, &p);
          view->last = std::min(reader->recordCount(), covered);
        } else {
          view->rows = xbase::ViewRowsInRecordOrder(*reader, settings.hideDeleted, answers, &p);
          view->last = reader->recordCount();
        }
      }) == LongTaskRunner::Outcome::Cancelled)
    return nullptr;
  return view;
}

}  // namespace ravolin::app
