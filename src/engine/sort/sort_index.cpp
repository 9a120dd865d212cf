#include "engine/sort/sort_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/sort/collation.h"
#include "engine/sort/parallel_sort.h"
#include "engine/sort/sort_keys.h"
#include "engine/base/platform_file.h"
#include "engine/base/record_ranges.h"

namespace xbase {

namespace {

void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void SetMemoReader(Expression& e, const Table& table) {
  const Table* t = &table;
  e.setMemoReader([t](uint32_t recno, int field, std::string& out) { out = t->memo(recno, field); });
}

}  // namespace

SortIndex::SortIndex(const Table& table, std::string file, Expression key, bool descending,
                     std::optional<Expression> condition, TaskProgress* progress, FileWrite write)
    : file_(std::move(file)),
      key_(std::move(key)),
      condition_(std::move(condition)),
      descending_(descending),
      codePage_(table.codePage()),
      collation_(Collation::forCodePage(table.codePage())) {
  SetMemoReader(key_, table);
  if (condition_) SetMemoReader(*condition_, table);
  if (progress) progress->step(0, table.recordCount());
  sortAll(table, progress);
  if (progress) progress->throwIfCancelled();
  // Later: nothing is written until save(), not even by the destructor, so
  // an index dropped unsaved (a cancel) leaves the disk as it was.
  if (write == FileWrite::Now) writeFile(progress);
}

void SortIndex::attachTo(const Table& table) {
  SetMemoReader(key_, table);
  if (condition_) SetMemoReader(*condition_, table);
}

SortIndex::~SortIndex() {
  try {
    flush();
  } catch (const Error&) {
    // The file is a copy of the order kept in memory; a file that cannot be
    // written now keeps the order it had, and the next Index builds anew.
  }
}

void SortIndex::flush() {
  if (!dirty_) return;
  writeFile();
  dirty_ = false;
}

void SortIndex::save(TaskProgress* progress) {
  writeFile(progress);
  dirty_ = false;
}

void SortIndex::sortAll(const Table& table, TaskProgress* progress) {
  RecordSortJob job;
  job.records = table.recordCount();
  job.recordBytes = [&table](uint32_t recno) { return table.recordBytes(recno); };
  auto compile = [&table](const Expression& e) {
    Expression copy =
        Expression::compile(e.text(), table.layout(), table.codePage(), e.dateFormat());
    SetMemoReader(copy, table);
    return copy;
  };
  job.compileKey = [&] { return compile(key_); };
  if (condition_) job.compileCondition = [&] { return compile(*condition_); };
  job.descending = descending_;
  job.codePage = codePage_;
  job.threads = PassThreads();
  if (progress) {
    job.progress = [progress](uint64_t done, uint64_t total) { return progress->advance(done, total); };
    job.stopRequested = [progress] { return progress->cancelled(); };
  }
  std::optional<SortedRecords> sorted = SortRecords(job);
  if (!sorted) throw Error(ErrorKind::Cancelled, "cancelled");
  order_ = std::move(sorted->order);
  switch (key_.type()) {
    case ValueType::Character:
      keyLength_ = uint16_t(std::min<size_t>(sorted->longestText, 0xFFFF));
      break;
    case ValueType::Logical: keyLength_ = 1; break;
    default: keyLength_ = 8; break;
  }
  keyed_ = job.records;
}

std::string SortIndex::keyOf(const Table& table, uint32_t recno) const {
  return FullSortKey(key_, RecordRef{table.recordBytes(recno), recno}, collation_);
}

bool SortIndex::included(const Table& table, uint32_t recno) {
  if (!condition_) return true;
  return condition_->logical(RecordRef{table.recordBytes(recno), recno});
}

bool SortIndex::before(const Table& table, uint32_t other, const std::string& key,
                       uint32_t recno) const {
  const int c = keyOf(table, other).compare(key);
  if (c != 0) return descending_ ? c > 0 : c < 0;
  return other < recno;
}

std::string SortIndex::placingKey(const Table& table, uint32_t recno) {
  if (key_.type() != ValueType::Character) return keyOf(table, recno);
  const std::string_view text = key_.text(RecordRef{table.recordBytes(recno), recno});
  keyLength_ = uint16_t(std::min<size_t>(std::max<size_t>(keyLength_, text.size()), 0xFFFF));
  return collation_.key(text);
}

void SortIndex::insert(const Table& table, uint32_t recno) {
  const std::string key = placingKey(table, recno);
  auto at = std::partition_point(order_.begin(), order_.end(),
                                 [&](uint32_t other) { return before(table, other, key, recno); });
  placedAt_ = size_t(at - order_.begin());
  placedRecno_ = recno;
  order_.insert(at, recno);
}

void SortIndex::move(const Table& table, size_t from, uint32_t recno) {
  const std::string key = placingKey(table, recno);
  // The order without the record is still sorted: its place is on the side
  // of `from` where the neighbour goes before (right) or not (left), and
  // only the entries between the old place and the new one shift.
  auto goesBefore = [&](uint32_t other) { return before(table, other, key, recno); };
  const auto at = order_.begin() + std::ptrdiff_t(from);
  if (at + 1 != order_.end() && goesBefore(at[1])) {
    const auto to = std::partition_point(at + 1, order_.end(), goesBefore);
    std::rotate(at, at + 1, to);
    placedAt_ = size_t(to - order_.begin()) - 1;
  } else {
    const auto to = std::partition_point(order_.begin(), at, goesBefore);
    std::rotate(to, at, at + 1);
    placedAt_ = size_t(to - order_.begin());
  }
  placedRecno_ = recno;
}

const std::vector<uint32_t>* SortIndex::placeOf(uint32_t recno, size_t& at) const {
  if (recno == 0 || placedRecno_ != recno || placedAt_ >= order_.size() ||
      order_[placedAt_] != recno)
    return nullptr;
  at = placedAt_;
  return &order_;
}

size_t SortIndex::oldPlaceOf(uint32_t recno) const {
  if (changingRecno_ == recno && changingAt_ <= order_.size() &&
      (changingAt_ == order_.size() || order_[changingAt_] == recno))
    return changingAt_;
  // Not announced, or the order moved since (a write by another program):
  // look at every entry.
  return size_t(std::find(order_.begin(), order_.end(), recno) - order_.begin());
}

void SortIndex::recordChanging(const Table& table, uint32_t recno) {
  changingRecno_ = 0;
  if (recno == 0 || recno > keyed_ || recno > table.recordCount()) return;
  if (!included(table, recno)) {
    changingAt_ = order_.size();
  } else {
    const std::string key = keyOf(table, recno);
    changingAt_ = size_t(std::partition_point(order_.begin(), order_.end(),
                                              [&](uint32_t other) {
                                                return before(table, other, key, recno);
                                              }) -
                         order_.begin());
    // Not where its key says (the file was changed behind the order): leave
    // the finding to a walk.
    if (changingAt_ == order_.size() || order_[changingAt_] != recno) return;
  }
  changingRecno_ = recno;
}

void SortIndex::extendTo(const Table& table, uint32_t records) {
  if (records <= keyed_) return;
  // A few new records find their places one by one; many are sorted with
  // the rest.
  const uint32_t added = records - keyed_;
  if (added > 1024 && added > order_.size() / 16) {
    sortAll(table);
    return;
  }
  for (uint32_t r = keyed_ + 1; r <= records; ++r)
    if (included(table, r)) insert(table, r);
  keyed_ = records;
}

std::vector<uint32_t> SortIndex::recnos(const Table& table) {
  if (table.recordCount() > keyed_) {  // records appended by another program
    extendTo(table, table.recordCount());
    dirty_ = true;
  }
  return order_;
}

void SortIndex::recordWritten(const Table& table, uint32_t recno, bool /*appended*/) {
  if (recno == 0) {  // zap: no records left
    order_.clear();
    keyed_ = 0;
  } else if (recno <= keyed_) {
    placedRecno_ = 0;
    const size_t at = oldPlaceOf(recno);
    const bool in = included(table, recno);
    if (at < order_.size() && in) move(table, at, recno);
    else if (at < order_.size()) order_.erase(order_.begin() + std::ptrdiff_t(at));
    else if (in) insert(table, recno);
  }
  changingRecno_ = 0;
  extendTo(table, table.recordCount());
  dirty_ = true;
}

void SortIndex::writeFile(TaskProgress* progress) const {
  const std::string& expression = key_.text();
  const std::string condition = condition_ ? condition_->text() : std::string();
  const size_t k = std::min<size_t>(expression.size(), 0xFFFF);
  const size_t c = std::min<size_t>(condition.size(), 0xFFFF);
  std::vector<uint8_t> head(20 + k + c);
  std::memcpy(head.data(), kSortIndexMagic, 4);
  PutLe16(head, 4, 1);
  PutLe16(head, 6, descending_ ? 1 : 0);
  const char types[] = {'C', 'N', 'D', 'L'};
  head[8] = uint8_t(types[int(key_.type())]);
  head[9] = 0;
  PutLe16(head, 10, keyLength_);
  PutLe32(head, 12, uint32_t(order_.size()));
  PutLe16(head, 16, uint16_t(k));
  PutLe16(head, 18, uint16_t(c));
  std::memcpy(head.data() + 20, expression.data(), k);
  if (c) std::memcpy(head.data() + 20 + k, condition.data(), c);
  // A new file beside the old one, renamed over it when complete: a stop
  // (a failure, a cancel between two blocks) leaves the old order or the
  // new one, never a torn file. The record numbers go out in blocks of a
  // few hundred thousand, each converted in one pass.
  constexpr size_t kBlock = size_t(1) << 18;  // record numbers per write
  const std::string part = file_ + ".new";
  try {
    PlatformFile f;
    f.create(part);
    f.write(0, head.data(), head.size());
    uint64_t at = head.size();
    std::vector<uint8_t> block(4 * std::min(kBlock, order_.size()));
    for (size_t first = 0; first < order_.size(); first += kBlock) {
      if (progress) progress->check();
      const size_t n = std::min(kBlock, order_.size() - first);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(block.data(), order_.data() + first, 4 * n);
      } else {
        for (size_t i = 0; i < n; ++i) PutLe32(block, 4 * i, order_[first + i]);
      }
      f.write(at, block.data(), 4 * n);
      at += 4 * n;
    }
    f.close();
    if (progress) progress->check();
    RenameFile(part, file_);
  } catch (...) {
    RemoveFile(part);
    throw;
  }
}

void Index(Table& table, const std::string& file, const std::string& keyExpression, int option,
           bool descending, const std::string& condition) {
  (void)option;  // 0, the standard index, is the only kind there is
  // The order in force brings its file up to date first: it may be the
  // file the new index is about to write.
  if (table.order()) table.order()->flush();
  table.setOrder(BuildSortIndex(table, file, keyExpression, descending, condition, nullptr));
}

std::shared_ptr<SortIndex> BuildSortIndex(const Table& table, const std::string& file,
                                          const std::string& keyExpression, bool descending,
                                          const std::string& condition, TaskProgress* progress,
                                          SortIndex::FileWrite write) {
  if (!table.active()) throw Error(ErrorKind::NotOpen, "the index needs an open table");
  if (file.empty()) throw Error(ErrorKind::InvalidArgument, "the index needs a file name");
  const std::string key = TrimBlanks(keyExpression);
  if (key.empty()) throw Error(ErrorKind::InvalidArgument, "the index needs a key expression");
  Expression keyExpr =
      Expression::compile(key, table.layout(), table.codePage(), table.dateFormat);
  if (keyExpr.isMemoField())
    throw Error(ErrorKind::InvalidArgument, "a memo field cannot be the key of an index: " + key);
  std::optional<Expression> cond;
  const std::string condText = TrimBlanks(condition);
  if (!condText.empty()) {
    cond = Expression::compile(condText, table.layout(), table.codePage(), table.dateFormat);
    if (cond->type() != ValueType::Logical)
      throw Error(ErrorKind::InvalidArgument,
                  std::string("the index condition gives a ") + ValueTypeName(cond->type()) +
                      " value, not a logical one");
  }
  return std::make_shared<SortIndex>(table, file, std::move(keyExpr), descending,
                                     std::move(cond), progress, write);
}

}  // namespace xbase
