// Repair on each kind of damage the check reports: the table is sound
// afterwards with nothing left to warn about that repair mends, a dry run
// changes nothing, and what would drop records waits for --force.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/base/byte_order.h"
#include "engine/base/platform_file.h"
#include "engine/check/integrity_check.h"
#include "engine/rewrite/table_repair.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::TempDir;

namespace {

// cust_cdx: header 258 bytes, records of 78 (NAME at 7), 2000 records;
// .fpt with 64-byte blocks.
constexpr size_t kHeader = 258, kRecLen = 78;

// Each test works on its own copy of the three fixture files in a fresh temporary directory, so
// the damage one case applies never reaches the fixture or another case.
struct CdxCopy {
  TempDir dir;
  std::string dbf, fpt, cdx;
  // dir is declared before the three paths, so it is built first and dir.file can already be
  // called in their initialisers.
  CdxCopy() : dbf(dir.file("cust_cdx.dbf")), fpt(dir.file("cust_cdx.fpt")), cdx(dir.file("cust_cdx.cdx")) {
    testutil::CopyFile(testutil::Fixture("cust_cdx.dbf"), dbf);
    testutil::CopyFile(testutil::Fixture("cust_cdx.fpt"), fpt);
    testutil::CopyFile(testutil::Fixture("cust_cdx.cdx"), cdx);
  }
};

// Reads the whole file, pads it with zero bytes when the patch runs past the end, overwrites in
// place and writes it all back. The 79 bytes written at 258 + 2000 * 78 = 156258 leave the file at
// least 156337 bytes long.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string b = testutil::ReadFile(path);
  if (b.size() < offset + bytes.size()) b.resize(offset + bytes.size(), '\0');
  b.replace(offset, bytes.size(), bytes);
  testutil::WriteFile(path, b);
}

// Writes v little-endian through PutLe32 and keeps the first n bytes, so n must be 1 to 4 and v
// must fit in them: Le(600, 2) gives 0x58 0x02.
std::string Le(uint32_t v, int n) {
  uint8_t b[4];
  PutLe32(b, v);
  return std::string(reinterpret_cast<char*>(b), static_cast<size_t>(n));
}


// One damage case. name becomes the test name, apply damages the copy, fixPart must appear in the
// dry run's first fix line, and records is the count the repaired table must open with.
struct Damage {
  const char* name;
  void (*apply)(CdxCopy& t);
  const char* fixPart;  // in the line that says what was mended
  uint32_t records;     // records after the repair
};

void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class RepairedTable : public ::testing::TestWithParam<Damage> {};

// A dry run must leave both files byte for byte as they were yet still plan the fix. The real run
// must mend everything, keep a backup and pass the check with no issues, and a second run must
// find nothing to do.
TEST_P(RepairedTable, IsSoundAfterwardsAndADryRunChangesNothing) {
  CdxCopy t;
  GetParam().apply(t);
  // The snapshot is taken after the damage, so the comparison sees only what the dry run writes;
  // the .cdx is not compared.
  const std::string dbf = testutil::ReadFile(t.dbf), fpt = testutil::ReadFile(t.fpt);
  RepairOptions dry;
  dry.dryRun = true;
  const RepairResult planned = RepairTable(t.dbf, dry);
  EXPECT_TRUE(testutil::ReadFile(t.dbf) == dbf);
  EXPECT_TRUE(testutil::ReadFile(t.fpt) == fpt);
  ASSERT_FALSE(planned.fixes.empty());
  EXPECT_NE(planned.fixes.front().find(GetParam().fixPart), std::string::npos) << planned.fixes.front();

  const RepairResult r = RepairTable(t.dbf);
  ASSERT_FALSE(r.fixes.empty());
  // The streamed message is built only when the expectation fails, which means notMended has an
  // entry, so front() has one to return.
  EXPECT_TRUE(r.notMended.empty()) << r.notMended.front();
  EXPECT_FALSE(r.backups.empty());
  const IntegrityReport check = CheckTable(t.dbf);
  EXPECT_TRUE(check.sound()) << check.summary();
  EXPECT_EQ(check.issues.size(), 0u) << check.summary();
  {
    Table after;
    SetTableFile(after, t.dbf);
    after.readOnly = true;
    after.open();
    EXPECT_EQ(after.recordCount(), GetParam().records);
  }
  // A second repair finds nothing.
  EXPECT_TRUE(RepairTable(t.dbf).fixes.empty());
}

// The record count is four bytes at offset 4 and the header length two bytes at offset 8. Record
// 1's NAME starts at 258 + 7 = 265, so StaleIndex changes table data without touching the .cdx.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairedTable,
    ::testing::Values(
        Damage{"CountPastTheFile", [](CdxCopy& t) { Patch(t.dbf, 4, Le(2005, 4)); }, "record count 2005 set to 2000", 2000},
        Damage{"CountShortOfWholeRecords", [](CdxCopy& t) { Patch(t.dbf, 4, Le(1998, 4)); },
               "record count 1998 set to 2000", 2000},
        Damage{"AppendStoppedBeforeTheCount",
               [](CdxCopy& t) { Patch(t.dbf, kHeader + 2000 * kRecLen, "\x1A" + std::string(kRecLen - 1, ' ') + "\x1A"); },
               "bytes after the last record", 2000},
        Damage{"EndMarkerMissing",
               [](CdxCopy& t) {
                 // Cuts the file to exactly the header plus 2000 records, 156258 bytes, so only
                 // the byte after the last record goes.
                 std::filesystem::resize_file(t.dbf, kHeader + 2000 * kRecLen);
               },
               "end marker", 2000},
        Damage{"HeaderLengthPastTheDescriptors", [](CdxCopy& t) { Patch(t.dbf, 8, Le(600, 2)); }, "header length 600 set to 258",
               2000},
        Damage{"HeaderLengthInsideTheDescriptors", [](CdxCopy& t) { Patch(t.dbf, 8, Le(100, 2)); }, "header length 100 set to 258",
               2000},
        Damage{"IndexFlagWithoutItsFile", [](CdxCopy& t) { std::filesystem::remove(t.cdx); }, "structural-index flag", 2000},
        Damage{"NextFreeBelowAUsedBlock", [](CdxCopy& t) { Patch(t.fpt, 0, std::string("\0\0\0\x08", 4)); }, "the next free block 8", 2000},
        Damage{"StaleIndex", [](CdxCopy& t) { Patch(t.dbf, kHeader + 7, "ZZZZ"); }, "rebuilt", 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker lands on the first byte of record 2000, at 258 + 1999 * 78 = 156180. Mending that
// drops a record, so a plain repair leaves the file untouched. Only force drops it, and the old
// bytes are kept in a .bak copy.
TEST(TableRepair, AnEndMarkerInsideTheCountWaitsForForce) {
  CdxCopy t;
  Patch(t.dbf, kHeader + 1999 * kRecLen, "\x1A");
  const std::string dbf = testutil::ReadFile(t.dbf);
  RepairResult r = RepairTable(t.dbf);
  EXPECT_TRUE(r.fixes.empty());
  ASSERT_FALSE(r.notMended.empty());
  EXPECT_NE(r.notMended[0].find("--force"), std::string::npos);
  EXPECT_TRUE(testutil::ReadFile(t.dbf) == dbf);
  RepairOptions force;
  force.force = true;
  r = RepairTable(t.dbf, force);
  ASSERT_FALSE(r.fixes.empty());
  EXPECT_NE(r.fixes[0].find("dropped"), std::string::npos) << r.fixes[0];
  const IntegrityReport check = CheckTable(t.dbf);
  EXPECT_TRUE(check.sound()) << check.summary();
  EXPECT_TRUE(testutil::ReadFile(t.dir.file("cust_cdx.bak")) == dbf);
}

TEST(TableRepair, AnUnreadableIndexIsRemovedOnlyWithForce) {
  CdxCopy t;
  testutil::WriteFile(t.cdx, std::string(100, '\x01'));
  RepairResult r = RepairTable(t.dbf);
  ASSERT_EQ(r.notMended.size(), 1u);
  EXPECT_TRUE(FileExists(t.cdx));
  RepairOptions force;
  force.force = true;
  r = RepairTable(t.dbf, force);
  EXPECT_FALSE(FileExists(t.cdx));
  EXPECT_EQ(testutil::ReadFile(t.dir.file("cust_cdx.cbk")), std::string(100, '\x01'));
  const IntegrityReport check = CheckTable(t.dbf);
  EXPECT_TRUE(check.sound()) << check.summary();
  EXPECT_EQ(check.issues.size(), 0u) << check.summary();
}

TEST(TableRepair, ASoundTableIsLeftAlone) {
  CdxCopy t;
  const std::string dbf = testutil::ReadFile(t.dbf);
  const RepairResult r = RepairTable(t.dbf);
  EXPECT_TRUE(r.fixes.empty());
  EXPECT_TRUE(r.notMended.empty());
  EXPECT_TRUE(r.backups.empty());
  EXPECT_TRUE(testutil::ReadFile(t.dbf) == dbf);
}

}  // namespace
