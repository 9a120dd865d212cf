#include "engine/sort/parallel_sort.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "engine/sort/collation.h"
#include "engine/sort/sort_keys.h"

namespace xbase {

namespace {

// Records between two looks at the stop flag (and, on the calling thread,
// two calls of the progress function).
constexpr uint32_t kLookEvery = 16384;
// Fewer entries than this are sorted on one thread.
constexpr size_t kParallelFrom = size_t(1) << 16;

// Sorts [begin, end) in place, most significant byte first (American flag
// sort): one pass counts the entries of each value of the byte at `shift`,
// a second moves each entry into its bucket by swapping; buckets are then
// sorted on the next byte. Small buckets go to std::sort. Sorting the
// packed words this way takes about half the time of std::sort alone.
// `stopped()` is asked before each bucket larger than a few thousand
// entries is sorted; once it says yes the rest is left unsorted.
template <typename Stopped>
void RadixSort(uint64_t* begin, uint64_t* end, int shift, Stopped& stopped) {
  const size_t n = size_t(end - begin);
  if (n < 1024 || shift < 0) {
    std::sort(begin, end);
    return;
  }
  if (n >= kLookEvery && stopped()) return;
  size_t count[256] = {};
  for (uint64_t* p = begin; p < end; ++p) ++count[(*p >> shift) & 0xFF];
  for (size_t b = 0; b < 256; ++b) {
    if (count[b] == n) {  // one value of this byte: nothing to move
      RadixSort(begin, end, shift - 8, stopped);
      return;
    }
  }
  size_t next[256], stop[256];
  size_t at = 0;
  for (size_t b = 0; b < 256; ++b) {
    next[b] = at;
    at += count[b];
    stop[b] = at;
  }
  for (size_t b = 0; b < 256; ++b) {
    while (next[b] < stop[b]) {
      uint64_t v = begin[next[b]];
      size_t d = (v >> shift) & 0xFF;
      while (d != b) {
        std::swap(v, begin[next[d]++]);
        d = (v >> shift) & 0xFF;
      }
      begin[next[b]++] = v;
    }
  }
  at = 0;
  for (size_t b = 0; b < 256; ++b) {
    if (count[b] > 1) RadixSort(begin + at, begin + at + count[b], shift - 8, stopped);
    at += count[b];
  }
}

class SortRun {
 public:
  explicit SortRun(const RecordSortJob& job)
      : job_(job),
        packer_(Probe(job).type(), Collation::forCodePage(job.codePage), job.descending,
                job.records) {}

  std::optional<SortedRecords> run() {
    const uint32_t n = job_.records;
    SortedRecords out;
    if (n == 0) return out;
    makeLanes();
    const bool character = packer_.type() == ValueType::Character;
    total_ = uint64_t(n) * (character ? 2 : 1);
    if (character) {
      onLanes([this](Lane& lane) { noteCharacters(lane); });
      CharacterSet all = EmptyCharacterSet();
      size_t longestKey = 0;
      for (Lane& lane : lanes_) {
        MergeCharacters(all, lane.characters);
        out.longestText = std::max(out.longestText, lane.longest);
        longestKey = std::max(longestKey, lane.longestKey);
        lane.characters = CharacterSet();
      }
      packer_.setCharacters(all, longestKey);
    }
    if (stop_) return std::nullopt;
    keys_.reset(new uint64_t[n]);
    onLanes([this](Lane& lane) { buildKeys(lane); });
    if (stop_) return std::nullopt;
    // Close the gaps the condition left between the lanes' shares.
    size_t count = 0;
    for (Lane& lane : lanes_) {
      std::copy(keys_.get() + (lane.first - 1), keys_.get() + (lane.first - 1) + lane.count,
                keys_.get() + count);
      count += lane.count;
    }
    if (!report(total_)) return std::nullopt;
    sortEntries(keys_.get(), keys_.get() + count);
    if (stopped()) return std::nullopt;
    refineAll(keys_.get(), count);
    if (stopped()) return std::nullopt;
    out.order.resize(count);
    for (size_t i = 0; i < count; ++i) out.order[i] = packer_.recnoOf(keys_[i]);
    keys_.reset();
    return out;
  }

 private:
  struct Lane {
    Lane(unsigned i, Expression k) : index(i), key(std::move(k)) {}
    unsigned index = 0;
    Expression key;
    std::optional<Expression> condition;
    uint32_t first = 1, last = 0;  // the lane's share of the records
    size_t count = 0;              // entries it built
    CharacterSet characters;
    size_t longest = 0;     // bytes of the longest key text
    size_t longestKey = 0;  // characters of the longest key
  };

  // The key's type, from a first compiled copy (kept for lane 0).
  const Expression& Probe(const RecordSortJob& job) {
    probe_.emplace(job.compileKey());
    return *probe_;
  }

  void makeLanes() {
    const uint32_t n = job_.records;
    bool memo = probe_->readsMemo();
    std::optional<Expression> condition;
    if (job_.compileCondition) {
      condition.emplace(job_.compileCondition());
      memo = memo || condition->readsMemo();
    }
    const unsigned count = (job_.threads >= 2 && n >= kParallelFrom && !memo) ? 2 : 1;
    for (unsigned t = 0; t < count; ++t) {
      Lane lane(t, t == 0 ? std::move(*probe_) : job_.compileKey());
      if (t == 0) lane.condition = std::move(condition);
      else if (job_.compileCondition) lane.condition.emplace(job_.compileCondition());
      lane.first = uint32_t(uint64_t(n) * t / count) + 1;
      lane.last = uint32_t(uint64_t(n) * (t + 1) / count);
      lanes_.push_back(std::move(lane));
    }
    probe_.reset();
  }

  // Runs work(lane) for every lane, lane 0 on this thread; waits for all and
  // rethrows the first failure. A failure stops the other lanes.
  template <typename Work>
  void onLanes(Work work) {
    std::vector<std::exception_ptr> failures(lanes_.size());
    auto guarded = [&](size_t t) {
      try {
        work(lanes_[t]);
      } catch (...) {
        failures[t] = std::current_exception();
        stop_ = true;
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < lanes_.size(); ++t) threads.emplace_back(guarded, t);
    guarded(0);
    for (std::thread& th : threads) th.join();
    for (std::exception_ptr& f : failures)
      if (f) std::rethrow_exception(f);
  }

  // Counts `records` more done; on lane 0 tells the caller. False to stop.
  bool look(const Lane& lane, uint64_t records) {
    const uint64_t done = done_ += records;
    if (lane.index == 0 && !report(done)) stop_ = true;
    return !stopped();
  }

  // Whether the sort is to stop: a failure, a false from the progress
  // function, or the caller's stop request (asked from any lane).
  bool stopped() {
    if (!stop_ && job_.stopRequested && job_.stopRequested()) stop_ = true;
    return stop_;
  }

  bool report(uint64_t done) {
    if (job_.progress && !job_.progress(std::min(done, total_), total_)) stop_ = true;
    return !stop_;
  }

  RecordRef record(uint32_t recno) const { return RecordRef{job_.recordBytes(recno), recno}; }

  void noteCharacters(Lane& lane) {
    lane.characters = EmptyCharacterSet();
    for (uint32_t r = lane.first; r <= lane.last; ++r) {
      if ((r - lane.first) % kLookEvery == kLookEvery - 1 && !look(lane, kLookEvery)) return;
      std::string_view text = lane.key.text(record(r));
      lane.longest = std::max(lane.longest, text.size());
      lane.longestKey = std::max(lane.longestKey, packer_.noteCharacters(text, lane.characters));
    }
  }

  void buildKeys(Lane& lane) {
    uint64_t* out = keys_.get() + (lane.first - 1);
    size_t n = 0;
    for (uint32_t r = lane.first; r <= lane.last; ++r) {
      if ((r - lane.first) % kLookEvery == kLookEvery - 1 && !look(lane, kLookEvery)) return;
      const RecordRef ref = record(r);
      if (lane.condition && !lane.condition->logical(ref)) continue;
      out[n++] = packer_.entry(packer_.chunk(lane.key, ref, 0), r);
    }
    lane.count = n;
  }

  // Entries are distinct (the record number is part of each), so a pivot
  // from a sample splits them into two halves of about the same size.
  void sortEntries(uint64_t* begin, uint64_t* end) {
    const size_t n = size_t(end - begin);
    auto stopped = [this] { return this->stopped(); };
    if (lanes_.size() < 2 || n < kParallelFrom) {
      RadixSort(begin, end, 56, stopped);
      return;
    }
    std::vector<uint64_t> sample;
    const size_t step = n / 1024;
    for (size_t i = 0; i < 1024; ++i) sample.push_back(begin[i * step]);
    std::nth_element(sample.begin(), sample.begin() + 512, sample.end());
    const uint64_t pivot = sample[512];
    uint64_t* middle = std::partition(begin, end, [pivot](uint64_t e) { return e < pivot; });
    onLanes([&](Lane& lane) {
      if (lane.index == 0) RadixSort(begin, middle, 56, stopped);
      else RadixSort(middle, end, 56, stopped);
    });
  }

  // Orders the runs of equal chunks whose keys go on; the array is split
  // between the lanes at a run boundary near its middle.
  void refineAll(uint64_t* entries, size_t n) {
    size_t split = 0;
    if (lanes_.size() > 1 && n >= kParallelFrom) {
      auto boundary = [&](size_t i) {
        return packer_.chunkOf(entries[i - 1]) != packer_.chunkOf(entries[i]);
      };
      size_t s = n / 2;
      while (s < n - n / 4 && !boundary(s)) ++s;
      if (s >= n - n / 4) {
        s = n / 2;
        while (s > n / 4 && !boundary(s)) --s;
      }
      if (s > n / 4 && s < n - n / 4) split = s;
    }
    if (split == 0) {
      refine(lanes_[0], entries, entries + n);
      return;
    }
    onLanes([&](Lane& lane) {
      if (lane.index == 0) refine(lane, entries, entries + split);
      else refine(lane, entries + split, entries + n);
    });
  }

  void refine(Lane& lane, uint64_t* begin, uint64_t* end) {
    struct Range {
      uint64_t* begin;
      uint64_t* end;
      unsigned level;
    };
    std::vector<Range> stack{{begin, end, 0}};
    uint64_t rekeyed = 0, scanned = 0;
    while (!stack.empty() && !stopped()) {
      const Range r = stack.back();
      stack.pop_back();
      for (uint64_t* i = r.begin; i < r.end;) {
        if (++scanned % kLookEvery == 0 && stopped()) return;
        const uint64_t chunk = packer_.chunkOf(*i);
        uint64_t* j = i + 1;
        while (j < r.end && packer_.chunkOf(*j) == chunk) ++j;
        if (j - i > 1 && packer_.continues(chunk, r.level)) {
          for (uint64_t* k = i; k < j; ++k) {
            const uint32_t recno = packer_.recnoOf(*k);
            *k = packer_.entry(packer_.chunk(lane.key, record(recno), r.level + 1), recno);
          }
          std::sort(i, j);
          stack.push_back({i, j, r.level + 1});
          rekeyed += uint64_t(j - i);
          if (rekeyed >= kLookEvery) {
            if (lane.index == 0) report(total_);
            rekeyed = 0;
            if (stopped()) return;
          }
        }
        i = j;
      }
    }
  }

  const RecordSortJob& job_;
  std::optional<Expression> probe_;
  KeyPacker packer_;
  std::vector<Lane> lanes_;
  std::unique_ptr<uint64_t[]> keys_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> done_{0};
  uint64_t total_ = 0;
};

}  // namespace

std::optional<SortedRecords> SortRecords(const RecordSortJob& job) {
  SortRun run(job);
  return run.run();
}

}  // namespace xbase
