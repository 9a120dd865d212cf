// Pack through the engine: the index hook, and a damaged memo stopping the
// pack before any file is replaced.
#include <gtest/gtest.h>

#include <string>

#include "engine/index/reindex.h"
#include "engine/index/structural_index.h"
#include "engine/check/integrity_check.h"
#include "engine/rewrite/table_pack.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::TempDir;

namespace {

struct Copy {
  TempDir dir;
  std::string dbf;
  Copy() {
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      testutil::CopyFile(testutil::Fixture(std::string("cust_cdx") + ext), dir.file(std::string("cust_cdx") + ext));
    dbf = dir.file("cust_cdx.dbf");
  }
};

TEST(TablePack, CallsTheIndexHookAndKeepsTheIndexForIt) {
  Copy c;
  std::string calledWith;
  PackOptions o;
  o.rebuildIndex = [&](const std::string& path) {
    calledWith = path;
    index::RebuildStructuralIndex(path);
  };
  PackResult r = PackTable(c.dbf, o);
  EXPECT_EQ(calledWith, c.dbf);
  EXPECT_TRUE(testutil::ReadFile(c.dir.file("cust_cdx.cdx")).size() > 0);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(r.recordsKept + r.recordsRemoved, 2000u);
  EXPECT_EQ(r.recordsRemoved, 41u);
  EXPECT_TRUE(CheckTable(c.dbf).sound()) << CheckTable(c.dbf).summary();
}

// Without a hook the engine rebuilds the structural index itself: every tag
// keeps its definition and walks the renumbered records.
TEST(TablePack, RebuildsTheStructuralIndex) {
  Copy c;
  PackResult r = PackTable(c.dbf);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(r.recordsKept, 1959u);
  IntegrityReport check = CheckTable(c.dbf);
  EXPECT_TRUE(check.sound()) << check.summary();
  auto bag = index::OpenCdx(c.dir.file("cust_cdx.cdx"), true);
  ASSERT_EQ(bag->tags().size(), 4u);
  EXPECT_EQ(bag->tags()[3].keyExpression, "DToS( JOINED )");
  EXPECT_TRUE(bag->tags()[3].descending);
  size_t n = 0;
  bag->forEachEntry(1, [&](std::string_view, uint32_t recno) { n += recno <= 1959; });
  EXPECT_EQ(n, 1959u);
}

TEST(TablePack, ADamagedMemoStopsItAndNothingIsReplaced) {
  Copy c;
  // Record 2's memo pointer sent past the end of the memo file.
  std::string b = testutil::ReadFile(c.dbf);
  b.replace(258 + 78 + 68, 10, "   9999999");
  testutil::WriteFile(c.dbf, b);
  const std::string fpt = testutil::ReadFile(c.dir.file("cust_cdx.fpt"));
  try {
    PackTable(c.dbf);
    FAIL() << "packed a table with a damaged memo";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Corruption);
    EXPECT_NE(std::string(e.what()).find("record 2, field NOTE"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testutil::ReadFile(c.dbf), b);
  EXPECT_EQ(testutil::ReadFile(c.dir.file("cust_cdx.fpt")), fpt);
  EXPECT_FALSE(testutil::ReadFile(c.dir.file("cust_cdx.cdx")).empty());
  EXPECT_TRUE(testutil::ReadFile(c.dbf + ".packing").empty());
  EXPECT_TRUE(testutil::ReadFile(c.dir.file("cust_cdx.fpt.packing")).empty());
}

}  // namespace
