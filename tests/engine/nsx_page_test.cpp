// .nsx page codec: how one leaf entry is stored, round trips, and pages
// whose bytes break the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>
#include <string>

#include "engine/base/error.h"
#include "engine/index/nsx_page.h"
#include "engine_test_util.h"

namespace {

using namespace xbase::index;
using namespace xbase::index::nsx;

// Builds raw bytes from ints, so 0x00 and values above 0x7F can be written without string escapes.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Keys are fixed length: pads with `pad`, or cuts, to exactly n bytes.
std::string Pad(std::string s, size_t n, char pad = ' ') {
  s.resize(n, pad);
  return s;
}

// One leaf entry as the encoder must store it, given the tag's key length and pad byte and the key
// stored just before it.
struct EntryCase {
  const char* why;
  size_t keyLength;
  char pad;
  std::string previous;  // "" = first entry of the tag
  std::string key;
  // Begins with the entry's size byte, then the count of leading bytes shared with `previous`
  // (absent when the whole key repeats), then what remains of the key.
  std::string stored;    // the entry after its 2 record-number bytes (size counts them)
};

// Lets gtest name a failing case by its `why` instead of dumping its bytes.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.why; }

class NsxLeafEntry : public testing::TestWithParam<EntryCase> {};

// The page header must read: leaf kind, record numbers 2 bytes wide, 1 entry, and used bytes
// little-endian at 4 and 5, equal to the 6-byte header plus 2 record-number bytes plus the stored
// bytes; the first case gives 6 + 2 + 5 = 13.
TEST_P(NsxLeafEntry, StoredAsTheFormatDoesAndReadBack) {
  const EntryCase& c = GetParam();
  const KeyFormat format{c.keyLength, c.pad};
  Node leaf;
  leaf.entries.push_back({c.key, 0x0102});
  uint8_t page[kPageSize];
  // Encoded as a non-root page, so page[0] is kNodeLeaf alone; the branch test passes true and
  // expects kNodeRoot.
  EncodePage(leaf, false, c.previous, format, page);
  EXPECT_EQ(page[0], kNodeLeaf);
  EXPECT_EQ(page[1], 2);
  EXPECT_EQ(page[2], 1);
  const size_t used = page[4] | (page[5] << 8);
  EXPECT_EQ(used, 6 + 2 + c.stored.size());
  // Record number 0x0102 is stored low byte first.
  EXPECT_EQ(page[6], 0x02);
  EXPECT_EQ(page[7], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page) + 8, c.stored.size()), c.stored);

  // Decoding needs the same previous key, since shared leading bytes are taken from it; the result
  // must be the full padded key.
  const Node back = DecodePage(page, format, c.previous, "test page");
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].key, c.key);
  EXPECT_EQ(back.entries[0].recno, 0x0102u);
}

// In "shared start", "Kim" and "Kimberly" padded to 10 share 3 bytes, so the dup byte is 3 and the
// trailing blanks of "berly" are dropped; the size byte is 2 record-number bytes + size + dup + 5
// = 9. A repeated key stores only its size, 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, NsxLeafEntry,
    testing::Values(
        EntryCase{"first entry, trailing blanks dropped", 10, ' ', "", Pad("Kim", 10), Bytes({7, 0, 'K', 'i', 'm'})},
        EntryCase{"same key as the previous: no dup byte", 10, ' ', Pad("Kim", 10), Pad("Kim", 10), Bytes({3})},
        EntryCase{"shared start", 10, ' ', Pad("Kim", 10), Pad("Kimberly", 10),
                  Bytes({9, 3, 'b', 'e', 'r', 'l', 'y'})},
        EntryCase{"run of 8 blanks inside the key", 20, ' ', "", Pad(Pad("AB", 10) + "CD", 20),
                  Bytes({11, 0, 'A', 'B', 0xFF, 8, ' ', 'C', 'D'})},
        EntryCase{"three equal bytes stay as they are", 10, ' ', "", Pad("AAAB", 10),
                  Bytes({8, 0, 'A', 'A', 'A', 'B'})},
        EntryCase{"one FF byte", 10, ' ', "", Pad("A\xFF" "B", 10), Bytes({8, 0, 'A', 0xFF, 1, 'B'})},
        EntryCase{"run of FF bytes", 10, ' ', "", Pad("\xFF\xFF\xFF", 10), Bytes({7, 0, 0xFF, 3, 0xFF})},
        EntryCase{"nothing to drop: stored raw", 4, ' ', "", "ABCD", Bytes({8, 0, 'A', 'B', 'C', 'D'})},
        EntryCase{"coding longer than the key: raw, FF literal", 2, ' ', "", "A\xFF", Bytes({6, 0, 'A', 0xFF})},
        EntryCase{"number key: trailing 00 dropped", 8, '\0', "", Bytes({0xC0, 0x83, 0x30, 0, 0, 0, 0, 0}),
                  Bytes({7, 0, 0xC0, 0x83, 0x30})},
        EntryCase{"number key after another", 8, '\0', Bytes({0xC0, 0x83, 0x30, 0, 0, 0, 0, 0}),
                  Bytes({0xC0, 0x86, 0x20, 0, 0, 0, 0, 0}), Bytes({6, 1, 0x86, 0x20})},
        EntryCase{"blank key first", 6, ' ', "", Pad("", 6), Bytes({4, 0})},
        EntryCase{"control byte before the blanks", 6, ' ', Pad("A\x01", 6), Pad("A", 6), Bytes({4, 1})}),
    [](const auto& info) { return testutil::CaseName(info.param.why); });

// Three entries of 17 bytes each: 2 record-number bytes, size 0x11, dup 0, then 13 bytes of key; 6
// + 3 × 17 = 57 = 0x39, the used count in bytes 4 and 5.
TEST(NsxPage, LeafFromTheRuntimesZappedBagDecodes) {
  // CITYNAME root leaf of xbase-edits/zap/cust_nsx.nsx (key length 42).
  const std::string head = Bytes({0x03, 0x02, 0x03, 0x00, 0x39, 0x00,
                                  0x03, 0x00, 0x11, 0x00, 0x8c, 0x63, 0xbe, 0xe7, 0xff, 0x08, 0x20,
                                  0xc0, 0xcc, 0x97, 0xcd, 0x97, 0xcd,
                                  0x01, 0x00, 0x11, 0x00, 0xb4, 0xeb, 0xb1, 0xb8, 0xff, 0x08, 0x20,
                                  0xc1, 0xa4, 0xbc, 0xad, 0xbf, 0xac,
                                  0x02, 0x00, 0x11, 0x00, 0xbf, 0xef, 0xbb, 0xea, 0xff, 0x08, 0x20,
                                  0xc1, 0x64, 0xb0, 0xa2, 0xc7, 0xcf});
  // The rest of the page is zero, and the memcmp over the whole page below requires the encoder to
  // leave those bytes zero too.
  uint8_t page[kPageSize] = {};
  std::memcpy(page, head.data(), head.size());
  const KeyFormat format{42, ' '};
  const Node leaf = DecodePage(page, format, "", "zap CITYNAME");
  ASSERT_EQ(leaf.entries.size(), 3u);
  EXPECT_EQ(leaf.entries[0].recno, 3u);
  // The FF 08 20 run restores 8 blanks after the first 4 bytes, which reaches position 12; the
  // remaining 6 bytes follow, and blanks fill the rest up to 42.
  EXPECT_EQ(leaf.entries[0].key, Pad(Pad(Bytes({0x8c, 0x63, 0xbe, 0xe7}), 12) + Bytes({0xc0, 0xcc, 0x97, 0xcd, 0x97, 0xcd}), 42));
  EXPECT_EQ(leaf.entries[2].recno, 2u);

  // Encoding it again gives the same bytes.
  uint8_t again[kPageSize];
  // Passing true encodes it as a root, which the root-leaf kind byte of the original requires.
  EncodePage(leaf, true, "", format, again);
  EXPECT_EQ(0, std::memcmp(page, again, kPageSize));
}

// A branch holds one more child than it has entries, and the test expects record-number width 4 in
// page[1] even though record 7 alone would fit in fewer bytes.
TEST(NsxPage, BranchRoundTrip) {
  const KeyFormat format{6, ' '};
  Node branch;
  branch.leaf = false;
  branch.entries = {{"AAAAAA", 7}, {"MMM   ", 70000}};
  branch.children = {0x400, 0x800, 0xC00};
  uint8_t page[kPageSize];
  EncodePage(branch, true, "", format, page);
  EXPECT_EQ(page[0], kNodeRoot);
  EXPECT_EQ(page[1], 4);
  const Node back = DecodePage(page, format, "", "branch");
  EXPECT_FALSE(back.leaf);
  EXPECT_EQ(back.children, branch.children);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[1].key, "MMM   ");
  EXPECT_EQ(back.entries[1].recno, 70000u);
  // Expected capacity for key length 6: the 1016 bytes after an 8-byte header divided into 14-byte
  // entries, 72 in all.
  EXPECT_EQ(MaxBranchEntries(format), (1024u - 8) / 14);
}

// Width is chosen per page: record 0x01000000 needs 4 bytes, so record 5 on the same leaf is
// stored in 4 bytes too.
TEST(NsxPage, LargeRecordNumbersWidenTheLeaf) {
  const KeyFormat format{4, ' '};
  Node leaf;
  leaf.entries = {{"AAAA", 5}, {"BBBB", 0x01000000}};
  uint8_t page[kPageSize];
  EncodePage(leaf, false, "", format, page);
  EXPECT_EQ(page[1], 4);
  const Node back = DecodePage(page, format, "", "leaf");
  EXPECT_EQ(back.entries[1].recno, 0x01000000u);
  // Boundary of the width rule: 0xFFFF still fits in 2 bytes, and one more needs 3.
  EXPECT_EQ(RecnoBytesFor(0xFFFF), 2);
  EXPECT_EQ(RecnoBytesFor(0x10000), 3);
}

// Another program may store record numbers wider than they need; the
// encoder would narrow them, so such a leaf is not changed in place.
TEST(NsxPage, LeafWiderThanItsRecordNumbersIsNotChangedInPlace) {
  // Records 1 and 2 would need only 2 bytes each; the page is built by hand with widths 3 and 4 so
  // that decoding still works while in-place edits return false and leave every byte unchanged.
  const KeyFormat format{4, ' '};
  for (uint8_t width : {3, 4}) {
    // "AB  " (record 1) and "ABCD" (record 2), each record number `width` bytes.
    uint8_t page[kPageSize] = {};
    page[0] = kNodeLeaf | kNodeRoot;
    page[1] = width;
    page[2] = 2;
    size_t at = kLeafHeaderSize;
    for (const auto& [recno, tail] : {std::pair<uint8_t, std::string>{1, Bytes({0, 'A', 'B'})},
                                      std::pair<uint8_t, std::string>{2, Bytes({2, 'C', 'D'})}}) {
      page[at] = recno;
      // The size byte counts the record number, itself and the tail (dup byte included): with
      // width 3 the first entry is 3 + 1 + 3 = 7.
      page[at + width] = static_cast<uint8_t>(width + 1 + tail.size());
      std::memcpy(page + at + width + 1, tail.data(), tail.size());
      at += width + 1 + tail.size();
    }
    // Only the low byte of the used count is set; with at most two short entries `at` stays well
    // under 256.
    page[4] = static_cast<uint8_t>(at);
    const Node back = DecodePage(page, format, "", "wide leaf");
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[1].key, "ABCD");
    uint8_t edited[kPageSize];
    std::memcpy(edited, page, kPageSize);
    EXPECT_FALSE(InsertIntoLeaf(edited, "ABC ", 3, "", format)) << int{width};
    EXPECT_FALSE(RemoveFromLeaf(edited, "AB  ", 1, "", format, true)) << int{width};
    EXPECT_EQ(std::memcmp(edited, page, kPageSize), 0);
  }
}

// A sound two-entry leaf of key length 4, then one fault each.
struct DamageCase {
  const char* why;
  // Where `bytes` are written over the sound page.
  size_t offset;
  std::string bytes;
  // The key handed to DecodePage as the one before the page.
  std::string previous;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.why; }

class NsxDamagedPage : public testing::TestWithParam<DamageCase> {};

constexpr KeyFormat kDamageFormat{4, ' '};

// The sound leaf with the case's fault written into it.
void DamagedPage(const DamageCase& c, uint8_t* page) {
  Node leaf;
  leaf.entries = {{"AB  ", 1}, {"ABCD", 2}};
  EncodePage(leaf, false, "", kDamageFormat, page);
  std::memcpy(page + c.offset, c.bytes.data(), c.bytes.size());
}

// Each fault must surface as an Error of kind Corruption whose message carries the label given to
// DecodePage, not as a crash or a node built from bad bytes.
TEST_P(NsxDamagedPage, IsCorruptionNotACrash) {
  const DamageCase& c = GetParam();
  const KeyFormat& format = kDamageFormat;
  uint8_t page[kPageSize];
  DamagedPage(c, page);
  try {
    DecodePage(page, format, c.previous, "damaged page");
    FAIL() << c.why;
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Corruption) << c.why;
    EXPECT_NE(std::string(e.what()).find("damaged page"), std::string::npos);
  }
}

// Nor is such a page changed in place, wherever the entry would go: the
// edit leaves it to the general path, which reports it.
TEST_P(NsxDamagedPage, IsNotChangedInPlace) {
  // Inserts at both ends and removes of both present entries must all return false, and the copy
  // must match the damaged page byte for byte.
  const DamageCase& c = GetParam();
  const KeyFormat& format = kDamageFormat;
  uint8_t page[kPageSize];
  DamagedPage(c, page);
  uint8_t edited[kPageSize];
  std::memcpy(edited, page, kPageSize);
  EXPECT_FALSE(InsertIntoLeaf(edited, "AAAA", 9, c.previous, format)) << c.why;
  EXPECT_FALSE(InsertIntoLeaf(edited, "ZZZZ", 9, c.previous, format)) << c.why;
  EXPECT_FALSE(RemoveFromLeaf(edited, "AB  ", 1, c.previous, format, true)) << c.why;
  EXPECT_FALSE(RemoveFromLeaf(edited, "ABCD", 2, c.previous, format, true)) << c.why;
  EXPECT_EQ(std::memcmp(edited, page, kPageSize), 0) << c.why;
}

// "first entry repeats a missing key" writes size 3 at 8, an entry with no dup byte that would
// repeat the key before it, though `previous` is empty; "run longer than the key" asks for 9 bytes
// of 'A' in a 4-byte key.
INSTANTIATE_TEST_SUITE_P(
    Cases, NsxDamagedPage,
    testing::Values(DamageCase{"unknown page kind", 0, Bytes({7}), ""},
                    DamageCase{"record-number size 0", 1, Bytes({0}), ""},
                    DamageCase{"record-number size 5", 1, Bytes({5}), ""},
                    DamageCase{"more entries than bytes", 2, Bytes({9, 0}), ""},
                    DamageCase{"used bytes past the page", 4, Bytes({0x01, 0x05}), ""},
                    DamageCase{"entry size past the used bytes", 8, Bytes({60}), ""},
                    DamageCase{"second entry size past the used bytes", 14, Bytes({60}), ""},
                    DamageCase{"first entry repeats a missing key", 8, Bytes({3}), ""},
                    DamageCase{"dup longer than the previous key", 9, Bytes({3}), ""},
                    DamageCase{"run cut short", 8, Bytes({6, 0, 'A', 0xFF}), ""},
                    DamageCase{"run longer than the key", 8, Bytes({7, 0, 0xFF, 9, 'A'}), ""},
                    DamageCase{"previous key of the wrong length", 0, Bytes({2}), "ABCDE"},
                    DamageCase{"branch without entries", 0, Bytes({0, 4, 0, 0}), ""},
                    DamageCase{"branch with more entries than fit", 0, Bytes({0, 4, 0xFF, 0}), ""}),
    [](const auto& info) { return testutil::CaseName(info.param.why); });

}  // namespace

// A leaf changed in place must come out byte for byte as encoding the
// changed entries gives, keys stored against the key before the page
// included; when the change is refused the page is untouched and the
// general path is really needed (the entry is there / not there, the page
// would overflow or fall under half full, or its record-number width
// changes).
TEST(NsxPage, InPlaceLeafEditsMatchTheEncoder) {
  // A fixed seed keeps the rounds the same from run to run, so a failing round number can be
  // replayed.
  std::mt19937 rng(11);
  // The pieces mix bytes above 0x7F, blanks, and single and repeated FF bytes, so shared starts,
  // runs and FF escapes all occur in keys.
  const char* pieces[] = {"김", "AB", "A", " ", "가나다", "\xFF", "ZZZZZ", "\xFF\xFF\xFF\xFF"};
  size_t inPlace = 0, refused = 0;
  for (size_t keyLength : {size_t{6}, size_t{20}, size_t{60}}) {
    for (char pad : {' ', '\0'}) {
      const KeyFormat format{keyLength, pad};
      auto randomKey = [&] {
        std::string s;
        for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += pieces[rng() % 8];
        s.resize(keyLength, pad);
        return s;
      };
      for (int round = 0; round < 300; ++round) {
        // The ceilings sit on both sides of the width boundaries: 300 and 60000 fit in 2 bytes,
        // 70000 needs 3, and 1 << 24 and 1 << 30 need 4.
        const uint32_t top = std::vector<uint32_t>{300, 60000, 70000, 1u << 24, 1u << 30}[rng() % 5];
        std::set<std::pair<std::string, uint32_t>> entries;
        // A set drops repeated pairs and keeps them ordered by key, then record number, the order
        // in which encode writes them.
        for (int n = static_cast<int>(rng() % 120); n > 0; --n) entries.emplace(randomKey(), 1 + rng() % top);
        const std::string previous = rng() % 3 == 0 ? std::string() : randomKey();
        auto encode = [&](const std::set<std::pair<std::string, uint32_t>>& set, uint8_t* page) {
          Node node;
          node.leaf = true;
          for (const auto& [k, r] : set) node.entries.push_back(KeyEntry{k, r});
          // Sets whose leaf would not fit in one page cannot be encoded; such a round is skipped,
          // and for the changed set it means the edit must be refused.
          if (LeafSize(node.entries, previous, format) > kPageSize) return false;
          EncodePage(node, false, previous, format, page);
          return true;
        };
        uint8_t page[kPageSize];
        if (!encode(entries, page)) continue;
        // An empty page can only take an insert, since nothing is there to remove.
        const bool insert = entries.empty() || rng() % 2 == 0;
        std::pair<std::string, uint32_t> entry;
        if (insert) {
          // One insert in eight re-inserts an entry already present, which must be refused; new
          // record numbers go up to twice `top`, so an insert can widen the page.
          entry = rng() % 8 == 0 && !entries.empty() ? *entries.begin() : std::make_pair(randomKey(), static_cast<uint32_t>(1 + rng() % (top * 2)));
        } else {
          entry = *std::next(entries.begin(), static_cast<long>(rng() % entries.size()));
        }
        auto changed = entries;
        const bool present = entries.count(entry) != 0;
        if (insert) changed.insert(entry); else changed.erase(entry);
        uint8_t edited[kPageSize];
        std::memcpy(edited, page, kPageSize);
        const bool done = insert ? InsertIntoLeaf(edited, entry.first, entry.second, previous, format)
                                 : RemoveFromLeaf(edited, entry.first, entry.second, previous, format, false);
        uint8_t want[kPageSize];
        const bool fits = encode(changed, want);
        if (done) {
          ++inPlace;
          // Success is allowed only for an entry that really changes the set, and the page must
          // then equal a fresh encoding of the changed set.
          ASSERT_TRUE(fits && insert != present);
          ASSERT_EQ(std::memcmp(edited, want, kPageSize), 0) << keyLength << " " << round;
        } else {
          ++refused;
          ASSERT_EQ(std::memcmp(edited, page, kPageSize), 0);
          Node node;
          for (const auto& [k, r] : changed) node.entries.push_back(KeyEntry{k, r});
          // The underfull test applies only to removals, which the in-place path refuses below
          // half a page so the general path can merge.
          const bool underfull = !insert && LeafSize(node.entries, previous, format) < kPageSize / 2;
          // Each refusal needs one of these reasons; a different record-number width in want[1]
          // also forces the general path.
          EXPECT_TRUE(insert == present || !fits || underfull || want[1] != page[1]) << keyLength << " " << round;
        }
      }
    }
  }
  // The lower bounds show that both the in-place and the refused path were really exercised.
  EXPECT_GT(inPlace, 500u);
  EXPECT_GT(refused, 100u);
}
