// Reading .cdx bags written by the independent runtime: tag definitions and
// every tag's order, before and after its edits.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/index/cdx_page.h"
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

// Our page encoder writes the runtime's pages byte for byte: every node page
// of its files (tag directory and tags), decoded and encoded again, comes out
// unchanged (bit widths, shared-prefix and trailing counts, free-byte count,
// the zeros between entries and keys; interior pages up to their last entry).
TEST(CdxRead, PagesReencodeByteForByte) {
  namespace cdx = xbase::index::cdx;
  for (const std::string& path : {Fixture("cust_cdx.cdx"), EditsFixture("after/cust_cdx.cdx")}) {
    SCOPED_TRACE(path);
    xbase::Table table;
    OpenTable(table, path.substr(0, path.size() - 4) + ".dbf", xbase::TableType::SXFOX);
    auto index = OpenCdxOf(table, path);
    const std::string bytes = ReadFile(path);
    // Each tag's pages: walk down from its root, level by level.
    struct TagPages { uint32_t root; int keyLength; uint8_t pad; };
    std::vector<TagPages> tags{{xbase::Le32(reinterpret_cast<const uint8_t*>(bytes.data())), 10, ' '}};
    for (size_t t = 0; t < index->tags().size(); ++t) {
      // The directory's leaf gives each tag's header offset, in name order;
      // find this tag's header by its key expression's position instead.
      for (uint32_t at = 1024; at + 1024 <= bytes.size(); at += 512) {
        auto h = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        if (h[14] == 0x60 && std::string(reinterpret_cast<const char*>(h + 512)) == index->tags()[t].keyExpression) {
          tags.push_back({xbase::Le32(h), index->tags()[t].keyLength, cdx::PadOf(index->tags()[t].keyType)});
          break;
        }
      }
    }
    ASSERT_EQ(tags.size(), index->tags().size() + 1);
    size_t pages = 0;
    for (const TagPages& tag : tags) {
      std::vector<uint32_t> pending{tag.root};
      while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        cdx::Page page;
        std::memcpy(page.data(), bytes.data() + at, cdx::kPageSize);
        cdx::Node node = cdx::DecodeNode(page, at, tag.keyLength, tag.pad, path);
        cdx::Page again;
        ASSERT_TRUE(cdx::EncodeNode(node, tag.keyLength, tag.pad, again));
        // An interior page's bytes past its entries are whatever the page
        // held before (the runtime leaves them); only a leaf is compared whole.
        const size_t used = node.leaf() ? cdx::kPageSize : 12 + node.items.size() * (tag.keyLength + 8);
        EXPECT_EQ(std::memcmp(again.data(), page.data(), used), 0) << "page at " << at;
        ++pages;
        if (!node.leaf())
          for (const auto& item : node.items) pending.push_back(item.child);
      }
    }
    EXPECT_GT(pages, 100u);
  }
}
