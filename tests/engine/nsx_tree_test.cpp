// .nsx tags changed entry by entry: trees several levels deep, removal down
// to an empty tag, page reuse, bulk build against incremental build, the
// version counter, and two writers sharing a bag.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "engine/base/error.h"
#include "engine/index/nsx_header.h"
#include "engine/index/nsx_page.h"
#include "nsx_test_support.h"

namespace {

using namespace xbase::index;
using nsxtest::Walk;

// Long keys make pages hold few entries (4 a branch), so a few thousand
// entries give a tree of four or more levels.
constexpr int kLongKey = 200;

// Builds a tag whose key expression is its own name; the other fields keep their defaults unless a
// test sets them.
TagDefinition Tag(const std::string& name, KeyType type, int length) {
  TagDefinition t;
  t.name = name;
  t.keyExpression = name;
  t.keyType = type;
  t.keyLength = length;
  return t;
}

// Keys with shared starts, runs of one byte, FF bytes and repeats, so every
// way of storing a leaf entry occurs.
std::vector<KeyEntry> RandomEntries(size_t count, uint32_t seed, uint32_t firstRecno = 1) {
  // Entries depend only on the seed, so the shared-writer test gets two different sets from seeds
  // 31 and 32.
  std::mt19937 rng(seed);
  std::vector<KeyEntry> entries;
  const char alphabet[] = {'A', 'B', 'C', ' ', '\xFF', '\xB0'};
  for (size_t i = 0; i < count; ++i) {
    std::string key;
    // One entry in eight reuses an earlier key under a new record number, so equal keys must be
    // ordered by record number; record numbers run consecutively from firstRecno.
    if (!entries.empty() && rng() % 8 == 0) {
      key = entries[rng() % entries.size()].key;  // an existing key again
    } else {
      // The key is built from runs of 1 to 6 copies of one byte and may overshoot `length`; the
      // resize to kLongKey pads or cuts it anyway.
      const size_t length = 1 + rng() % 60;
      while (key.size() < length) key.append(1 + rng() % 6, alphabet[rng() % 6]);
      key.resize(kLongKey, ' ');
    }
    entries.push_back({key, firstRecno + static_cast<uint32_t>(i)});
  }
  return entries;
}

// The expected walk order: a tag walk must yield entries in EntryLess order.
std::vector<KeyEntry> Sorted(std::vector<KeyEntry> entries) {
  std::sort(entries.begin(), entries.end(), EntryLess);
  return entries;
}

// Compares position by position, so the same entries in another order count as different.
bool SameEntries(const std::vector<KeyEntry>& a, const std::vector<KeyEntry>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const KeyEntry& x, const KeyEntry& y) {
           return x.key == y.key && x.recno == y.recno;
         });
}

// Read from the root header: version at offset 4, free-list head at 6, and the recorded file size
// at 10; `size` is the real file size and `freePages` the length of the free list.
struct FileFacts {
  uint16_t version;
  uint32_t freePage;
  uint32_t sizeField;
  size_t size;
  size_t freePages;
  int depth;  // of the first tag
};

FileFacts Facts(const std::string& path) {
  using namespace xbase::index::nsx;
  const std::string bytes = testutil::ReadFile(path);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  FileFacts f{xbase::Le16(p + 4), xbase::Le32(p + 6), xbase::Le32(p + 10), bytes.size(), 0, 0};
  // Follows the free list until kNoPage, a link past the end of the file, or 100000 steps, so a
  // damaged or looping list cannot hang the test.
  for (uint32_t page = f.freePage; page != kNoPage && page + size_t{1024} <= bytes.size() && f.freePages < 100000;
       ++f.freePages)
    page = xbase::Le32(p + page + kFreeLinkOffset);
  // The 32-bit value at offset 26 of the root header locates the first tag's header.
  const TagHeader tag = ParseTagHeader(p + xbase::Le32(p + 26), path);
  uint32_t page = tag.root;
  // Counts levels by going down the first child until a leaf is reached, so a root that is itself
  // a leaf has depth 1.
  for (;;) {
    ++f.depth;
    // An empty previous key holds because the first child always leads to the leftmost page, which
    // has no key before it.
    const Node node = DecodePage(p + page, FormatOf(tag), "", path);
    if (node.leaf) break;
    page = node.children[0];
  }
  return f;
}

TEST(NsxTree, DeepTreeGrowsAndShrinksToEmptyReusingPages) {
  testutil::TempDir dir;
  const std::string path = dir.file("deep.nsx");
  WriteNsx(path, {Tag("LONG", KeyType::Character, kLongKey)}, {{}});
  const auto entries = RandomEntries(3000, 7);
  std::vector<KeyEntry> in;
  {
    auto index = OpenNsx(path, false);
    for (size_t i = 0; i < entries.size(); ++i) {
      index->insert(0, entries[i].key, entries[i].recno);
      in.push_back(entries[i]);
      if (i % 500 == 499) {
        // A second, read-only handle reads the file while the writer stays open, so every 500
        // inserts the tree on disk must already walk correctly.
        ASSERT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(in))) << i;
      }
    }
  }
  ASSERT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(in)));
  const FileFacts grown = Facts(path);
  EXPECT_GE(grown.depth, 4);
  // The size recorded in the header must match the real file size after growth.
  EXPECT_EQ(grown.sizeField, grown.size);

  // Remove half in random order: merged pages go to the free list.
  std::vector<KeyEntry> order = entries;
  // A different seed from the one that built the entries removes them in an order unrelated to
  // insertion.
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  const size_t half = order.size() / 2;
  {
    auto index = OpenNsx(path, false);
    for (size_t i = 0; i < half; ++i) index->remove(0, order[i].key, order[i].recno);
  }
  std::vector<KeyEntry> left(order.begin() + static_cast<std::ptrdiff_t>(half), order.end());
  ASSERT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(left)));
  const FileFacts shrunk = Facts(path);
  ASSERT_GT(shrunk.freePages, 0u);
  // Removal never shrinks the file; merged pages stay in it on the free list.
  EXPECT_EQ(shrunk.size, grown.size);

  // Putting entries back takes free pages before the file grows.
  {
    auto index = OpenNsx(path, false);
    for (size_t i = 0; i < half; ++i) {
      const size_t before = std::filesystem::file_size(path);
      index->insert(0, order[i].key, order[i].recno);
      // Growth is allowed only once the free list is empty, i.e. its head at offset 6 reads
      // kNoPage.
      if (std::filesystem::file_size(path) != before) {
        const std::string head = testutil::ReadFile(path).substr(0, 16);
        ASSERT_EQ(xbase::Le32(reinterpret_cast<const uint8_t*>(head.data()) + 6), xbase::index::nsx::kNoPage)
            << "the file grew while pages were free";
      }
      left.push_back(order[i]);
    }
  }
  ASSERT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(left)));
  // Entries come back in a different order than they were first inserted, so splits can differ; up
  // to 8 extra pages are tolerated.
  EXPECT_LE(Facts(path).size, grown.size + 8 * 1024);

  // Down to an empty tag: a root leaf without entries.
  {
    auto index = OpenNsx(path, false);
    std::shuffle(left.begin(), left.end(), std::mt19937(13));
    for (size_t i = 0; i < left.size(); ++i) {
      index->remove(0, left[i].key, left[i].recno);
      if (i % 700 == 0) {
        // Read back from the file, so that every leaf is decoded against the
        // key before it as it now stands.
        std::vector<KeyEntry> rest(left.begin() + static_cast<std::ptrdiff_t>(i) + 1, left.end());
        ASSERT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(rest))) << i;
      }
    }
    // The writer's own handle must see the empty tag as well as a fresh reader does.
    EXPECT_TRUE(Walk(*index, 0).empty());
  }
  EXPECT_TRUE(Walk(*OpenNsx(path, true), 0).empty());
  const FileFacts empty = Facts(path);
  EXPECT_EQ(empty.depth, 1);
  // Every page is 1024 bytes, so an empty tag with f free pages gives a file of (3 + f) × 1024
  // bytes.
  EXPECT_EQ(empty.size / 1024, 3u + empty.freePages);  // root header, tag header, root leaf
}

TEST(NsxTree, BulkBuildWalksLikeIncrementalBuild) {
  testutil::TempDir dir;
  const std::vector<TagDefinition> tags{Tag("LONG", KeyType::Character, kLongKey), Tag("NUM", KeyType::Numeric, 8),
                                        Tag("SHORT", KeyType::Character, 3)};
  auto longEntries = RandomEntries(4000, 21);
  std::vector<KeyEntry> numbers, shorts;
  std::mt19937 rng(5);
  for (uint32_t r = 1; r <= 20000; ++r) {
    // rng() % 5000 - 2500.5 gives numbers from -2500.5 to 2498.5, so negative and positive keys
    // mix and, over 20000 records, many keys repeat.
    numbers.push_back({EncodeNumberKey(static_cast<double>(static_cast<int>(rng() % 5000)) - 2500.5), r});
    // Only three distinct SHORT keys spread over 20000 records, so runs of equal keys span many
    // pages and are ordered by record number alone.
    shorts.push_back({std::string(1, static_cast<char>('A' + rng() % 3)) + "  ", r});
  }
  const std::vector<std::vector<KeyEntry>> sorted{Sorted(longEntries), Sorted(numbers), Sorted(shorts)};

  const std::string bulk = dir.file("bulk.nsx");
  WriteNsx(bulk, tags, sorted);
  const std::string incremental = dir.file("incremental.nsx");
  WriteNsx(incremental, tags, {{}, {}, {}});
  {
    auto index = OpenNsx(incremental, false);
    const std::vector<KeyEntry>* lists[] = {&longEntries, &numbers, &shorts};
    for (size_t t = 0; t < 3; ++t) {
      // Each tag's inserts form one update, as the table's writes group them.
      index->beginUpdate();
      for (const auto& e : *lists[t]) index->insert(t, e.key, e.recno);
      index->endUpdate();
    }
  }
  auto a = OpenNsx(bulk, false);
  auto b = OpenNsx(incremental, true);
  for (size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(a->tags()[t].name, tags[t].name);
    EXPECT_TRUE(SameEntries(Walk(*a, t), sorted[t])) << tags[t].name;
    EXPECT_TRUE(SameEntries(Walk(*b, t), sorted[t])) << tags[t].name;
  }
  EXPECT_GT(Facts(bulk).depth, 2);
  // A bulk-built tree takes changes too (its full pages split at once).
  for (uint32_t r = 20001; r <= 20500; ++r) a->insert(1, EncodeNumberKey(r % 7), r);
  // Removes records 1, 4, 7 and so on, the same records that the (r - 1) % 3 != 0 filter leaves
  // out of shortsNow.
  for (uint32_t r = 1; r <= 20000; r += 3) a->remove(2, shorts[r - 1].key, r);
  auto numbersNow = numbers;
  for (uint32_t r = 20001; r <= 20500; ++r) numbersNow.push_back({EncodeNumberKey(r % 7), r});
  std::vector<KeyEntry> shortsNow;
  for (uint32_t r = 1; r <= 20000; ++r)
    if ((r - 1) % 3 != 0) shortsNow.push_back(shorts[r - 1]);
  // The writer is dropped before `c` opens, so the read sees all of its changes.
  a.reset();
  auto c = OpenNsx(bulk, true);
  EXPECT_TRUE(SameEntries(Walk(*c, 1), Sorted(numbersNow)));
  EXPECT_TRUE(SameEntries(Walk(*c, 2), Sorted(shortsNow)));
  // LONG was not touched and must walk exactly as it was built.
  EXPECT_TRUE(SameEntries(Walk(*c, 0), sorted[0]));
}

TEST(NsxTree, AppendsInKeyOrderFillTheirPages) {
  testutil::TempDir dir;
  std::vector<KeyEntry> entries;
  // Keys r × 3.5 rise with r, so each insert goes after every entry already in the tag.
  for (uint32_t r = 1; r <= 30000; ++r) entries.push_back({EncodeNumberKey(r * 3.5), r});
  const std::string bulk = dir.file("bulk.nsx"), appended = dir.file("appended.nsx");
  WriteNsx(bulk, {Tag("ID", KeyType::Numeric, 8)}, {entries});
  WriteNsx(appended, {Tag("ID", KeyType::Numeric, 8)}, {{}});
  {
    auto index = OpenNsx(appended, false);
    for (const auto& e : entries) index->insert(0, e.key, e.recno);
  }
  EXPECT_TRUE(SameEntries(Walk(*OpenNsx(appended, true), 0), entries));
  // Bulk-built leaves keep a fifth free; appended ones are full.
  EXPECT_LE(Facts(appended).size, Facts(bulk).size);
}

// A FOR expression with bytes above 0x7F, a descending tag, a unique tag and four key types must
// read back unchanged.
TEST(NsxTree, TagDefinitionsSurviveTheWriter) {
  testutil::TempDir dir;
  const std::string path = dir.file("defs.nsx");
  std::vector<TagDefinition> tags{Tag("NAME", KeyType::Character, 30), Tag("JOINED", KeyType::Date, 8),
                                  Tag("ACTIVE", KeyType::Logical, 1), Tag("PRICE", KeyType::Numeric, 8)};
  tags[0].forExpression = "!DELETED() .AND. CITY = \"\xBC\xAD\xBF\xEF\"";
  tags[0].keyExpression = "UPPER(NAME)";
  tags[1].descending = true;
  tags[1].keyExpression = "JOINED";
  tags[2].unique = true;
  WriteNsx(path, tags, {{}, {{EncodeDateKey(2451545), 3}}, {{"F", 1}, {"T", 2}}, {}});
  auto index = OpenNsx(path, true);
  ASSERT_EQ(index->tags().size(), tags.size());
  for (size_t t = 0; t < tags.size(); ++t) {
    const TagDefinition& got = index->tags()[t];
    EXPECT_EQ(got.name, tags[t].name);
    EXPECT_EQ(got.keyExpression, tags[t].keyExpression);
    EXPECT_EQ(got.forExpression, tags[t].forExpression);
    EXPECT_EQ(got.keyType, tags[t].keyType);
    EXPECT_EQ(got.keyLength, tags[t].keyLength);
    EXPECT_EQ(got.descending, tags[t].descending);
    EXPECT_EQ(got.unique, tags[t].unique);
  }
  EXPECT_EQ(Walk(*index, 2).size(), 2u);
  // The only DATE entry belongs to record 3.
  EXPECT_EQ(Walk(*index, 1)[0].recno, 3u);

  // What the headers cannot hold is refused before a byte is written.
  TagDefinition longName = Tag("ABCDEFGHIJKLM", KeyType::Character, 4);
  EXPECT_THROW(WriteNsx(dir.file("bad.nsx"), {longName}, {{}}), xbase::Error);
  EXPECT_THROW(WriteNsx(dir.file("bad.nsx"), {Tag("K", KeyType::Character, 250)}, {{}}), xbase::Error);
  EXPECT_THROW(WriteNsx(dir.file("bad.nsx"), {Tag("K", KeyType::Character, 2)}, {{{"BB", 1}, {"AA", 2}}}),
               xbase::Error);
  EXPECT_FALSE(std::filesystem::exists(dir.file("bad.nsx")));
}

TEST(NsxTree, VersionCounterMovesOncePerUpdateAndFailedChangesWriteNothing) {
  testutil::TempDir dir;
  const std::string path = dir.file("v.nsx");
  WriteNsx(path, {Tag("K", KeyType::Character, 4)}, {{{"BBBB", 1}}});
  const uint16_t v0 = Facts(path).version;
  auto index = OpenNsx(path, false);
  index->insert(0, "AAAA", 2);
  // An insert outside beginUpdate/endUpdate counts as one update on its own.
  EXPECT_EQ(Facts(path).version, v0 + 1);
  index->beginUpdate();
  // 297 inserts inside one update move the counter only once.
  for (uint32_t r = 3; r < 300; ++r) index->insert(0, "CCCC", r);
  index->endUpdate();
  EXPECT_EQ(Facts(path).version, v0 + 2);
  EXPECT_EQ(Facts(path).sizeField, Facts(path).size);

  // Snapshot of the file, so the failed calls below can be shown to have written nothing.
  const std::string bytes = testutil::ReadFile(path);
  try {
    // Removing an entry the tag does not hold reports Corruption.
    index->remove(0, "ZZZZ", 1);
    FAIL();
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Corruption);
  }
  // An entry already present, and a key longer than the tag's 4 bytes, are both refused.
  EXPECT_THROW(index->insert(0, "AAAA", 2), xbase::Error);
  EXPECT_THROW(index->insert(0, "TOO LONG", 2), xbase::Error);
  EXPECT_EQ(testutil::ReadFile(path), bytes);
  // 1 built + 1 inserted + 297 from the update = 299, none added by the failed calls.
  EXPECT_EQ(Walk(*index, 0).size(), 299u);
}

TEST(NsxTree, FreePageInAnotherFormIsLeftAlone) {
  testutil::TempDir dir;
  const std::string path = dir.file("free.nsx");
  std::vector<KeyEntry> entries;
  // 40 records over 20 distinct keys, two records for each key.
  for (uint32_t r = 1; r <= 40; ++r) entries.push_back({std::string(1, static_cast<char>('A' + r % 20)) + "   ", r});
  WriteNsx(path, {Tag("K", KeyType::Character, 4)}, {Sorted(entries)});
  // Point the free list at the tag's root leaf: a page in use, not in the
  // form this program gives free pages.
  std::string bytes = testutil::ReadFile(path);
  // Writes the four bytes at 0x402 over the free-list head at offset 6, so the head names the root
  // leaf.
  bytes.replace(6, 4, bytes.substr(0x400 + 2, 4));
  testutil::WriteFile(path, bytes);
  {
    auto index = OpenNsx(path, false);
    for (uint32_t r = 41; r <= 400; ++r) {
      const KeyEntry e{std::string(1, static_cast<char>('A' + r % 20)) + "   ", r};
      index->insert(0, e.key, e.recno);
      entries.push_back(e);
    }
  }
  EXPECT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(entries)));
  // The file must have grown, showing the inserts allocated new pages instead of taking the named
  // page.
  EXPECT_GT(Facts(path).size, bytes.size());
}

TEST(NsxTree, TwoSharedWritersKeepBothSetsOfChanges) {
  testutil::TempDir dir;
  const std::string path = dir.file("shared.nsx");
  WriteNsx(path, {Tag("LONG", KeyType::Character, kLongKey)}, {{}});
  const auto mine = RandomEntries(400, 31, 1);
  const auto theirs = RandomEntries(400, 32, 1001);

  // Two handles in this process, taking turns: each must see the other's
  // pages, root and free list before changing the tag.
  {
    // The third argument opens both handles for shared writing in this process; their inserts
    // alternate one by one.
    auto a = OpenNsx(path, false, true);
    auto b = OpenNsx(path, false, true);
    for (size_t i = 0; i < 200; ++i) {
      a->insert(0, mine[i].key, mine[i].recno);
      b->insert(0, theirs[i].key, theirs[i].recno);
    }
    // b removes entries that only a inserted, which works only if b reads a's pages, root and free
    // list.
    for (size_t i = 0; i < 100; ++i) b->remove(0, mine[i].key, mine[i].recno);
    std::vector<KeyEntry> want(mine.begin() + 100, mine.begin() + 200);
    want.insert(want.end(), theirs.begin(), theirs.begin() + 200);
    EXPECT_TRUE(SameEntries(Walk(*a, 0), Sorted(want)));
    EXPECT_TRUE(SameEntries(Walk(*b, 0), Sorted(want)));
  }

  // Two processes at once.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      auto index = OpenNsx(path, false, true);
      for (size_t i = 200; i < 400; ++i) index->insert(0, theirs[i].key, theirs[i].recno);
    } catch (...) {
      // Any failure in the child becomes exit status 1, which the parent checks below.
      status = 1;
    }
    ::_exit(status);
  }
  {
    auto index = OpenNsx(path, false, true);
    for (size_t i = 200; i < 400; ++i) index->insert(0, mine[i].key, mine[i].recno);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // mine[0..100) were removed above, so the survivors are mine[100..400) and all of theirs.
  std::vector<KeyEntry> want(mine.begin() + 100, mine.end());
  want.insert(want.end(), theirs.begin(), theirs.end());
  EXPECT_TRUE(SameEntries(Walk(*OpenNsx(path, true), 0), Sorted(want)));
}

}  // namespace
