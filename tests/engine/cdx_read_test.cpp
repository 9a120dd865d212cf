// Reading .cdx bags written by the independent runtime: tag definitions and
// every tag's order, before and after its edits.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "index_test_util.h"

using namespace testutil;
using xbase::index::KeyType;

TEST(CdxRead, TagDefinitionsOfTheFixture) {
  xbase::Table table;
  OpenTable(table, Fixture("cust_cdx.dbf"), xbase::TableType::SXFOX);
  auto index = OpenCdxOf(table, Fixture("cust_cdx.cdx"));
  const auto& tags = index->tags();
  ASSERT_EQ(tags.size(), 4u);
  struct Want { const char* name; const char* key; KeyType type; int length; bool descending; };
  const Want want[] = {{"CUSTNO", "CUSTNO", KeyType::Numeric, 8, false},
                       {"NAME", "NAME", KeyType::Character, 30, false},
                       {"CITYNAME", "CITY + NAME", KeyType::Character, 42, false},
                       {"JOINDESC", "DToS( JOINED )", KeyType::Character, 8, true}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(tags[i].name, want[i].name);
    EXPECT_EQ(tags[i].keyExpression, want[i].key);
    EXPECT_EQ(tags[i].forExpression, "");
    EXPECT_EQ(tags[i].keyType, want[i].type);
    EXPECT_EQ(tags[i].keyLength, want[i].length);
    EXPECT_EQ(tags[i].descending, want[i].descending);
    EXPECT_FALSE(tags[i].unique);
  }
}

// Our walk of the runtime's own files gives the runtime's orders: the
// original fixture, after the edit script, and after zap + three appends.
TEST(CdxRead, WalksEveryTagAsTheRuntimeDoes) {
  struct Case { std::string dbf, cdx, orders; };
  const Case cases[] = {
      {Fixture("cust_cdx.dbf"), Fixture("cust_cdx.cdx"), Fixture("cust_cdx.")},
      {EditsFixture("after/cust_cdx.dbf"), EditsFixture("after/cust_cdx.cdx"),
       EditsFixture("after/cust_cdx.")},
      {EditsFixture("zap/cust_cdx.dbf"), EditsFixture("zap/cust_cdx.cdx"),
       EditsFixture("zap/cust_cdx.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cdx);
    xbase::Table table;
    OpenTable(table, c.dbf, xbase::TableType::SXFOX);
    auto index = OpenCdxOf(table, c.cdx);
    ASSERT_EQ(index->tags().size(), 4u);
    for (size_t t = 0; t < index->tags().size(); ++t) {
      SCOPED_TRACE(index->tags()[t].name);
      auto want = ReadOrderFile(c.orders + index->tags()[t].name + ".order.txt");
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(TagOrder(*index, t), want);
    }
  }
}

// Every stored key equals the key our evaluator and encoders make from its
// record (numbers, blanks, Korean text, blank dates).
TEST(CdxRead, StoredKeysEqualOurKeys) {
  xbase::Table table;
  OpenTable(table, EditsFixture("after/cust_cdx.dbf"), xbase::TableType::SXFOX);
  auto index = OpenCdxOf(table, EditsFixture("after/cust_cdx.cdx"));
  for (size_t t = 0; t < index->tags().size(); ++t) {
    xbase::index::TagKeyMaker maker(index->tags()[t], table.layout(), table.codePage());
    size_t checked = 0;
    index->forEachEntry(t, [&](std::string_view key, uint32_t recno) {
      xbase::RecordRef record{table.recordBytes(recno), recno};
      EXPECT_EQ(std::string(key), maker.key(record)) << index->tags()[t].name << " record " << recno;
      ++checked;
    });
    EXPECT_EQ(checked, table.recordCount());
  }
}
