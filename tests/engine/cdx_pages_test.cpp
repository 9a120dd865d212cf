// CDX page maintenance: bulk writing, inserts that split leaves and interior
// pages, removes down to an empty tag, free-page reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "engine/byte_order.h"
#include "engine/index/key_encoding.h"
#include "engine_test_util.h"
#include "index_test_util.h"

using namespace testutil;
using namespace xbase::index;

namespace {

std::vector<KeyEntry> Entries(const StructuralIndex& index, size_t tag) {
  std::vector<KeyEntry> out;
  index.forEachEntry(tag, [&](std::string_view key, uint32_t recno) {
    out.push_back(KeyEntry{std::string(key), recno});
  });
  return out;
}

std::vector<TagDefinition> TwoTags() {
  TagDefinition name{"NAME", "NAME", "", false, false, KeyType::Character, 24};
  TagDefinition num{"AMOUNT", "AMOUNT", "AMOUNT > 0", true, false, KeyType::Numeric, 8};
  return {name, num};
}

}  // namespace

TEST(CdxPages, BulkWrittenBagReadsBackAndKeepsDefinitions) {
  TempDir dir;
  xbase::Table table;
  OpenTable(table, Fixture("cust_cdx.dbf"), xbase::TableType::SXFOX);
  auto original = OpenCdxOf(table, Fixture("cust_cdx.cdx"));
  std::vector<std::vector<KeyEntry>> entries;
  for (size_t t = 0; t < original->tags().size(); ++t) entries.push_back(Entries(*original, t));
  WriteCdx(dir.file("copy.cdx"), original->tags(), entries);
  auto copy = OpenCdxOf(table, dir.file("copy.cdx"));
  ASSERT_EQ(copy->tags().size(), original->tags().size());
  for (size_t t = 0; t < copy->tags().size(); ++t) {
    const TagDefinition& a = original->tags()[t];
    const TagDefinition& b = copy->tags()[t];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.keyExpression, b.keyExpression);
    EXPECT_EQ(a.forExpression, b.forExpression);
    EXPECT_EQ(a.descending, b.descending);
    EXPECT_EQ(a.keyLength, b.keyLength);
    EXPECT_EQ(a.keyType, b.keyType);
    auto got = Entries(*copy, t);
    ASSERT_EQ(got.size(), entries[t].size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, entries[t][i].key);
      EXPECT_EQ(got[i].recno, entries[t][i].recno);
    }
  }
  // Our bulk-built file is no bigger than the runtime's incrementally grown one.
  EXPECT_LE(std::filesystem::file_size(dir.file("copy.cdx")),
            std::filesystem::file_size(Fixture("cust_cdx.cdx")));
}

// Random inserts split leaves and interior pages many times; every entry
// can then be found and removed again, and pages freed on the way are
// reused by the next inserts.
TEST(CdxPages, InsertsSplitAndRemovesEmptyTheTag) {
  TempDir dir;
  const std::string path = dir.file("t.cdx");
  WriteCdx(path, TwoTags(), {{}, {}});
  std::mt19937 rng(13);
  std::set<std::pair<std::string, uint32_t>> names, amounts;
  const char* syllables[] = {"김", "이", "박", "똠", "쀍", "A", "Z", " ", "가나"};
  auto randomName = [&] {
    std::string s;
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) s += syllables[rng() % 9];
    return EncodeCharacterKey(s, 24);
  };
  {
    auto index = OpenCdx(path, false);
    index->beginUpdate();
    for (uint32_t recno = 1; recno <= 20000; ++recno) {
      std::string name = randomName();
      index->insert(0, name, recno);
      names.emplace(name, recno);
      double amount = static_cast<int>(rng() % 2001) - 1000 + (rng() % 4) * 0.25;
      std::string a = EncodeNumberKey(amount);
      index->insert(1, a, recno);
      amounts.emplace(a, recno);
    }
    index->endUpdate();
  }
  // The change counter other programs watch moved (once, at close, for
  // changes made with the file to ourselves).
  auto counter = [&] { return xbase::Le32(reinterpret_cast<const uint8_t*>(ReadFile(path).data()) + 8); };
  EXPECT_EQ(counter(), 1u);
  {
    auto shared = OpenCdx(path, false, true);
    shared->insert(0, EncodeCharacterKey("shared", 24), 99999);
    EXPECT_EQ(counter(), 2u);  // at once in shared mode
    shared->remove(0, EncodeCharacterKey("shared", 24), 99999);
    EXPECT_EQ(counter(), 3u);
  }
  auto index = OpenCdx(path, false);
  for (int t = 0; t < 2; ++t) {
    const auto& want = t == 0 ? names : amounts;
    auto got = Entries(*index, t);
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (const auto& [key, recno] : want) {
      ASSERT_EQ(got[i].key, key) << i;
      ASSERT_EQ(got[i].recno, recno) << i;
      ++i;
    }
  }
  EXPECT_THROW(index->remove(0, EncodeCharacterKey("없는", 24), 5), xbase::Error);
  const auto grown = std::filesystem::file_size(path);
  std::vector<std::pair<std::string, uint32_t>> order(names.begin(), names.end());
  std::shuffle(order.begin(), order.end(), rng);
  for (const auto& [key, recno] : order) index->remove(0, key, recno);
  EXPECT_TRUE(Entries(*index, 0).empty());
  EXPECT_EQ(Entries(*index, 1).size(), amounts.size());
  // The freed pages take the next keys: the file does not grow.
  for (const auto& [key, recno] : order) index->insert(0, key, recno);
  EXPECT_EQ(Entries(*index, 0).size(), names.size());
  EXPECT_EQ(std::filesystem::file_size(path), grown);
}
