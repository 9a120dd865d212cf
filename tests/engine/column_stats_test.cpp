// Column statistics over a small table with a field of every kind and
// damaged values: counts, blanks and damage told apart, distinct values,
// minimum and maximum in the column's order (Korean collation, not bytes),
// exact sums, the most frequent values, and the same figures with one
// thread and with several, the estimating path included. The values listed
// build filters that keep exactly the records counted.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/base/exact_sum.h"
#include "engine/expr/query.h"
#include "engine/expr/value_filter.h"
#include "engine/sort/column_stats.h"
#include "engine/table/table.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Cp949;
using testing::TempDir;

// A FoxPro table made by TableCreator, its records then written as raw
// bytes so that each can hold what no writer of ours would store.
class RawTable {
 public:
  RawTable() {
    TableCreator c;
    c.createNew(dir.file("stats.dbf"), TableType::SXFOX, 9);
    c.createField("NAME", "C", 12, 0);
    c.createField("CITY", "C", 10, 0);
    c.createField("AMOUNT", "N", 8, 2);
    c.createField("BORN", "D", 8, 0);
    c.createField("PAID", "L", 1, 0);
    c.createField("QTY", "I", 4, 0);
    c.createField("PRICE", "Y", 8, 0);
    c.createField("STAMP", "T", 8, 0);
    c.createField("NOTE", "M", 10, 0);
    c.createExec();
    Table empty;
    SetTableFile(empty, dir.file("stats.dbf"));
    empty.open();
    fields = empty.layout().fields;
    length = empty.layout().recordLength;
  }

  struct Row {
    std::string name, city, amount, born;
    char paid;
    int32_t qty;
    int64_t price;  // x 10,000
    int32_t day, ms;
    bool note;
    bool deleted = false;
  };

  void write(const std::vector<Row>& rows) {
    std::string bytes = testutil::ReadFile(dir.file("stats.dbf"));
    const size_t header = uint8_t(bytes[8]) | (uint8_t(bytes[9]) << 8);
    bytes.resize(header);
    for (const Row& r : rows) {
      std::string rec(length, ' ');
      rec[0] = r.deleted ? '*' : ' ';
      auto put = [&](int f, const std::string& v, bool right = false) {
        const FieldDescriptor& fd = fields[size_t(f)];
        rec.replace(fd.offset + (right ? fd.width - v.size() : 0), v.size(), v);
      };
      auto putLe = [&](int f, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) rec[fields[size_t(f)].offset + size_t(i)] = char(uint8_t(v >> (8 * i)));
      };
      put(0, Cp949(r.name));
      put(1, Cp949(r.city));
      put(2, r.amount, true);
      put(3, r.born);
      rec[fields[4].offset] = r.paid;
      putLe(5, uint32_t(r.qty), 4);
      putLe(6, uint64_t(r.price), 8);
      putLe(7, uint32_t(r.day) | (uint64_t(uint32_t(r.ms)) << 32), 8);
      if (r.note) put(8, "8", true);
      bytes += rec;
    }
    bytes += '\x1a';
    const uint32_t n = uint32_t(rows.size());
    for (int i = 0; i < 4; ++i) bytes[4 + size_t(i)] = char(uint8_t(n >> (8 * i)));
    testutil::WriteFile(dir.file("stats.dbf"), bytes);
    table.databaseName = dir.path();
    table.tableName = "stats.dbf";
    table.tableType = TableType::SXFOX;
    table.open();
  }

  TempDir dir;
  std::vector<FieldDescriptor> fields;
  size_t length = 1;
  Table table;
};

constexpr int32_t kDay = 2460000;  // 2023.02.24

std::vector<RawTable::Row> SmallRows() {
  return {
      {"김철수", "서울", "12.50", "20240229", 'T', 5, 125000, kDay, 3600000, true},
      {"이영희", "똠방", "-3.25", "20230229", 'F', -7, -25000, kDay, 0, false},
      {"김철수", "강릉", "", "        ", ' ', 5, 0, 0, 0, false},
      {"", "부산", "abc", "00000000", '?', 0, 10000, kDay + 1, 86400000, true},
      {"Zed", "서울", "*****", "19991231", 'X', 100, 10000, kDay - 1, 1000, false},
      {"abc", "", "100", "2024ab01", 'y', 5, 10000, kDay, 3600000, false},
      {"김철수", "서울", "12.5", "20240229", 'n', 2, 5, kDay, 3600000, true},
      {"삭제됨", "가", "999", "20000101", 'T', 999, 9990000, kDay, 0, true, true},
  };
}

struct FieldCase {
  const char* field;
  uint64_t values, blanks, invalid, distinct;
  std::string minimum, maximum;  // shown, UTF-8
  std::string firstValue;        // the most frequent, shown
  uint64_t firstCount;
};

TEST(ColumnStats, CountsOrdersAndSumsEveryKindOfField) {
  RawTable t;
  t.write(SmallRows());
  const FieldCase cases[] = {
      {"NAME", 6, 1, 0, 4, "Zed", "이영희", "김철수", 3},
      // Collation order: 강 before 똠 before 부 before 서, whatever their codes.
      {"CITY", 6, 1, 0, 4, "강릉", "서울", "서울", 3},
      {"AMOUNT", 4, 1, 2, 3, "-3.25", "100.00", "12.50", 2},
      {"BORN", 3, 2, 2, 2, "1999.12.31", "2024.02.29", "2024.02.29", 2},
      {"PAID", 4, 2, 1, 2, "F", "T", "F", 2},
      {"QTY", 7, 0, 0, 5, "-7", "100", "5", 3},
      {"PRICE", 7, 0, 0, 5, "-2.5000", "12.5000", "1.0000", 3},
      {"STAMP", 5, 1, 1, 3, "2023.02.23 00:00:01", "2023.02.24 01:00:00", "2023.02.24 01:00:00", 3},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.field);
    const int field = t.table.fieldIndex(c.field);
    const FieldDescriptor& fd = t.table.field(field);
    const ColumnStats s = ComputeColumnStats(t.table, field, {});
    EXPECT_EQ(s.records, 7u);
    EXPECT_EQ(s.values, c.values);
    EXPECT_EQ(s.blanks, c.blanks);
    EXPECT_EQ(s.invalid, c.invalid);
    EXPECT_EQ(s.distinct, c.distinct);
    EXPECT_FALSE(s.distinctEstimated || s.topEstimated);
    ASSERT_TRUE(s.minimum && s.maximum);
    EXPECT_EQ(ShownValue(fd, *s.minimum), Cp949(c.minimum));
    EXPECT_EQ(ShownValue(fd, *s.maximum), Cp949(c.maximum));
    ASSERT_FALSE(s.top.empty());
    EXPECT_EQ(ShownValue(fd, s.top[0].key), Cp949(c.firstValue));
    EXPECT_EQ(s.top[0].count, c.firstCount);
    uint64_t listed = 0;
    for (const CountedValue& v : s.top) listed += v.count;
    EXPECT_EQ(listed, s.values);
    EXPECT_FALSE(s.topCut);
    EXPECT_EQ(s.sum.has_value(), s.kind == ValueKind::Number);
  }
  const ColumnStats amount = ComputeColumnStats(t.table, t.table.fieldIndex("AMOUNT"), {});
  EXPECT_DOUBLE_EQ(*amount.sum, 121.75);
  EXPECT_DOUBLE_EQ(*amount.average, 121.75 / 4);
  const ColumnStats price = ComputeColumnStats(t.table, t.table.fieldIndex("PRICE"), {});
  EXPECT_DOUBLE_EQ(*price.sum, 12.5 - 2.5 + 1 + 1 + 1 + 0.0005);

  // Memos: whether they hold something, nothing more.
  const ColumnStats note = ComputeColumnStats(t.table, t.table.fieldIndex("NOTE"), {});
  EXPECT_EQ(note.kind, ValueKind::Memo);
  EXPECT_EQ(note.values, 3u);
  EXPECT_EQ(note.blanks, 4u);
  EXPECT_TRUE(note.top.empty());
  EXPECT_FALSE(note.minimum);

  // A view's records (the deleted one too when the view shows it).
  const std::vector<uint32_t> view = {8, 1, 3};
  ColumnStatsOptions options;
  options.records = &view;
  const ColumnStats viewed = ComputeColumnStats(t.table, t.table.fieldIndex("AMOUNT"), options);
  EXPECT_EQ(viewed.records, 3u);
  EXPECT_EQ(viewed.values, 2u);
  EXPECT_DOUBLE_EQ(*viewed.sum, 1011.5);

  EXPECT_THROW(ComputeColumnStats(t.table, 9, {}), Error);
}

TEST(ColumnStats, ListedValuesBuildFiltersThatKeepTheirRecords) {
  RawTable t;
  t.write(SmallRows());
  for (const char* name : {"NAME", "CITY", "AMOUNT", "BORN", "PAID", "QTY", "PRICE"}) {
    SCOPED_TRACE(name);
    const int field = t.table.fieldIndex(name);
    const FieldDescriptor& fd = t.table.field(field);
    const ColumnStats s = ComputeColumnStats(t.table, field, {});
    std::vector<std::string> parts;
    uint64_t expected = 0;
    for (const CountedValue& v : s.top) {
      const auto keep = ValueKeyExpression(fd, v.key);
      ASSERT_TRUE(keep);
      Query(t.table, *keep);
      // An unknown logical reads as false: .NOT. PAID keeps those too.
      const uint64_t unknown = fd.storage == Storage::Logical && v.key == "F" ? s.blanks + s.invalid : 0;
      EXPECT_EQ(t.table.count(), v.count + unknown) << *keep;
      if (parts.size() < 2) {
        parts.push_back(*keep);
        expected += v.count + unknown;
      }
    }
    Query(t.table, AnyOfExpressions(parts));
    EXPECT_EQ(t.table.count(), expected) << AnyOfExpressions(parts);
    Query(t.table, "");
  }
  // A damaged value has no literal: "filter on this value" offers nothing
  // rather than an expression that does not parse or keeps other records.
  const struct {
    const char* field;
    uint32_t recno;
  } damaged[] = {{"AMOUNT", 4}, {"AMOUNT", 5}, {"BORN", 2}, {"BORN", 6}, {"PAID", 5}};
  for (const auto& d : damaged) {
    SCOPED_TRACE(std::string(d.field) + " " + std::to_string(d.recno));
    EXPECT_FALSE(ValueFilterExpression(t.table, d.recno, t.table.fieldIndex(d.field), false));
  }
}

// A bigger table whose values outgrow a small exact bound, so the estimated
// path runs; every figure must come out the same on one thread and on
// several (the passes split the records differently).
TEST(ColumnStats, SameFiguresOnOneThreadAndOnSeveral) {
  RawTable t;
  std::vector<RawTable::Row> rows;
  for (uint32_t i = 0; i < 6000; ++i) {
    // Three heavy values among many rare ones.
    const uint32_t v = i % 10 < 3 ? i % 10 : 100 + (i * 7919u) % 2500;
    const std::string amount = std::to_string(v) + "." + std::to_string(i % 7) + "1";
    rows.push_back({"N" + std::to_string(v), "C" + std::to_string(v % 50), amount, "20240101", 'T',
                    int32_t(v), int64_t(v) * 3, kDay + int32_t(v), 0, i % 3 == 0, i % 97 == 0});
  }
  t.write(rows);
  for (const char* name : {"NAME", "CITY", "AMOUNT", "QTY", "STAMP", "NOTE"}) {
    SCOPED_TRACE(name);
    const int field = t.table.fieldIndex(name);
    ColumnStatsOptions options;
    options.exactDistinct = 200;
    options.threads = 1;
    const ColumnStats one = ComputeColumnStats(t.table, field, options);
    for (unsigned threads : {2u, 3u, 8u}) {
      options.threads = threads;
      const ColumnStats many = ComputeColumnStats(t.table, field, options);
      EXPECT_EQ(many.values, one.values);
      EXPECT_EQ(many.blanks, one.blanks);
      EXPECT_EQ(many.distinct, one.distinct);
      EXPECT_EQ(many.minimum, one.minimum);
      EXPECT_EQ(many.maximum, one.maximum);
      if (one.sum) {
        EXPECT_EQ(std::memcmp(&*many.sum, &*one.sum, sizeof(double)), 0) << *many.sum << " " << *one.sum;
      }
      ASSERT_EQ(many.top.size(), one.top.size());
      for (size_t i = 0; i < one.top.size(); ++i) {
        EXPECT_EQ(many.top[i].key, one.top[i].key);
        EXPECT_EQ(many.top[i].count, one.top[i].count);
      }
    }
    if (one.kind == ValueKind::Memo) continue;
    EXPECT_TRUE(one.topCut);  // more than the 20 listed
    if (std::string(name) == "CITY") {
      EXPECT_FALSE(one.distinctEstimated);
      continue;
    }
    // Far more than 200 distinct values: estimated within a few percent,
    // the most frequent ones found with their exact counts.
    EXPECT_TRUE(one.distinctEstimated && one.topEstimated);
    options.exactDistinct = 100000;
    const ColumnStats exact = ComputeColumnStats(t.table, field, options);
    EXPECT_FALSE(exact.distinctEstimated);
    EXPECT_NEAR(double(one.distinct), double(exact.distinct), double(exact.distinct) * 0.03);
    ASSERT_EQ(one.top.size(), exact.top.size());
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(one.top[i].key, exact.top[i].key);
      EXPECT_EQ(one.top[i].count, exact.top[i].count);
    }
  }
}

TEST(ColumnStats, ExactSumDoesNotDependOnOrderOrGrouping) {
  const double values[] = {1e20, 1.0, -1e20, 0.1, 0.2, 1e-300, -0.3, 3.5e15, 7.25};
  ExactSum forward, backward, left, right;
  for (double v : values) forward.add(v);
  for (size_t i = std::size(values); i-- > 0;) backward.add(values[i]);
  for (size_t i = 0; i < std::size(values); ++i) (i < 4 ? left : right).add(values[i]);
  left.merge(right);
  EXPECT_EQ(forward.value(), backward.value());
  EXPECT_EQ(forward.value(), left.value());
  ExactSum cancel;
  cancel.add(1e20);
  cancel.add(1.0);
  cancel.add(-1e20);
  EXPECT_EQ(cancel.value(), 1.0);
  ExactSum negative;
  negative.add(-2.5);
  negative.add(0.25);
  EXPECT_EQ(negative.value(), -2.25);
}

}  // namespace
}  // namespace xbase
