// A structural index tag as the table's order: walking it gives the order
// the other runtime walks, and edits and appends keep the order in memory
// equal to a fresh walk of the index the maintainer kept true.
#include <gtest/gtest.h>

#include "engine/index/tag_order.h"
#include "engine/table/table.h"
#include "expr_test_support.h"
#include "index_test_util.h"

namespace xbase {
namespace {

using testing::FixtureCopy;

std::vector<uint32_t> Walked(const Table& t, const std::string& tag) {
  return index::TagOrder::Walk(t, tag)->order();
}

TEST(TagOrder, WalksEveryTagAsTheOtherRuntimeDoesAndListsThem) {
  FixtureCopy f;
  const std::vector<index::TagChoice> tags = index::ListTagOrders(f.table);
  ASSERT_EQ(tags.size(), 4u);
  for (const index::TagChoice& c : tags) {
    SCOPED_TRACE(c.tag.name);
    EXPECT_EQ(c.unusable, "");
    EXPECT_EQ(Walked(f.table, c.tag.name),
              testutil::ReadOrderFile(std::string(RAVOLIN_FIXTURES) + "/cust_cdx." + c.tag.name + ".order.txt"));
  }
  EXPECT_THROW(Walked(f.table, "NOSUCH"), Error);
}

TEST(TagOrder, EditsAndAppendsKeepTheOrderAsTheIndexHasIt) {
  FixtureCopy f;
  Table& t = f.table;
  for (const char* tag : {"NAME", "JOINDESC", "CITYNAME"}) {
    SCOPED_TRACE(tag);
    auto order = index::TagOrder::Walk(t, tag);
    t.setOrder(order);
    const int name = t.fieldIndex("NAME"), joined = t.fieldIndex("JOINED"), city = t.fieldIndex("CITY");
    // Move records to the front, the end and the middle of the order, and
    // append one.
    const struct {
      uint32_t recno;
      int field;
      const char* value;
    } edits[] = {{5, name, "AAA"}, {17, name, "zzz"}, {17, joined, "19000101"},
                 {900, joined, "20991231"}, {33, city, "Busan"}, {33, name, ""}};
    for (const auto& e : edits) {
      t.go(e.recno);
      t.edit();
      t.setField(e.field, e.value);
      t.post();
      ASSERT_EQ(order->order(), Walked(t, tag));
    }
    t.append();
    t.setField(name, "MMM");
    t.setField(joined, "20200202");
    t.post();
    EXPECT_EQ(order->order(), Walked(t, tag));
    t.setOrder(nullptr);
  }
}

}  // namespace
}  // namespace xbase
