// The integrity check on the fixture tables and on copies damaged one way
// each: a fault is listed with its record and field, a blemish every reader
// lives with is a warning, and the check never changes a byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/index/reindex.h"
#include "engine/check/integrity_check.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::TempDir;

namespace {

// cust_cdx: header 258 bytes, records of 78, NOTE (M, 10 bytes) at 68;
// .fpt with 64-byte blocks.
constexpr size_t kHeader = 258, kRecLen = 78, kNote = 68;

// A writable copy of the cust_cdx table, memo file and index in a fresh temporary directory, so
// each test damages only its own files.
struct CdxCopy {
  TempDir dir;
  std::string dbf, fpt, cdx;
  CdxCopy() {
    dbf = dir.file("cust_cdx.dbf");
    fpt = dir.file("cust_cdx.fpt");
    cdx = dir.file("cust_cdx.cdx");
    testutil::CopyFile(testutil::Fixture("cust_cdx.dbf"), dbf);
    testutil::CopyFile(testutil::Fixture("cust_cdx.fpt"), fpt);
    testutil::CopyFile(testutil::Fixture("cust_cdx.cdx"), cdx);
  }
  // Record numbers whose NOTE is not empty.
  std::vector<uint32_t> memoRecords() const {
    const std::string b = testutil::ReadFile(dbf);
    std::vector<uint32_t> out;
    // Scans all 2000 records' NOTE pointer bytes; ten blanks mean the record has no memo.
    for (uint32_t r = 1; r <= 2000; ++r)
      if (b.compare(kHeader + (r - 1) * kRecLen + kNote, 10, std::string(10, ' ')) != 0) out.push_back(r);
    return out;
  }
  // Parses the NOTE field as a block number. Leading blanks are skipped, but a record without a
  // memo makes stoull throw, so only records from memoRecords may be passed.
  uint64_t noteBlock(uint32_t recno) const {
    return std::stoull(testutil::ReadFile(dbf).substr(kHeader + (recno - 1) * kRecLen + kNote, 10));
  }
};

// Overwrites bytes in place, first growing the file with zero bytes when the patch reaches past
// its end.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string b = testutil::ReadFile(path);
  if (b.size() < offset + bytes.size()) b.resize(offset + bytes.size(), '\0');
  b.replace(offset, bytes.size(), bytes);
  testutil::WriteFile(path, b);
}

// Right-aligns a block number in the 10-byte NOTE field, so 42 becomes eight blanks followed by
// 42; at most ten digits fit.
std::string Pointer(uint64_t block) {
  std::string s = std::to_string(block);
  return std::string(10 - s.size(), ' ') + s;
}

// The memo file's header and block words are written big-endian, so the patches use this form.
std::string Be32Bytes(uint32_t v) {
  uint8_t b[4];
  PutBe32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

// Returns the first issue of that severity whose text contains part, or null when none does.
const IntegrityIssue* FindIssue(const IntegrityReport& r, IntegrityIssue::Severity s, const std::string& part) {
  for (const auto& i : r.issues)
    if (i.severity == s && i.text().find(part) != std::string::npos) return &i;
  return nullptr;
}

// Each fixture must check with no issue at all, not even a warning, and keep every byte unchanged.
TEST(IntegrityCheck, FixtureTablesAreSoundAndUntouched) {
  for (const char* name : {"cust_cdx", "cust_nsx", "cust_ntx"}) {
    const std::string dbf = testutil::Fixture(std::string(name) + ".dbf");
    const std::string before = testutil::ReadFile(dbf);
    IntegrityReport r = CheckTable(dbf);
    EXPECT_TRUE(r.sound()) << name << "\n" << r.summary();
    EXPECT_EQ(r.issues.size(), 0u) << name << "\n" << r.summary();
    EXPECT_EQ(testutil::ReadFile(dbf), before);
  }
}

// One damage each; `recno` 0 means the fault is about the file.
struct Damage {
  const char* name;
  void (*apply)(CdxCopy& t, uint32_t a, uint32_t b);
  const char* faultPart;
  int recnoFrom;  // 0: no record, 1: record a, 2: record b
};

// Lets googletest print a case by its name.
void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class DamagedTable : public ::testing::TestWithParam<Damage> {};

// The first two records with memos become a and b. The files are read after the damage and before
// the check, so the comparisons at the end show only that the check wrote nothing.
TEST_P(DamagedTable, IsListedAsAFault) {
  CdxCopy t;
  const auto memos = t.memoRecords();
  ASSERT_GE(memos.size(), 2u);
  const uint32_t a = memos[0], b = memos[1];
  GetParam().apply(t, a, b);
  const std::string dbfBefore = testutil::ReadFile(t.dbf), fptBefore = testutil::ReadFile(t.fpt);
  IntegrityReport r = CheckTable(t.dbf);
  EXPECT_FALSE(r.sound());
  const IntegrityIssue* issue = FindIssue(r, IntegrityIssue::Severity::Fault, GetParam().faultPart);
  ASSERT_NE(issue, nullptr) << r.summary();
  // recnoFrom picks the record the fault must be tied to: none, a or b.
  const uint32_t recno = GetParam().recnoFrom == 0 ? 0 : GetParam().recnoFrom == 1 ? a : b;
  EXPECT_EQ(issue->recno, recno) << issue->text();
  EXPECT_EQ(testutil::ReadFile(t.dbf), dbfBefore);
  EXPECT_EQ(testutil::ReadFile(t.fpt), fptBefore);
}

// Each damage is named by its name field, which the last argument also turns into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedTable,
    ::testing::Values(
        Damage{"CrossLinkedMemos",
               [](CdxCopy& t, uint32_t a, uint32_t b) {
                 // b is made to point at a's block, so the shared blocks are reported against b.
                 Patch(t.dbf, kHeader + (b - 1) * kRecLen + kNote, Pointer(t.noteBlock(a)));
               },
               "are also used by record", 2},
        Damage{"PointerPastTheEnd",
               [](CdxCopy& t, uint32_t a, uint32_t) { Patch(t.dbf, kHeader + (a - 1) * kRecLen + kNote, Pointer(9999999)); },
               "lies past the end of cust_cdx.fpt", 1},
        Damage{"PointerInsideTheHeader",
               [](CdxCopy& t, uint32_t a, uint32_t) { Patch(t.dbf, kHeader + (a - 1) * kRecLen + kNote, Pointer(3)); },
               "lies inside the header", 1},
        Damage{"PointerNotDigits",
               [](CdxCopy& t, uint32_t a, uint32_t) { Patch(t.dbf, kHeader + (a - 1) * kRecLen + kNote, "    12x456"); },
               "is not a block number", 1},
        Damage{"LengthPastTheEnd",
               [](CdxCopy& t, uint32_t a, uint32_t) { Patch(t.fpt, t.noteBlock(a) * 64 + 4, Be32Bytes(0x7FFFFFF0)); },
               "runs past the end of cust_cdx.fpt", 1},
        Damage{"TornBlockHeader",
               [](CdxCopy& t, uint32_t a, uint32_t) { Patch(t.fpt, t.noteBlock(a) * 64, "\xEE\xEE\xEE\xEE"); },
               "has no memo header", 1},
        Damage{"NextFreeBelowAUsedBlock",
               [](CdxCopy& t, uint32_t, uint32_t) { Patch(t.fpt, 0, Be32Bytes(8)); },
               "the next free block is 8", 0},
        Damage{"BlockSizeZero", [](CdxCopy& t, uint32_t, uint32_t) { Patch(t.fpt, 4, std::string(4, '\0')); },
               "block size 0", 0},
        Damage{"DeletionFlagGarbage",
               [](CdxCopy& t, uint32_t a, uint32_t) { Patch(t.dbf, kHeader + (a - 1) * kRecLen, "X"); },
               "deletion flag 0x58", 1},
        Damage{"UnreadableIndex",
               [](CdxCopy& t, uint32_t, uint32_t) { testutil::WriteFile(t.cdx, std::string(100, '\x01')); },
               "structural index", 0},
        Damage{"HeaderNotATable", [](CdxCopy& t, uint32_t, uint32_t) { Patch(t.dbf, 0, "\x77"); },
               "cannot be opened", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Blemishes: the table stays sound, the check says what it saw.
struct Blemish {
  const char* name;
  void (*apply)(CdxCopy& t);
  const char* warningPart;
};

void PrintTo(const Blemish& c, std::ostream* out) { *out << c.name; }

class BlemishedTable : public ::testing::TestWithParam<Blemish> {};

TEST_P(BlemishedTable, IsSoundWithAWarning) {
  CdxCopy t;
  GetParam().apply(t);
  // The structural index is made again over the blemished records, so that
  // keys changed by the patch do not count as a stale index.
  index::RebuildStructuralIndex(t.dbf);
  IntegrityReport r = CheckTable(t.dbf);
  EXPECT_TRUE(r.sound()) << r.summary();
  EXPECT_NE(FindIssue(r, IntegrityIssue::Severity::Warning, GetParam().warningPart), nullptr) << r.summary();
}

// Each blemish patches one field or the tail of the .dbf, and the expected warning names what it
// saw.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlemishedTable,
    ::testing::Values(
        // CUSTNO of record 5, PRICE of 6, JOINED of 7, ACTIVE of 8.
        Blemish{"NumberThatDoesNotParse",
                [](CdxCopy& t) { Patch(t.dbf, kHeader + 4 * kRecLen + 1, "12a456"); }, "record 5, field CUSTNO"},
        Blemish{"DateThatDoesNotParse",
                [](CdxCopy& t) { Patch(t.dbf, kHeader + 6 * kRecLen + 49, "20241341"); }, "record 7, field JOINED"},
        Blemish{"LogicalThatDoesNotParse",
                [](CdxCopy& t) { Patch(t.dbf, kHeader + 7 * kRecLen + 67, "x"); }, "record 8, field ACTIVE"},
        // An append stopped after its record went down but before the
        // count: the new record still starts with the end marker.
        Blemish{"AppendStoppedBeforeTheCount",
                [](CdxCopy& t) {
                  // Right after record 2000, this writes an end marker and 77 blanks to fill the
                  // 78-byte slot, then another end marker. The slot is present, but the header
                  // still counts 2000 records.
                  Patch(t.dbf, kHeader + 2000 * kRecLen, "\x1A" + std::string(kRecLen - 1, ' ') + "\x1A");
                },
                "bytes after the last record"},
        Blemish{"CountPastTheFile",
                [](CdxCopy& t) {
                  // The record count at header bytes 4 to 7 is little-endian.
                  uint8_t c[4];
                  PutLe32(c, 2005);
                  Patch(t.dbf, 4, std::string(reinterpret_cast<char*>(c), 4));
                },
                "the header counts 2005 records, the file holds 2000"},
        Blemish{"EndMarkerInsideTheCount",
                [](CdxCopy& t) { Patch(t.dbf, kHeader + 1999 * kRecLen, "\x1A"); }, "readers see 1999 records"}),
    [](const auto& info) { return std::string(info.param.name); });

// Records 1 to 50 get a CUSTNO that does not parse, giving 50 warnings, and record 2000 gets
// deletion flag 'Q', giving one fault. With a limit of 10, the list keeps 10 issues and counts the
// other 41 as omitted (51 - 10), while the fault still counts.
TEST(IntegrityCheck, ListingStopsAtTheLimitButKeepsFaults) {
  CdxCopy t;
  std::string b = testutil::ReadFile(t.dbf);
  for (uint32_t r = 1; r <= 50; ++r) b.replace(kHeader + (r - 1) * kRecLen + 1, 6, "zzzzzz");
  b[kHeader + 1999 * kRecLen] = 'Q';  // a fault after 50 warnings
  testutil::WriteFile(t.dbf, b);
  index::RebuildStructuralIndex(t.dbf);  // no stale keys from the patched numbers
  IntegrityOptions o;
  o.listLimit = 10;
  IntegrityReport r = CheckTable(t.dbf, o);
  EXPECT_EQ(r.issues.size(), 10u);
  EXPECT_EQ(r.omitted, 41u);
  EXPECT_EQ(r.faultCount(), 1u) << r.summary();
  EXPECT_FALSE(r.sound());
}

}  // namespace
