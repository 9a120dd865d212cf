// The .nsx bags the independent runtime wrote: their tags read and walked,
// its edit script replayed through our insert/remove, and zap.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/error.h"
#include "nsx_test_support.h"

namespace {

using namespace xbase::index;
using testutil::EditsFixture;
using nsxtest::FixtureKeys;
using testutil::ReadOrderFile;
using nsxtest::Recnos;
using nsxtest::TagNames;
using nsxtest::Walk;

uint16_t Version(const std::string& nsx) {
  const std::string bytes = testutil::ReadFile(nsx);
  return xbase::Le16(reinterpret_cast<const uint8_t*>(bytes.data()) + 4);
}

// Walks every tag: the runtime's record order, each key equal to the key of
// its record, entries in stored order.
void ExpectWalksLike(const std::string& nsx, const std::string& dbf, const std::string& orderPrefix) {
  const auto keys = FixtureKeys(dbf);
  auto index = OpenNsx(nsx, true);
  ASSERT_EQ(index->tags().size(), 3u);
  for (size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(nsx + " " + TagNames()[t]);
    const auto entries = Walk(*index, t);
    EXPECT_EQ(Recnos(entries), ReadOrderFile(orderPrefix + "." + TagNames()[t] + ".order.txt"));
    for (const auto& e : entries) {
      ASSERT_GE(e.recno, 1u);
      ASSERT_LE(e.recno, keys.size());
      ASSERT_EQ(e.key, keys[e.recno - 1][t]) << "record " << e.recno;
    }
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), EntryLess));
  }
}

TEST(NsxFixture, TagDefinitionsAsTheRuntimeListsThem) {
  auto index = OpenNsx(testutil::Fixture("cust_nsx.nsx"), true);
  const auto& tags = index->tags();
  ASSERT_EQ(tags.size(), 3u);
  struct Want { const char* name; const char* key; KeyType type; int length; };
  const Want want[] = {{"CUSTNO", "CUSTNO", KeyType::Numeric, 8},
                       {"NAME", "NAME", KeyType::Character, 30},
                       {"CITYNAME", "CITY + NAME", KeyType::Character, 42}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tags[i].name, want[i].name);
    EXPECT_EQ(tags[i].keyExpression, want[i].key);
    EXPECT_EQ(tags[i].forExpression, "");
    EXPECT_EQ(tags[i].keyType, want[i].type);
    EXPECT_EQ(tags[i].keyLength, want[i].length);
    EXPECT_FALSE(tags[i].descending);
    EXPECT_FALSE(tags[i].unique);
  }
}

TEST(NsxFixture, WalksEveryTagAsTheRuntimeDoes) {
  // The original bag (its orders are the .cdx's, which the runtime checked
  // equal), the bag after the edit script, and the bag after zap + 3 appends.
  ExpectWalksLike(testutil::Fixture("cust_nsx.nsx"), testutil::Fixture("cust_nsx.dbf"),
                  testutil::Fixture("cust_cdx"));
  ExpectWalksLike(EditsFixture("after/cust_nsx.nsx"), EditsFixture("after/cust_nsx.dbf"),
                  EditsFixture("after/cust_nsx"));
  ExpectWalksLike(EditsFixture("zap/cust_nsx.nsx"), EditsFixture("zap/cust_nsx.dbf"), EditsFixture("zap/cust_nsx"));
}

TEST(NsxFixture, EditScriptReplayedThroughInsertAndRemoveWalksAsTheRuntimes) {
  testutil::TempDir dir;
  const std::string nsx = dir.file("cust_nsx.nsx");
  testutil::CopyFile(testutil::Fixture("cust_nsx.nsx"), nsx);
  const auto before = FixtureKeys(testutil::Fixture("cust_nsx.dbf"));
  const auto after = FixtureKeys(EditsFixture("after/cust_nsx.dbf"));
  ASSERT_EQ(after.size(), 2300u);
  const uint16_t versionBefore = Version(nsx);
  {
    auto index = OpenNsx(nsx, false);
    // One update a record, as the table's writes do: a changed key leaves
    // its tag and comes back under the new key; an appended record enters.
    for (uint32_t recno = 1; recno <= after.size(); ++recno) {
      index->beginUpdate();
      for (size_t t = 0; t < 3; ++t) {
        const std::string& now = after[recno - 1][t];
        if (recno <= before.size()) {
          if (before[recno - 1][t] == now) continue;
          index->remove(t, before[recno - 1][t], recno);
        }
        index->insert(t, now, recno);
      }
      index->endUpdate();
    }
  }
  ExpectWalksLike(nsx, EditsFixture("after/cust_nsx.dbf"), EditsFixture("after/cust_nsx"));

  // The root header: version counter moved on, file size true.
  const std::string bytes = testutil::ReadFile(nsx);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_NE(xbase::Le16(p + 4), versionBefore);
  EXPECT_EQ(xbase::Le32(p + 10), bytes.size());
  EXPECT_EQ(bytes.size() % 1024, 0u);
}

TEST(NsxFixture, ZapKeepsEveryTagAndThreeAppendsMakeTheRuntimesFile) {
  testutil::TempDir dir;
  const std::string nsx = dir.file("cust_nsx.nsx");
  testutil::CopyFile(testutil::Fixture("cust_nsx.nsx"), nsx);
  const auto definitions = OpenNsx(nsx, true)->tags();
  {
    auto index = OpenNsx(nsx, false);
    index->emptyAllTags();
    for (size_t t = 0; t < 3; ++t) EXPECT_TRUE(Walk(*index, t).empty());
  }
  auto reopened = OpenNsx(nsx, false);
  const auto& tags = reopened->tags();
  ASSERT_EQ(tags.size(), definitions.size());
  for (size_t t = 0; t < tags.size(); ++t) {
    EXPECT_EQ(tags[t].name, definitions[t].name);
    EXPECT_EQ(tags[t].keyExpression, definitions[t].keyExpression);
    EXPECT_EQ(tags[t].keyType, definitions[t].keyType);
    EXPECT_EQ(tags[t].keyLength, definitions[t].keyLength);
    EXPECT_TRUE(Walk(*reopened, t).empty());
  }

  // The three appends of zap/edits-after-zap.jsonl.
  const auto keys = FixtureKeys(EditsFixture("zap/cust_nsx.dbf"));
  ASSERT_EQ(keys.size(), 3u);
  for (uint32_t recno = 1; recno <= 3; ++recno)
    for (size_t t = 0; t < 3; ++t) reopened->insert(t, keys[recno - 1][t], recno);
  reopened.reset();
  ExpectWalksLike(nsx, EditsFixture("zap/cust_nsx.dbf"), EditsFixture("zap/cust_nsx"));

  // Page for page the runtime's own file, but for the version counter.
  std::string ours = testutil::ReadFile(nsx);
  std::string theirs = testutil::ReadFile(EditsFixture("zap/cust_nsx.nsx"));
  ASSERT_EQ(ours.size(), theirs.size());
  ours.replace(4, 2, "\0\0", 2);
  theirs.replace(4, 2, "\0\0", 2);
  EXPECT_TRUE(ours == theirs);
}

TEST(NsxFixture, TagKeptByItsApplicationIsWalkedButNotChanged) {
  testutil::TempDir dir;
  const std::string nsx = dir.file("cust_nsx.nsx");
  std::string bytes = testutil::ReadFile(testutil::Fixture("cust_nsx.nsx"));
  bytes[0x3000 + 1] = 0x02;  // NAME becomes a template tag
  testutil::WriteFile(nsx, bytes);
  EXPECT_EQ(Walk(*OpenNsx(nsx, true), 1).size(), 2000u);
  try {
    OpenNsx(nsx, false);
    FAIL();
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::NotSupported);
    EXPECT_NE(std::string(e.what()).find("NAME"), std::string::npos);
  }
}

TEST(NsxFixture, ReadOnlyBagRefusesChanges) {
  auto index = OpenNsx(testutil::Fixture("cust_nsx.nsx"), true);
  EXPECT_THROW(index->insert(0, std::string(8, 'x'), 1), xbase::Error);
  EXPECT_THROW(index->emptyAllTags(), xbase::Error);
}

}  // namespace
