// Pack through the engine: the index hook, and a damaged memo stopping the
// pack before any file is replaced.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/index/reindex.h"
#include "engine/index/structural_index.h"
#include "engine/check/integrity_check.h"
#include "engine/base/platform_file.h"
#include "engine/table/table_file.h"
#include "engine/rewrite/table_pack.h"
#include "engine_test_util.h"
#include "fault_test_support.h"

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

namespace {

// At each rename of a pack, another program opens the file that is about to
// become the table (the new table under its temporary name just before its
// rename; the table itself before the others) for writing, and keeps it
// open: the writer that opens the freshly renamed table first.
class RacingOpener : public FileFaults {
 public:
  explicit RacingOpener(std::string dbf) : dbf_(std::move(dbf)) {}
  size_t permit(Op op, const std::string& path, uint64_t, size_t length) override {
    if (op != Op::Rename) return length;
    renames.push_back(FileBaseName(path));
    const std::string target = path == dbf_ ? dbf_ + ".packing" : dbf_;
    auto holder = std::make_unique<PlatformFile>();
    try {
      holder->open(target, true, OpenLock::Shared);
      held.push_back(std::move(holder));
    } catch (const Error& e) {
      refused.push_back(e.what());  // the table held exclusively by pack
    }
    return length;
  }
  std::vector<std::string> renames;
  std::vector<std::unique_ptr<PlatformFile>> held;
  std::vector<std::string> refused;

 private:
  std::string dbf_;
};

}  // namespace

// Another writer opening the packed table the moment it is renamed into
// place once made pack's exclusive reopen for the index rebuild fail, and
// left the old index beside the packed table, naming the wrong records. The
// index is now written before the commit and renamed in with the table, so
// the opener changes nothing: pack succeeds and table and index agree.
TEST(TablePack, AWriterOpeningTheNewTableAtTheRenamesCannotSplitItFromItsIndex) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to rename over a table another handle has open: "
                  "the pack stops at the rename and the next writable open completes it";
#endif
  Copy c;
  RacingOpener racer(c.dbf);
  PackOptions o;
  o.fileFaults = &racer;
  PackResult r = PackTable(c.dbf, o);
  EXPECT_EQ(r.recordsKept, 1959u);
  // Memo, index, then the table last; the index is in place before the table.
  EXPECT_EQ(racer.renames, (std::vector<std::string>{"cust_cdx.fpt", "cust_cdx.cdx", "cust_cdx.dbf"}));
  EXPECT_EQ(racer.held.size(), 1u);  // the new table, opened as it was renamed
  racer.held.clear();
  IntegrityReport check = CheckTable(c.dbf);
  EXPECT_TRUE(check.sound()) << check.summary();
  EXPECT_FALSE(FileExists(c.dir.file("cust_cdx.cdx.packing")));
  auto bag = index::OpenCdx(c.dir.file("cust_cdx.cdx"), true);
  size_t n = 0;
  bag->forEachEntry(1, [&](std::string_view, uint32_t recno) { n += recno >= 1 && recno <= 1959; });
  EXPECT_EQ(n, 1959u);
}

// Pack of a table with a structural index stopped before each of its
// writes and renames in turn: after the next writable open (which finishes
// a committed pack) the table and its index are the old pair or the new
// pair, and they agree.
TEST(TablePack, StoppedAnywhereTheTableAndItsIndexStayTogether) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine the open that completes a pack stopped at its renames is refused "
                  "the table's rename (access denied); not yet explained";
#endif
  int writes = 0;
  {
    Copy c;
    testutil::StopAfter counter(-1, false);
    PackOptions o;
    o.fileFaults = &counter;
    PackTable(c.dbf, o);
    writes = counter.count();
  }
  ASSERT_GT(writes, 3);
  int packed = 0, old = 0;
  for (int n = 0; n < writes; ++n) {
    SCOPED_TRACE("stopped before write " + std::to_string(n + 1) + " of " + std::to_string(writes));
    Copy c;
    testutil::StopAfter stop(n, false);
    PackOptions o;
    o.fileFaults = &stop;
    EXPECT_THROW(PackTable(c.dbf, o), Error);
    uint32_t records = 0;
    {
      Table t;
      testutil::OpenTable(t, c.dbf, TableType::SXFOX);  // finishes a committed pack
      records = t.recordCount();
    }
    EXPECT_TRUE(records == 2000u || records == 1959u) << records;
    (records == 1959u ? packed : old) += 1;
    IntegrityReport check = CheckTable(c.dbf);
    EXPECT_TRUE(check.sound()) << check.summary();
    auto bag = index::OpenCdx(c.dir.file("cust_cdx.cdx"), true);
    size_t n1 = 0;
    bag->forEachEntry(1, [&](std::string_view, uint32_t recno) { n1 += recno >= 1 && recno <= records; });
    EXPECT_EQ(n1, records);
  }
  EXPECT_GT(packed, 0);
  EXPECT_GT(old, 0);
}
