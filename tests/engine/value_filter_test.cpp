// "Filter on this value": the expression written for a record's field keeps
// exactly the live records that hold the same value (and its negation the
// others), checked against the values themselves on every field kind of the
// fixture table.
#include <gtest/gtest.h>

#include "engine/expr/query.h"
#include "engine/expr/value_filter.h"
#include "engine/table/field.h"
#include "engine/table/table.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::FixtureCopy;

// Whether records `a` and `b` hold the same value in `field`, as xBase compares it.
bool SameValue(const Table& t, int field, uint32_t a, uint32_t b) {
  switch (t.field(field).storage) {
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
      return t.asNumber(a, field) == t.asNumber(b, field);
    case Storage::Date:
      return t.asDate(a, field) == t.asDate(b, field);
    case Storage::Logical:
      return (t.asLogical(a, field) == 1) == (t.asLogical(b, field) == 1);
    default: {
      auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
      };
      return trimmed(t.asString(a, field)) == trimmed(t.asString(b, field));
    }
  }
}

TEST(ValueFilter, KeepsExactlyTheRecordsWithTheSameValue) {
  FixtureCopy f;
  Table& t = f.table;
  const uint32_t records = t.recordCount();
  for (int field = 0; field < t.fieldCount(); ++field) {
    for (uint32_t recno = 1; recno <= records; recno += 397) {
      SCOPED_TRACE(t.field(field).name + " record " + std::to_string(recno));
      const auto keep = ValueFilterExpression(t, recno, field, false);
      const auto drop = ValueFilterExpression(t, recno, field, true);
      if (t.field(field).isMemo()) {
        EXPECT_FALSE(keep);  // memos are not compared
        continue;
      }
      ASSERT_TRUE(keep && drop);
      uint32_t same = 0, live = 0;
      for (uint32_t r = 1; r <= records; ++r) {
        if (t.isDeleted(r)) continue;
        ++live;
        same += SameValue(t, field, recno, r);
      }
      Query(t, *keep);
      EXPECT_EQ(t.count(), same) << *keep;
      for (uint32_t row = 0; row < t.count(); ++row)
        ASSERT_TRUE(SameValue(t, field, recno, t.recnoAt(row))) << *keep;
      Query(t, *drop);
      EXPECT_EQ(t.count(), live - same) << *drop;
      Query(t, "");
    }
  }
}

TEST(ValueFilter, QuotesTextWithTheDelimiterItDoesNotHoldAndJoinsFilters) {
  FixtureCopy f;
  Table& t = f.table;
  const int name = t.fieldIndex("NAME");
  const struct {
    std::string stored, expected;
  } cases[] = {
      {"O\"Neil", "TRIM(NAME) == 'O\"Neil'"},
      {"it's \"x\"", "TRIM(NAME) == [it's \"x\"]"},
      {"a]\"'", ""},  // no delimiter left: nothing is offered
      {"", "EMPTY(NAME)"},
  };
  t.first();
  const uint32_t recno = t.recNo();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    t.edit();
    t.setField(name, c.stored);
    t.post();
    const auto keep = ValueFilterExpression(t, recno, name, false);
    EXPECT_EQ(keep.value_or(""), c.expected);
    if (!keep) continue;
    Query(t, *keep);
    EXPECT_GE(t.count(), 1u);
    EXPECT_EQ(t.recnoAt(0) <= recno, true);
    Query(t, "");
  }
  EXPECT_EQ(AndExpressions("", "A = 1"), "A = 1");
  EXPECT_EQ(AndExpressions("B .OR. C", "A = 1"), "(B .OR. C) .AND. (A = 1)");
  EXPECT_FALSE(ValueFilterExpression(t, 0, name, false));
  EXPECT_FALSE(ValueFilterExpression(t, recno, t.fieldCount(), false));
}

}  // namespace
}  // namespace xbase
