#include "engine/sort/column_stats.h"

#include <algorithm>
#include <memory>

#include "engine/base/exact_sum.h"
#include "engine/base/record_ranges.h"
#include "engine/base/value_counter.h"
#include "engine/base/value_sketches.h"
#include "engine/sort/collation.h"
#include "engine/table/read_faults.h"

namespace xbase {
namespace {

// The column's order over keys: a total order (text that collates alike is
// told apart by its bytes), so the minimum, the maximum and the order of
// equal counts never depend on which thread saw a value first.
class KeyOrder {
 public:
  KeyOrder(const FieldDescriptor& fd, int codePage)
      : collation_(ValueKindOf(fd) == ValueKind::Text ? &Collation::forCodePage(codePage) : nullptr) {}
  int compare(std::string_view a, std::string_view b) const {
    if (collation_) {
      const int c = collation_->compare(a, b);
      if (c != 0) return c;
    }
    return a.compare(b);
  }

 private:
  const Collation* collation_;
};

// What one slot of the pass gathers: the values of its current range, and
// figures over all its ranges that merge in any order at the end.
struct alignas(kCacheLine) Slot {
  ValueCounter range;
  std::string key;
  uint64_t records = 0, values = 0, blanks = 0, invalid = 0;
  uint32_t highest = 0;
  ExactSum sum;
  DistinctSketch distinct;
  std::unique_ptr<FrequencySketch> frequency;  // when the values may outgrow the bound
  std::optional<std::string> minimum, maximum;
  std::vector<size_t> picked;  // second pass: this range's candidates
};

class StatsPass {
 public:
  StatsPass(const Table& table, int field, const ColumnStatsOptions& options)
      : table_(table),
        field_(field),
        fd_(table.field(field)),
        options_(options),
        order_(fd_, table.codePage()),
        kind_(ValueKindOf(fd_)) {
    pass_.first = 1;
    pass_.last = options.records ? uint32_t(options.records->size()) : table.recordCount();
    pass_.threads = options.threads;
    pass_.progress = options.progress;
    slots_.resize(pass_.slots());
    const bool mayOutgrow = uint64_t{pass_.last} > options.exactDistinct;
    for (Slot& s : slots_)
      if (mayOutgrow && kind_ != ValueKind::Memo) s.frequency = std::make_unique<FrequencySketch>();
  }

  ColumnStats run();

 private:
  void readRange(Slot& s, uint32_t first, uint32_t last, bool figures) const;
  void pickCandidates(Slot& s, const FrequencySketch& frequency, size_t keep) const;
  bool ranksBefore(const ValueCounter& a, const ValueCounter::Entry& x, const ValueCounter& b,
                   const ValueCounter::Entry& y) const;
  void keepBest(ValueCounter& candidates, size_t keep) const;
  ValueCounter candidatePass(const FrequencySketch& frequency, size_t keep);
  std::vector<CountedValue> mostFrequent(const ValueCounter& counter, size_t n) const;

  const Table& table_;
  const int field_;
  const FieldDescriptor& fd_;
  const ColumnStatsOptions& options_;
  KeyOrder order_;
  ValueKind kind_;
  RecordPass pass_;
  std::vector<Slot> slots_;
};

// Reads the records of positions first..last into the slot's range counter;
// `figures` (the first pass) counts them and gathers the slot's figures too.
void StatsPass::readRange(Slot& s, uint32_t first, uint32_t last, bool figures) const {
  s.range.clear();
  const uint32_t records = table_.recordCount();
  const bool skipDeleted = !options_.records && table_.hideDeleted;
  const RecordLayout& layout = table_.layout();
  double number = 0;
  for (uint32_t at = first;; ++at) {
    const uint32_t recno = options_.records ? (*options_.records)[at - 1] : at;
    // A snapshot's record past the end of this handle's table is not read.
    if (recno >= 1 && recno <= records && !(skipDeleted && table_.isDeleted(recno))) {
      s.highest = std::max(s.highest, recno);
      if (kind_ == ValueKind::Memo) {
        ++s.records;
        ++(table_.memoIsEmpty(recno, field_) ? s.blanks : s.values);
      } else {
        const ReadOutcome read =
            ReadValueKey(table_.recordBytes(recno).data(), fd_, layout, s.key, number);
        if (figures) {
          ++s.records;
          if (read == ReadOutcome::Blank) ++s.blanks;
          if (read == ReadOutcome::Invalid) ++s.invalid;
        }
        if (read == ReadOutcome::Value) {
          if (figures) {
            ++s.values;
            if (kind_ == ValueKind::Number) s.sum.add(number);
          }
          s.range.add(s.key, HashBytes(s.key), 1);
        }
      }
    }
    if (at == last) break;
  }
  if (!figures) return;
  for (const ValueCounter::Entry& e : s.range.entries()) {
    s.distinct.add(e.hash);
    if (s.frequency) s.frequency->add(e.hash, e.count);
    const std::string_view key = s.range.key(e);
    if (!s.minimum || order_.compare(key, *s.minimum) < 0) s.minimum = std::string(key);
    if (!s.maximum || order_.compare(key, *s.maximum) > 0) s.maximum = std::string(key);
  }
}

// The candidates' rank: by estimated frequency, then by hash, then by key: a
// total order on values that does not depend on which records were read, so
// a value among the best `keep` of all values is among the best `keep` of
// every range that holds it.
bool StatsPass::ranksBefore(const ValueCounter& a, const ValueCounter::Entry& x,
                            const ValueCounter& b, const ValueCounter::Entry& y) const {
  if (x.mark != y.mark) return x.mark > y.mark;
  if (x.hash != y.hash) return x.hash < y.hash;
  return a.key(x) < b.key(y);
}

void StatsPass::pickCandidates(Slot& s, const FrequencySketch& frequency, size_t keep) const {
  s.picked.clear();
  for (size_t i = 0; i < s.range.size(); ++i) {
    s.range.entry(i).mark = frequency.estimate(s.range.entry(i).hash);
    s.picked.push_back(i);
  }
  if (s.picked.size() <= keep) return;
  auto before = [&](size_t x, size_t y) {
    return ranksBefore(s.range, s.range.entry(x), s.range, s.range.entry(y));
  };
  std::nth_element(s.picked.begin(), s.picked.begin() + std::ptrdiff_t(keep), s.picked.end(), before);
  s.picked.resize(keep);
}

void StatsPass::keepBest(ValueCounter& candidates, size_t keep) const {
  if (candidates.size() <= keep) return;
  std::vector<size_t> order(candidates.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto before = [&](size_t x, size_t y) {
    return ranksBefore(candidates, candidates.entry(x), candidates, candidates.entry(y));
  };
  std::nth_element(order.begin(), order.begin() + std::ptrdiff_t(keep - 1), order.end(), before);
  const ValueCounter::Entry last = candidates.entry(order[keep - 1]);
  const std::string lastKey(candidates.key(last));
  ValueCounter pivot;
  pivot.entry(pivot.add(lastKey, last.hash, 0)).mark = last.mark;
  candidates.retain([&](const ValueCounter::Entry& e) {
    return !ranksBefore(pivot, pivot.entry(0), candidates, e);
  });
}

// The second pass, when the values outgrew the bound: each range's best
// values by estimated frequency, counted exactly, merged into the best
// `keep` of all.
ValueCounter StatsPass::candidatePass(const FrequencySketch& frequency, size_t keep) {
  ValueCounter candidates;
  RunRecordPass(
      pass_,
      [&](unsigned slot, uint32_t first, uint32_t last) {
        readRange(slots_[slot], first, last, false);
        pickCandidates(slots_[slot], frequency, keep);
      },
      [&](unsigned slot) {
        const Slot& s = slots_[slot];
        for (size_t i : s.picked) {
          const ValueCounter::Entry& e = s.range.entry(i);
          candidates.entry(candidates.add(s.range.key(e), e.hash, e.count)).mark = e.mark;
        }
        if (candidates.size() > 2 * keep) keepBest(candidates, keep);
        return true;
      });
  keepBest(candidates, keep);
  return candidates;
}

std::vector<CountedValue> StatsPass::mostFrequent(const ValueCounter& counter, size_t n) const {
  std::vector<size_t> order(counter.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto before = [&](size_t x, size_t y) {
    const ValueCounter::Entry& a = counter.entry(x);
    const ValueCounter::Entry& b = counter.entry(y);
    if (a.count != b.count) return a.count > b.count;
    return order_.compare(counter.key(a), counter.key(b)) < 0;
  };
  const size_t kept = std::min(n, order.size());
  std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(kept), order.end(), before);
  std::vector<CountedValue> top;
  top.reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    const ValueCounter::Entry& e = counter.entry(order[i]);
    top.push_back({std::string(counter.key(e)), e.count});
  }
  return top;
}

ColumnStats StatsPass::run() {
  ColumnStats out;
  out.field = field_;
  out.kind = kind_;
  // The exact values of the ranges joined so far, until they outgrow the bound.
  ValueCounter all;
  bool outgrown = false;
  RunRecordPass(
      pass_,
      [&](unsigned slot, uint32_t first, uint32_t last) {
        readRange(slots_[slot], first, last, true);
      },
      [&](unsigned slot) {
        if (outgrown) return true;
        const ValueCounter& range = slots_[slot].range;
        for (const ValueCounter::Entry& e : range.entries()) all.add(range.key(e), e.hash, e.count);
        if (all.size() > options_.exactDistinct) {
          outgrown = true;
          all.release();
        }
        return true;
      });
  if (options_.progress) options_.progress->throwIfCancelled();

  ExactSum sum;
  DistinctSketch distinct;
  std::unique_ptr<FrequencySketch> frequency;
  uint32_t highest = 0;
  for (Slot& s : slots_) {
    out.records += s.records;
    out.values += s.values;
    out.blanks += s.blanks;
    out.invalid += s.invalid;
    highest = std::max(highest, s.highest);
    sum.merge(s.sum);
    distinct.merge(s.distinct);
    if (s.frequency) {
      if (frequency) frequency->merge(*s.frequency);
      else frequency = std::move(s.frequency);
    }
    if (s.minimum && (!out.minimum || order_.compare(*s.minimum, *out.minimum) < 0))
      out.minimum = std::move(s.minimum);
    if (s.maximum && (!out.maximum || order_.compare(*s.maximum, *out.maximum) > 0))
      out.maximum = std::move(s.maximum);
  }
  RequireRecordsStillInFile(table_, highest);
  if (kind_ == ValueKind::Number && out.values > 0) {
    out.sum = sum.value();
    out.average = *out.sum / double(out.values);
  }
  if (kind_ == ValueKind::Memo) return out;

  if (!outgrown) {
    out.distinct = all.size();
    out.top = mostFrequent(all, options_.topValues);
    out.topCut = all.size() > out.top.size();
    return out;
  }
  out.distinctEstimated = true;
  out.distinct = std::max<uint64_t>(distinct.estimate(), options_.exactDistinct + 1);
  out.topEstimated = true;
  out.topCut = true;
  // Candidates enough that a value missed by the sketch's error is unlikely
  // to belong among those listed.
  const size_t keep = std::max<size_t>(options_.topValues * 2, 1000);
  for (Slot& s : slots_) s.frequency.reset();
  const ValueCounter candidates = candidatePass(*frequency, keep);
  if (options_.progress) options_.progress->throwIfCancelled();
  out.top = mostFrequent(candidates, options_.topValues);
  return out;
}

}  // namespace

int CompareValueKeys(const FieldDescriptor& fd, int codePage, std::string_view a, std::string_view b) {
  return KeyOrder(fd, codePage).compare(a, b);
}

ColumnStats ComputeColumnStats(const Table& table, int field, const ColumnStatsOptions& options) {
  if (!table.active()) throw Error(ErrorKind::NotOpen, "no table is open");
  if (field < 0 || field >= table.fieldCount())
    throw Error(ErrorKind::InvalidArgument, "field " + std::to_string(field + 1) + " is not in " +
                                                table.tableName);
  return StatsPass(table, field, options).run();
}

}  // namespace xbase
