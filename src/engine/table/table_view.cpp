// The view (table_view.h) and Table's cursor, navigation, order and filter.
#include "engine/table/table_view.h"

#include <algorithm>

#include "engine/table/table_impl.h"

namespace xbase {

// ---------------------------------------------------------------- TableView

void TableView::build(const Table& t, Table::ActiveOrder* order, const Table::RecordPredicate& filter,
                      bool hideDeleted, uint32_t records, const std::vector<bool>* keep) {
  clearList();
  built_ = true;
  identity_ = false;
  partial_ = false;
  scanned_ = records;
  ++epoch_;
  auto pass = [&](uint32_t r) {
    if (r < 1 || r > records) return false;
    if (keep && r < keep->size() && (*keep)[r]) return true;
    auto rec = t.recordBytes(r);
    if (hideDeleted && rec[0] == kDeleted) return false;
    return !filter || filter(r, rec);
  };
  if (order) {
    ascending_ = false;
    const std::vector<uint32_t> recnos = order->recnos(t);
    rows_.reserve(recnos.size());
    if (recnos.size() < records / 8) {  // a few records: look at each
      for (uint32_t r : recnos)
        if (pass(r)) rows_.push_back(r);
      return;
    }
    // Most records: which pass is worked out in one walk in file order (the
    // deletion flags and the filter read in sequence, not at the order's
    // random places, which on a big file costs a cache miss each), then the
    // order is filtered through the marks.
    std::vector<uint64_t> passes((static_cast<size_t>(records) + 64) / 64, 0);
    for (uint32_t r = 1; r <= records; ++r)
      if (pass(r)) passes[r >> 6] |= uint64_t{1} << (r & 63);
    for (uint32_t r : recnos)
      if (r >= 1 && r <= records && (passes[r >> 6] >> (r & 63) & 1)) rows_.push_back(r);
    return;
  }
  ascending_ = true;
  if (!filter && !hideDeleted) {
    identity_ = true;
    return;
  }
  rows_.reserve(records);
  for (uint32_t r = 1; r <= records; ++r)
    if (pass(r)) rows_.push_back(r);
  if (rows_.size() == records) {  // nothing hidden: keep no list
    identity_ = true;
    clearList();
  }
}

void TableView::assign(std::vector<uint32_t> rows) {
  clearList();
  rows_ = std::move(rows);
  built_ = true;
  identity_ = false;
  partial_ = false;
  ++epoch_;
  ascending_ = std::is_sorted(rows_.begin(), rows_.end());
}

void TableView::beginPartial() {
  clearList();
  built_ = true;
  identity_ = false;
  partial_ = true;
  ascending_ = true;
  scanned_ = 0;
  ++epoch_;
}

void TableView::extend(uint32_t last, std::span<const uint32_t> live) {
  if (!partial_ || last <= scanned_) return;
  auto from = std::upper_bound(live.begin(), live.end(), scanned_);
  auto to = std::upper_bound(from, live.end(), last);
  rows_.insert(rows_.end(), from, to);
  scanned_ = last;
}

void TableView::extend(uint32_t last, std::vector<uint32_t>&& live) {
  if (partial_ && rows_.empty() && last > scanned_ &&
      (live.empty() || (live.front() > scanned_ && live.back() <= last))) {
    rows_ = std::move(live);
    scanned_ = last;
    return;
  }
  extend(last, std::span<const uint32_t>(live));
}

void TableView::finishPartial(uint32_t records) {
  if (!partial_) return;
  partial_ = false;
  scanned_ = records;
  if (rows_.size() == records) {  // nothing hidden: keep no list
    identity_ = true;
    clearList();
  }
}

uint32_t TableView::rowOf(uint32_t recno, uint32_t records) const {
  if (identity_) return recno >= 1 && recno <= records ? recno - 1 : kNoRow;
  if (recno < 1 || recno > records) return kNoRow;
  if (ascending_) {  // record-number order: a binary search, no extra memory
    auto it = std::lower_bound(rows_.begin(), rows_.end(), recno);
    return it != rows_.end() && *it == recno ? static_cast<uint32_t>(it - rows_.begin()) : kNoRow;
  }
  if (inverse_.empty()) {
    // 4 bytes per record, built once per view: moving to a record (go, the
    // row of a record after a post) is then a lookup, not a search.
    uint32_t top = 0;
    for (uint32_t r : rows_) top = std::max(top, r);
    inverse_.assign(static_cast<size_t>(std::max(top, records)) + 1, kNoRow);
    for (uint32_t row = 0; row < rows_.size(); ++row) inverse_[rows_[row]] = row;
  }
  return recno < inverse_.size() ? inverse_[recno] : kNoRow;
}

uint32_t TableView::findRow(uint32_t recno, uint32_t records) const {
  if (identity_ || ascending_ || !inverse_.empty()) return rowOf(recno, records);
  auto it = std::find(rows_.begin(), rows_.end(), recno);
  return it != rows_.end() ? static_cast<uint32_t>(it - rows_.begin()) : kNoRow;
}

void TableView::appended(uint32_t recno, uint32_t recordsBefore) {
  if (!built_) return;
  if (partial_) {  // the table finishes a partial view before it appends
    invalidate();
    return;
  }
  if (identity_) {
    if (recno != recordsBefore + 1) invalidate();  // others appended too
    return;
  }
  if (!rows_.empty() && recno < rows_.back()) ascending_ = false;
  rows_.push_back(recno);
  if (!inverse_.empty()) {
    if (recno >= inverse_.size()) inverse_.resize(static_cast<size_t>(recno) + 1, kNoRow);
    inverse_[recno] = static_cast<uint32_t>(rows_.size() - 1);
  }
}

void TableView::remove(uint32_t recno, uint32_t records) {
  if (identity_) {  // make the list real, then drop the record
    rows_.resize(records);
    for (uint32_t r = 0; r < records; ++r) rows_[r] = r + 1;
    identity_ = false;
    ascending_ = true;
  }
  const uint32_t row = rowOf(recno, records);
  std::vector<uint32_t>().swap(inverse_);  // rows after it move up
  if (row != kNoRow) rows_.erase(rows_.begin() + row);
}

uint32_t TableView::findNear(uint32_t recno, size_t place, size_t hidden, uint32_t records) const {
  // Many hidden records make the walk long: the inverse, built once, is
  // cheaper then.
  if (identity_ || !inverse_.empty() || hidden > 65536) return rowOf(recno, records);
  if (rows_.empty()) return kNoRow;
  const size_t lo = place > hidden ? place - hidden : 0;
  const size_t hi = std::min(place + 1, rows_.size() - 1);
  for (size_t row = lo; row <= hi; ++row)
    if (rows_[row] == recno) return static_cast<uint32_t>(row);
  return kNoRow;
}

uint32_t TableView::placeAfter(uint32_t recno, uint32_t after, uint32_t from, uint32_t records) {
  if (identity_) {  // make the list real first
    rows_.resize(records);
    for (uint32_t r = 0; r < records; ++r) rows_[r] = r + 1;
    identity_ = false;
  }
  ascending_ = false;
  if (from == kNoRow || from >= rows_.size() || rows_[from] != recno) {
    if (!inverse_.empty()) {
      from = recno < inverse_.size() ? inverse_[recno] : kNoRow;
    } else {
      auto it = std::find(rows_.begin(), rows_.end(), recno);
      from = it != rows_.end() ? static_cast<uint32_t>(it - rows_.begin()) : kNoRow;
    }
  }
  if (from == kNoRow) {
    rows_.push_back(recno);
    from = static_cast<uint32_t>(rows_.size() - 1);
  }
  const uint32_t to = after == kNoRow ? 0 : after < from ? after + 1 : after;
  auto at = rows_.begin();
  if (to < from) std::rotate(at + to, at + from, at + from + 1);
  else if (to > from) std::rotate(at + from, at + from + 1, at + to + 1);
  // The inverse is kept when few rows moved; rewriting it for millions of
  // rows (a write at a random place each) costs more than building it
  // again when it is next needed.
  const uint32_t first = std::min(from, to), last = std::max(from, to);
  if (!inverse_.empty() && last - first > rows_.size() / 64 + 1024) {
    std::vector<uint32_t>().swap(inverse_);
  } else if (!inverse_.empty()) {
    if (recno >= inverse_.size()) inverse_.resize(static_cast<size_t>(recno) + 1, kNoRow);
    for (uint32_t row = first; row <= last; ++row) inverse_[rows_[row]] = row;
  }
  return to;
}

// ---------------------------------------------------------------- Table's view

void Table::Impl::grow(uint32_t rows, uint32_t recno) {
  if (!view.partial()) return;
  const uint32_t n = records();
  uint32_t r = view.scanned();
  uint32_t known = view.count(n);
  std::vector<uint32_t> found;
  while (r < n && (known < rows || r < recno)) {
    ++r;
    if (file.live(r)) {
      found.push_back(r);
      ++known;
    }
  }
  view.extend(r, found);
  if (view.scanned() >= n) view.finishPartial(n);
}

uint32_t Table::count() const {
  if (!active()) return 0;
  d_->ensureView(*this, hideDeleted);
  d_->grow(Impl::kWhole, Impl::kWhole);
  return d_->view.count(d_->records());
}

uint32_t Table::knownCount(uint32_t atLeast) const {
  if (!active()) return 0;
  d_->ensureView(*this, hideDeleted);
  d_->grow(atLeast, 0);
  return d_->view.count(d_->records());
}

bool Table::viewComplete() const {
  return !active() || (d_->view.built() && !d_->view.partial());
}

uint32_t Table::viewScanned() const {
  if (!active() || !d_->view.built()) return 0;
  return d_->view.partial() ? d_->view.scanned() : d_->records();
}

uint64_t Table::viewEpoch() const { return (opens_ << 32) | (d_->view.epoch() & 0xFFFFFFFFu); }

bool Table::extendView(uint64_t epoch, const LiveRecords& live) {
  if (!active() || !d_->view.partial() || viewEpoch() != epoch) return false;
  const uint32_t n = d_->records();
  d_->view.extend(std::min(live.last, n), live.recnos);
  if (d_->view.scanned() >= n) d_->view.finishPartial(n);
  return true;
}

bool Table::extendView(uint64_t epoch, LiveRecords&& live) {
  if (!active() || !d_->view.partial() || viewEpoch() != epoch) return false;
  const uint32_t n = d_->records();
  d_->view.extend(std::min(live.last, n), std::move(live.recnos));
  if (d_->view.scanned() >= n) d_->view.finishPartial(n);
  return true;
}

uint32_t Table::recordCount() const { return active() ? d_->records() : 0; }

uint32_t Table::recnoAt(uint32_t row) const {
  if (row == 0xFFFFFFFFu || row >= knownCount(row + 1)) return 0;
  return d_->view.recnoAt(row);
}

int64_t Table::rowOf(uint32_t recno) const {
  if (!active()) return -1;
  d_->ensureView(*this, hideDeleted);
  d_->grow(0, recno);
  const uint32_t row = d_->view.rowOf(recno, d_->records());
  return row == TableView::kNoRow ? -1 : int64_t{row};
}

// ---------------------------------------------------------------- navigation

#define NOTIFY() \
  do {           \
    if (afterScroll) afterScroll(); \
  } while (0)

void Table::first() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  d.bof = true;
  if (d.lazyNatural()) {
    uint32_t r = 1;
    while (r <= d.records() && hideDeleted && !d.file.live(r)) ++r;
    d.eof = r > d.records();
    d.cursorRecno = d.eof ? 0 : r;
    d.cursorRow = 0;
  } else {
    d.eof = knownCount(1) == 0;
    d.cursorRow = 0;
    d.cursorRecno = d.eof ? 0 : recnoAt(0);
  }
  NOTIFY();
}

void Table::last() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  uint32_t n = count();
  d.eof = true;
  d.bof = n == 0;
  d.cursorRow = n == 0 ? 0 : n - 1;
  d.cursorRecno = n == 0 ? 0 : recnoAt(n - 1);
  NOTIFY();
}

void Table::next() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  if (d.cursorRecno == 0) {
    d.eof = true;
    NOTIFY();
    return;
  }
  if (d.lazyNatural()) {
    uint32_t r = d.cursorRecno + 1;
    while (r <= d.records() && hideDeleted && !d.file.live(r)) ++r;
    if (r > d.records()) {
      d.eof = true;
    } else {
      d.cursorRecno = r;
      ++d.cursorRow;
      d.eof = d.bof = false;
    }
  } else if (d.cursorRow + 1 >= knownCount(d.cursorRow + 2)) {
    d.eof = true;
  } else {
    ++d.cursorRow;
    d.cursorRecno = recnoAt(d.cursorRow);
    d.eof = d.bof = false;
  }
  NOTIFY();
}

void Table::prior() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  if (d.cursorRecno == 0 || d.cursorRow == 0) {
    d.bof = true;
    NOTIFY();
    return;
  }
  if (d.lazyNatural()) {
    uint32_t r = d.cursorRecno - 1;
    while (r >= 1 && hideDeleted && !d.file.live(r)) --r;
    if (r < 1) {
      d.bof = true;
    } else {
      d.cursorRecno = r;
      --d.cursorRow;
      d.eof = d.bof = false;
    }
  } else {
    --d.cursorRow;
    d.cursorRecno = recnoAt(d.cursorRow);
    d.eof = d.bof = false;
  }
  NOTIFY();
}

void Table::moveToRow(uint32_t row) {
  if (!active()) return;  // nothing to move over
  const uint32_t n = knownCount(row == 0xFFFFFFFFu ? row : row + 1);
  if (n == 0) {
    d_->eof = d_->bof = true;
    d_->cursorRecno = 0;
    NOTIFY();
    return;
  }
  if (row >= n) row = n - 1;
  d_->cursorRow = row;
  d_->cursorRecno = recnoAt(row);
  d_->eof = d_->bof = false;
  NOTIFY();
}

void Table::go(uint32_t recno) {
  if (!active()) ThrowNotOpen();
  int64_t row = rowOf(recno);
  if (row < 0)
    throw Error(ErrorKind::InvalidArgument,
                "record " + std::to_string(recno) + " of " + tableName + " is not in the view");
  moveToRow(static_cast<uint32_t>(row));
}

bool Table::eof() const { return !active() || d_->eof; }
bool Table::bof() const { return !active() || d_->bof; }
uint32_t Table::recNo() const { return active() ? d_->cursorRecno : 0; }
uint32_t Table::row() const { return d_->cursorRow; }

// ---------------------------------------------------------------- order and filter

namespace {

// Rebuilds the view (or takes `rows` as it) and keeps the cursor on its
// record when the new view shows it. On a whole view the one look-up walks
// the list rather than building the record-to-row inverse, which on
// millions of rows in a new order costs more than the walk.
void Reposition(Table& t, Table::Impl& d, bool hideDeleted, const LiveRecords* seed = nullptr,
                std::vector<uint32_t>* rows = nullptr) {
  const uint32_t keep = d.cursorRecno;
  if (rows) {
    d.view.assign(std::move(*rows));
  } else {
    d.view.invalidate();
    d.ensureView(t, hideDeleted);
  }
  if (seed && d.view.partial()) {
    const uint32_t n = d.records();
    d.view.extend(std::min(seed->last, n), seed->recnos);
    if (d.view.scanned() >= n) d.view.finishPartial(n);
  }
  int64_t row = -1;
  if (keep && d.view.partial()) {
    row = t.rowOf(keep);
  } else if (keep) {
    const uint32_t found = d.view.findRow(keep, d.records());
    if (found != TableView::kNoRow) row = found;
  }
  if (row >= 0) {
    t.moveToRow(static_cast<uint32_t>(row));
  } else {
    t.first();
  }
}

// The rows of a worked-out view for the file as this table now knows it:
// rows past its end dropped, records past the view's `last` (appended by
// another program since the worker read) judged here and placed by the
// order in force, or after the others in record-number order.
std::vector<uint32_t> RowsOf(const Table& t, Table::Impl& d, bool hideDeleted, WorkedView& v) {
  const uint32_t n = d.records();
  std::vector<uint32_t> rows = std::move(v.rows);
  if (v.last > n) std::erase_if(rows, [n](uint32_t r) { return r < 1 || r > n; });
  if (v.last >= n) return rows;
  std::vector<uint32_t> added;
  for (uint32_t r = v.last + 1; r <= n; ++r) {
    auto rec = t.recordBytes(r);
    if (hideDeleted && rec[0] == kDeleted) continue;
    if (d.filter && !d.filter(r, rec)) continue;
    added.push_back(r);
  }
  if (added.empty()) return rows;
  if (!d.order) {
    rows.insert(rows.end(), added.begin(), added.end());
    return rows;
  }
  std::vector<uint64_t> shown((size_t(n) + 64) / 64, 0);
  for (uint32_t r : rows) shown[r >> 6] |= uint64_t{1} << (r & 63);
  for (uint32_t r : added) shown[r >> 6] |= uint64_t{1} << (r & 63);
  rows.clear();
  for (uint32_t r : d.order->recnos(t))
    if (r >= 1 && r <= n && (shown[r >> 6] >> (r & 63) & 1)) rows.push_back(r);
  return rows;
}

}  // namespace

void Table::closeIndexes(WorkedView view) {
  if (!active()) return;
  if (d_->order) d_->order->flush();
  d_->order.reset();
  std::vector<uint32_t> rows = RowsOf(*this, *d_, hideDeleted, view);
  Reposition(*this, *d_, hideDeleted, nullptr, &rows);
}

void Table::setFilter(RecordPredicate predicate, WorkedView view) {
  if (!active()) ThrowNotOpen();
  d_->filter = std::move(predicate);
  std::vector<uint32_t> rows = RowsOf(*this, *d_, hideDeleted, view);
  Reposition(*this, *d_, hideDeleted, nullptr, &rows);
}

void Table::refresh(WorkedView view) {
  if (!active()) ThrowNotOpen();
  Impl& d = *d_;
  d.refreshFile();
  if (d.cursorRecno > d.records()) d.cursorRecno = 0;  // cut off by another program
  std::vector<uint32_t> rows = RowsOf(*this, d, hideDeleted, view);
  Reposition(*this, d, hideDeleted, nullptr, &rows);
}

void Table::closeIndexes(const LiveRecords* known) {
  if (!active()) return;
  if (d_->order) d_->order->flush();
  d_->order.reset();
  Reposition(*this, *d_, hideDeleted, known);
}

void Table::setOrder(std::shared_ptr<ActiveOrder> order) {
  if (!active()) ThrowNotOpen();
  if (d_->order && d_->order != order) d_->order->flush();
  d_->order = std::move(order);
  Reposition(*this, *d_, hideDeleted);
}

void Table::setOrder(std::shared_ptr<ActiveOrder> order, std::vector<uint32_t> view) {
  if (!active()) ThrowNotOpen();
  if (d_->order && d_->order != order) d_->order->flush();
  d_->order = std::move(order);
  Reposition(*this, *d_, hideDeleted, nullptr, &view);
}

const std::shared_ptr<Table::ActiveOrder>& Table::order() const { return d_->order; }

void Table::setFilter(RecordPredicate predicate, const LiveRecords* known) {
  if (!active()) ThrowNotOpen();
  d_->filter = std::move(predicate);
  Reposition(*this, *d_, hideDeleted, known);
}

bool Table::hasFilter() const { return active() && static_cast<bool>(d_->filter); }

}  // namespace xbase
