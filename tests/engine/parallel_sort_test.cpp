// The packed-key sort against a plain reference sort (std::stable_sort with
// the collation's comparison), on records made here: names from a few
// Korean syllables (똠 and 쀍 among them, whose bytes sort elsewhere) so that
// keys share long prefixes and repeat, numbers with repeats and -0, empty
// dates, descending keys, a condition, one and two threads; enough records
// for the two-thread paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "engine/sort/collation.h"
#include "engine/sort/parallel_sort.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::TestLayout;

struct Records {
  TestLayout layout;
  std::vector<std::string> rows;  // record r is rows[r - 1]

  explicit Records(uint32_t count) {
    layout.field("NAME", 'C', 12).field("PRICE", 'N', 8, 2).field("JOINED", 'D', 8).field("OK", 'L', 1);
    const char* syllables[] = {"김", "똠", "쀍", "가", "나", "a", "B", " ", "힣", "뷁"};
    const char* prices[] = {"1", "-1", "0", "-0", "12.5", "", "99999.99", "-3.25", "12.50"};
    const char* dates[] = {"", "20000229", "19991231", "20000229", "00000000"};
    std::mt19937 random(15);
    for (uint32_t r = 0; r < count; ++r) {
      std::string name;
      // Most names share a two-syllable start, so prefixes repeat.
      if (random() % 4 != 0) name = "김똠";
      for (int n = int(random() % 5); n > 0; --n) name += syllables[random() % std::size(syllables)];
      rows.push_back(layout.record({name, prices[random() % std::size(prices)],
                                    dates[random() % std::size(dates)], random() % 2 ? "T" : "F"}));
    }
  }

  RecordSortJob job(const std::string& key, bool descending, const std::string& condition,
                    unsigned threads) const {
    RecordSortJob job;
    job.records = uint32_t(rows.size());
    job.recordBytes = [this](uint32_t r) {
      const std::string& row = rows[r - 1];
      return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(row.data()), row.size());
    };
    job.compileKey = [this, key] { return Expression::compile(key, layout.layout, 949); };
    if (!condition.empty())
      job.compileCondition = [this, condition] {
        return Expression::compile(condition, layout.layout, 949);
      };
    job.descending = descending;
    job.threads = threads;
    return job;
  }

  // The reference: every key evaluated, a stable sort by the plain comparison.
  std::vector<uint32_t> reference(const std::string& key, bool descending,
                                  const std::string& condition) const {
    Expression e = Expression::compile(key, layout.layout, 949);
    std::optional<Expression> c;
    if (!condition.empty()) c.emplace(Expression::compile(condition, layout.layout, 949));
    const Collation& collation = Collation::forCodePage(949);
    std::vector<uint32_t> order;
    std::vector<std::string> texts(rows.size() + 1);
    std::vector<double> numbers(rows.size() + 1);
    for (uint32_t r = 1; r <= rows.size(); ++r) {
      RecordRef ref = testing::Ref(rows[r - 1], r);
      if (c && !c->logical(ref)) continue;
      order.push_back(r);
      switch (e.type()) {
        case ValueType::Character: texts[r] = std::string(e.text(ref)); break;
        case ValueType::Numeric: numbers[r] = e.number(ref); break;
        case ValueType::Date: numbers[r] = e.date(ref); break;
        case ValueType::Logical: numbers[r] = e.logical(ref); break;
      }
    }
    auto cmp = [&](uint32_t a, uint32_t b) {
      int d = e.type() == ValueType::Character
                  ? collation.compare(texts[a], texts[b])
                  : (numbers[a] < numbers[b] ? -1 : (numbers[a] > numbers[b] ? 1 : 0));
      return descending ? d > 0 : d < 0;
    };
    std::stable_sort(order.begin(), order.end(), cmp);
    return order;
  }
};

TEST(ParallelSort, AgreesWithAReferenceSort) {
  const Records records(80000);
  struct Case {
    std::string key;
    bool descending;
    std::string condition;
  };
  const Case cases[] = {
      {"NAME", false, ""},
      {"NAME", true, ""},
      // keys that share their first chunks: refined level by level
      {"REPLICATE(\"똠\", 20) + NAME", false, ""},
      {"REPLICATE(\"똠\", 20) + NAME", true, "OK"},
      {"NAME + REPLICATE(\"a\", 30) + STR(PRICE, 9, 2)", false, ""},
      {"PRICE", false, ""},
      {"PRICE", true, ""},
      {"PRICE * 1000000 + RECNO() / 1000", false, ""},  // close doubles: the second chunk decides
      {"JOINED", false, ""},
      {"JOINED", true, "PRICE > 0"},
      {"OK", true, ""},
      {"TRIM(NAME) + STR(PRICE, 8, 2)", false, ".NOT. OK"},
  };
  for (const Case& c : cases) {
    const std::string key = testing::Cp949(c.key);
    const std::vector<uint32_t> expected = records.reference(key, c.descending, c.condition);
    for (unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(c.key + (c.descending ? " descending" : "") + " for " + c.condition + ", " +
                   std::to_string(threads) + " threads");
      std::optional<SortedRecords> sorted =
          SortRecords(records.job(key, c.descending, c.condition, threads));
      ASSERT_TRUE(sorted);
      EXPECT_EQ(sorted->order, expected);
    }
  }
}

TEST(ParallelSort, SmallTablesAndTheLongestKey) {
  for (uint32_t count : {0u, 1u, 2u, 7u}) {
    const Records records(count);
    std::optional<SortedRecords> sorted = SortRecords(records.job("NAME", false, "", 2));
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->order, records.reference("NAME", false, ""));
  }
  const Records records(100);
  EXPECT_EQ(SortRecords(records.job("NAME + NAME", false, "", 2))->longestText, 24u);
}

TEST(ParallelSort, ProgressReportsAndStops) {
  const Records records(100000);
  RecordSortJob job = records.job("NAME", false, "", 2);
  uint64_t calls = 0, last = 0, total = 0;
  job.progress = [&](uint64_t done, uint64_t all) {
    ++calls;
    EXPECT_GE(done, last);
    EXPECT_LE(done, all);
    last = done;
    total = all;
    return true;
  };
  ASSERT_TRUE(SortRecords(job));
  EXPECT_GT(calls, 2u);
  EXPECT_EQ(last, total);
  job.progress = [](uint64_t, uint64_t) { return false; };
  EXPECT_FALSE(SortRecords(job));
}

// The stop request is asked in every phase, the sort of the packed words
// and the ordering of equal runs included (where no progress is reported):
// a stop that comes there gives nothing, never a half-sorted order.
TEST(ParallelSort, AStopDuringTheSortOfTheWordsGivesNothing) {
  const Records records(200000);
  for (const char* key : {"NAME", "PRICE"}) {
    SCOPED_TRACE(key);
    RecordSortJob job = records.job(key, false, "", 2);
    std::atomic<uint64_t> asked{0};
    uint64_t askedWhenKeysWereBuilt = 0;
    job.progress = [&](uint64_t done, uint64_t total) {
      if (done == total && askedWhenKeysWereBuilt == 0) askedWhenKeysWereBuilt = asked;
      return true;
    };
    job.stopRequested = [&] {
      ++asked;
      return false;
    };
    ASSERT_TRUE(SortRecords(job));
    const uint64_t all = asked;
    ASSERT_GT(all, askedWhenKeysWereBuilt + 4);  // the later phases look too
    for (uint64_t stopAt : {askedWhenKeysWereBuilt + 1, (askedWhenKeysWereBuilt + all) / 2, all - 2}) {
      asked = 0;
      job.stopRequested = [&] { return ++asked >= stopAt; };
      EXPECT_FALSE(SortRecords(job)) << "stop at " << stopAt << " of " << all;
    }
  }
}

}  // namespace
}  // namespace xbase
