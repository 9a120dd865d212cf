// CDX page maintenance: bulk writing, inserts that split leaves and interior
// pages, removes down to an empty tag, free-page reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "engine/base/byte_order.h"
#include "engine/index/cdx_page.h"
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

// A leaf changed in place must come out byte for byte as decoding, changing
// and encoding it gives; when the change is refused the page is untouched
// and the general path is really needed (the entry would be the last, or the
// encoded page would not fit or change its entry width).
TEST(CdxPages, InPlaceLeafEditsMatchTheEncoder) {
  using namespace xbase::index::cdx;
  std::mt19937 rng(7);
  const char* pieces[] = {"김", "AB", "A", " ", "가나다", "\xFF", "Z"};
  size_t inPlace = 0, refused = 0;
  for (int keyLength : {4, 10, 24}) {
    for (uint8_t pad : {uint8_t{0x20}, uint8_t{0x00}}) {
      auto randomKey = [&] {
        std::string s;
        for (int n = static_cast<int>(rng() % 5); n > 0; --n) s += pieces[rng() % 7];
        s.resize(static_cast<size_t>(keyLength), static_cast<char>(pad));
        return s;
      };
      for (int round = 0; round < 300; ++round) {
        // Record numbers near the widths where the entry size changes.
        const uint32_t top = std::vector<uint32_t>{200, 4000, 70000, 1u << 20, 1u << 27}[rng() % 5];
        std::set<std::pair<std::string, uint32_t>> entries;
        for (int n = 1 + static_cast<int>(rng() % 60); n > 0; --n) entries.emplace(randomKey(), 1 + rng() % top);
        auto encode = [&](const std::set<std::pair<std::string, uint32_t>>& set, Page& page) {
          Node node;
          node.attributes = kAttrLeaf;
          node.left = 0x400;
          for (const auto& [k, r] : set) node.items.push_back(Item{k, r, 0});
          return EncodeNode(node, keyLength, pad, page);
        };
        Page page;
        if (!encode(entries, page)) continue;
        const bool insert = entries.size() < 2 || rng() % 2 == 0;
        std::pair<std::string, uint32_t> entry;
        if (insert) {
          do entry = {randomKey(), 1 + rng() % (top * 2)}; while (entries.count(entry));
        } else {
          entry = *std::next(entries.begin(), static_cast<long>(rng() % entries.size()));
        }
        auto changed = entries;
        if (insert) changed.insert(entry); else changed.erase(entry);
        Page edited = page;
        const bool done = insert ? InsertIntoLeaf(edited, entry.first, entry.second, keyLength, pad)
                                 : RemoveFromLeaf(edited, entry.first, entry.second, keyLength, pad);
        Page want;
        const bool fits = encode(changed, want);
        if (done) {
          ++inPlace;
          ASSERT_TRUE(fits);
          ASSERT_EQ(edited, want) << keyLength << " " << round;
        } else {
          ++refused;
          ASSERT_EQ(edited, page);
          const bool last = insert ? entry == *changed.rbegin() : entry == *entries.rbegin();
          EXPECT_TRUE(last || !fits || want[23] != page[23]) << keyLength << " " << round;
        }
      }
    }
  }
  EXPECT_GT(inPlace, 1000u);
  EXPECT_GT(refused, 50u);
}
