// A structural index tag as the table's order: walking it gives the order
// the other runtime walks, and edits and appends keep the order in memory
// equal to a fresh walk of the index the maintainer kept true.
#include <gtest/gtest.h>

#include "engine/index/index_maintainer.h"
#include "engine/index/reindex.h"
#include "engine/index/tag_order.h"
#include "engine/table/table.h"
#include "engine_test_util.h"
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

// Unique tags (plain, descending, with a FOR condition) in both bag
// formats: the order set on the table follows each append, post and zap as
// the maintainer keeps the tag (a key under its lowest record, handed on
// when that record gives it up), equal to a fresh walk of the file and to
// the tag's rebuild.
struct UniqueCase {
  const char* name;
  TableType type;
  const char* extension;
  bool descending;
  const char* forExpression;
};

void PrintTo(const UniqueCase& c, std::ostream* out) { *out << c.name; }

class UniqueTagOrder : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueTagOrder, FollowsTheTagThroughEveryWrite) {
  const UniqueCase& c = GetParam();
  testutil::TempDir dir;
  const std::string dbf = dir.file("u.dbf");
  TableCreator creator;
  creator.createNew(dbf, c.type, 4);
  creator.createField("NAME", "C", 6, 0);
  creator.createField("N", "N", 3, 0);
  creator.createExec();
  const index::TagDefinition tag{"NAME", "NAME", c.forExpression, c.descending, true, index::KeyType::Character, 6};
  const std::string bag = dir.file(std::string("u") + c.extension);
  if (c.type == TableType::SXFOX) {
    index::WriteCdx(bag, {tag}, {{}});
  } else {
    index::WriteNsx(bag, {tag}, {{}});
  }
  Table t;
  testutil::OpenTable(t, dbf, c.type, true);
  auto order = index::TagOrder::Walk(t, "name");
  t.setOrder(order);
  // Each step: append (recno 0) or set record `recno`'s NAME and N (N > 0
  // is what the FOR condition asks); a record edited is one in the order.
  const struct {
    uint32_t recno;
    const char* name;
    const char* n;
  } steps[] = {{0, "a", "1"}, {0, "b", "1"}, {0, "a", "1"}, {0, "c", "1"}, {0, "a", "1"},
               {1, "z", "1"},   // a passes to record 3
               {3, "b", "1"},   // a passes to 5; b stays with 2
               {2, "q", "1"},   // b passes to 3
               {3, "z", "1"},   // z stays with 1; b passes to nobody
               {1, "a", "1"},   // z passes to 3; a goes from 5 to 1
               {4, "a", "1"},   // a stays with 1; c is gone
               {1, "a", "0"},   // with the FOR condition, out: a passes to 4
               {2, "a", "1"},   // q is gone; a goes to 2 (FOR) or stays with 1
               {0, "d", "0"}};  // with the FOR condition, left out
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.recno) + " " + s.name + " " + s.n);
    testutil::AppendOrEdit(t, s.recno);
    t.setField(0, s.name);
    t.setField(1, s.n);
    t.post();
    ASSERT_EQ(order->order(), Walked(t, "NAME"));
    // The view shows the order at once, a record handed a key included.
    std::vector<uint32_t> shown;
    for (uint32_t row = 0; row < t.count(); ++row) shown.push_back(t.recnoAt(row));
    EXPECT_EQ(shown, order->order());
    std::vector<uint32_t> rebuilt;
    const auto entries = index::BuildTagEntries(t, {tag});
    for (const index::KeyEntry& e : entries.front()) rebuilt.push_back(e.recno);
    if (c.descending) std::reverse(rebuilt.begin(), rebuilt.end());
    EXPECT_EQ(order->order(), rebuilt);
  }
  t.zap();
  EXPECT_TRUE(order->order().empty());
  t.setOrder(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, UniqueTagOrder,
    ::testing::Values(UniqueCase{"cdx", TableType::SXFOX, ".cdx", false, ""},
                      UniqueCase{"cdx_descending_for", TableType::SXFOX, ".cdx", true, "N > 0"},
                      UniqueCase{"nsx", TableType::SXNSX, ".nsx", false, ""},
                      UniqueCase{"nsx_descending", TableType::SXNSX, ".nsx", true, ""},
                      UniqueCase{"nsx_for", TableType::SXNSX, ".nsx", false, "N > 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xbase
