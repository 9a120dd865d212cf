// Structural index upkeep through the table's writes: the independent
// runtime's edit script and zap give the runtime's tag orders, two processes
// editing one indexed table in shared mode leave every tag true, and a tag
// the engine cannot evaluate refuses writes while the table still reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "engine/index/index_check.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/reindex.h"
#include "engine/check/integrity_check.h"
#include "engine/table/table.h"
#include "engine_test_util.h"
#include "index_test_util.h"
#include "edit_script_support.h"

using namespace testutil;

namespace {

void OpenForEdits(xbase::Table& table, const std::string& path, bool exclusive) {
  xbase::SetTableFile(table, path);
  table.exclusive = exclusive;
  table.hideDeleted = false;
  table.open();
}

void CopyTable(const std::string& from, const std::string& to) {
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) CopyFile(from + ext, to + ext);
}

// Runs `body` in two child processes at once, each with its own writable
// shared open of `table` (body's second argument: 0 or 1), and expects both
// to end well.
void InTwoProcesses(const std::string& table, const std::function<void(xbase::Table&, int)>& body) {
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    if (children[c] == 0) {
      int rc = 0;
      try {
        xbase::Table t;
        OpenForEdits(t, table, false);
        body(t, c);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child %d: %s\n", c, e.what());
        rc = 1;
      }
      _exit(rc);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Every tag of the table's .cdx holds each record once, under its key, in order.
void ExpectTagsSound(const xbase::Table& table, const std::string& cdx) {
  auto index = OpenCdxOf(table, cdx);
  xbase::IntegrityReport report;
  xbase::index::CheckTags(table, *index, report);
  EXPECT_TRUE(report.sound()) << report.summary();
}

void ExpectRuntimeOrders(const std::string& dbf, const std::string& cdx, const std::string& orders) {
  xbase::Table table;
  OpenTable(table, dbf, xbase::TableType::SXFOX);
  auto index = OpenCdxOf(table, cdx);
  ASSERT_EQ(index->tags().size(), 4u);
  for (size_t t = 0; t < index->tags().size(); ++t) {
    SCOPED_TRACE(index->tags()[t].name);
    EXPECT_EQ(TagOrder(*index, t), ReadOrderFile(orders + index->tags()[t].name + ".order.txt"));
  }
  xbase::IntegrityReport report;
  xbase::index::CheckTags(table, *index, report);
  EXPECT_TRUE(report.sound()) << report.summary();
}

}  // namespace

TEST(IndexEdits, EditScriptGivesTheRuntimesOrders) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  auto edits = LoadEdits(dir, EditsFixture("edits.jsonl"));
  ASSERT_EQ(edits.size(), 637u);
  {
    xbase::Table table;
    OpenForEdits(table, dir.file("cust_cdx.dbf"), true);
    Apply(table, edits);
  }
  ExpectRuntimeOrders(dir.file("cust_cdx.dbf"), dir.file("cust_cdx.cdx"), EditsFixture("after/cust_cdx."));
  // Rebuilding gives the same orders.
  {
    xbase::Table table;
    OpenForEdits(table, dir.file("cust_cdx.dbf"), true);
    xbase::index::RebuildStructuralIndex(table);
  }
  ExpectRuntimeOrders(dir.file("cust_cdx.dbf"), dir.file("cust_cdx.cdx"), EditsFixture("after/cust_cdx."));
}

TEST(IndexEdits, ZapKeepsEveryTagAndEmptiesIt) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  {
    xbase::Table table;
    OpenForEdits(table, dir.file("cust_cdx.dbf"), true);
    table.zap();
    Apply(table, LoadEdits(dir, EditsFixture("zap/edits-after-zap.jsonl")));
  }
  EXPECT_EQ(static_cast<uint8_t>(ReadFile(dir.file("cust_cdx.dbf"))[28]) & 1, 1);
  ExpectRuntimeOrders(dir.file("cust_cdx.dbf"), dir.file("cust_cdx.cdx"), EditsFixture("zap/cust_cdx."));
}

// Two processes append and change records of one indexed table in shared
// mode at the same time; afterwards both sets are there and every tag is
// true.
TEST(IndexEdits, TwoProcessesSharedMode) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  const int kEach = 150;
  InTwoProcesses(dir.file("cust_cdx.dbf"), [&](xbase::Table& table, int c) {
    const int name = table.fieldIndex("NAME"), city = table.fieldIndex("CITY");
    for (int i = 0; i < kEach; ++i) {
      table.append();
      table.setField(table.fieldIndex("CUSTNO"), std::to_string(900000 + c * 1000 + i));
      table.setField(name, "P" + std::to_string(c) + "-" + std::to_string(i));
      table.post();
      // Records 1..1000 belong to the first process, 1001..2000 to the second.
      table.go(static_cast<uint32_t>(1 + c * 1000 + i * 3));
      table.edit();
      table.setField(city, "C" + std::to_string(c) + "-" + std::to_string(i));
      table.post();
    }
  });
  xbase::Table table;
  OpenTable(table, dir.file("cust_cdx.dbf"), xbase::TableType::SXFOX);
  EXPECT_EQ(table.recordCount(), 2000u + 2 * kEach);
  ExpectTagsSound(table, dir.file("cust_cdx.cdx"));
  auto index = OpenCdxOf(table, dir.file("cust_cdx.cdx"));
  for (size_t t = 0; t < index->tags().size(); ++t) {
    EXPECT_EQ(TagOrder(*index, t).size(), 2000u + 2 * kEach);
  }
}

// Two processes change different fields of the same records at once, NAME
// in one and CITY in the other, 200 rounds each: tag CITYNAME (CITY + NAME)
// takes its old key from the other process's field, so a post that let go
// of the record before its index update would leave a stale key. Both
// changes are kept and every tag is true.
TEST(IndexEdits, TwoProcessesChangeOneRecordsFields) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  constexpr int kRounds = 200;
  constexpr uint32_t kRecords = 10;
  const char* fields[2] = {"NAME", "CITY"};
  InTwoProcesses(dir.file("cust_cdx.dbf"), [&](xbase::Table& table, int c) {
    const int field = table.fieldIndex(fields[c]);
    for (int i = 0; i < kRounds; ++i) {
      table.go(1 + static_cast<uint32_t>(i) % kRecords);
      table.edit();
      table.setField(field, std::string(1, "NC"[c]) + std::to_string(i));
      table.post();
    }
  });
  xbase::Table table;
  OpenTable(table, dir.file("cust_cdx.dbf"), xbase::TableType::SXFOX);
  for (uint32_t r = 1; r <= kRecords; ++r) {
    const std::string last = std::to_string(kRounds - kRecords + r - 1);
    std::string name = table.asString(r, table.fieldIndex("NAME"));
    std::string city = table.asString(r, table.fieldIndex("CITY"));
    EXPECT_EQ(name.substr(0, name.find(' ')), "N" + last) << "record " << r;
    EXPECT_EQ(city.substr(0, city.find(' ')), "C" + last) << "record " << r;
  }
  ExpectTagsSound(table, dir.file("cust_cdx.cdx"));
}

// A tag whose key uses a function the engine lacks: the table opens and
// reads, every write is refused naming the tag and expression, and the
// check reports the tag.
TEST(IndexEdits, UnevaluableTagRefusesWrites) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  {
    xbase::Table table;
    OpenTable(table, dir.file("cust_cdx.dbf"), xbase::TableType::SXFOX);
    auto index = OpenCdxOf(table, dir.file("cust_cdx.cdx"));
    auto tags = index->tags();
    tags[1].keyExpression = "MYKEY(NAME)";
    auto entries = xbase::index::BuildTagEntries(table, {tags[0]});
    xbase::index::WriteCdx(dir.file("cust_cdx.cdx"), {tags[0], tags[1]}, {entries[0], {}});
  }
  xbase::Table table;
  OpenForEdits(table, dir.file("cust_cdx.dbf"), true);
  EXPECT_EQ(table.recordCount(), 2000u);
  EXPECT_FALSE(table.asString(1, 1).empty());
  auto expectRefused = [&](const std::function<void()>& write) {
    try {
      write();
      ADD_FAILURE() << "the write was not refused";
    } catch (const xbase::Error& e) {
      EXPECT_NE(std::string(e.what()).find("NAME"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("MYKEY(NAME)"), std::string::npos) << e.what();
    }
  };
  expectRefused([&] { table.append(); table.post(); });
  table.cancel();
  table.go(5);
  expectRefused([&] { table.edit(); table.setField(1, "X"); table.post(); });
  table.cancel();
  expectRefused([&] { table.deleteRecord(); });
  expectRefused([&] { table.zap(); });
  EXPECT_EQ(table.recordCount(), 2000u);
  table.close();
  xbase::IntegrityReport report;
  xbase::index::CheckStructuralIndex(dir.file("cust_cdx.cdx"), report);
  EXPECT_FALSE(report.sound());
  EXPECT_NE(report.summary().find("MYKEY(NAME)"), std::string::npos) << report.summary();
}

// The integrity check walks every tag: a record changed behind the index's
// back is reported under the tags whose key it changed, and only there.
TEST(IndexEdits, CheckFindsAStaleKey) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  std::string bytes = ReadFile(dir.file("cust_cdx.dbf"));
  bytes.replace(258 + 2 * 78 + 7, 4, "ZZZZ");  // NAME of record 3
  WriteFile(dir.file("cust_cdx.dbf"), bytes);
  xbase::IntegrityReport report = xbase::CheckTable(dir.file("cust_cdx.dbf"));
  EXPECT_FALSE(report.sound());
  const std::string summary = report.summary();
  EXPECT_NE(summary.find("record 3: index tag NAME: the stored key"), std::string::npos) << summary;
  EXPECT_NE(summary.find("record 3: index tag CITYNAME"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("CUSTNO"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("JOINDESC"), std::string::npos) << summary;
}

// An index file that cannot be read: the table opens and reads, and every
// write is refused before a byte changes (the index would no longer match).
TEST(IndexEdits, UnreadableIndexRefusesWrites) {
  TempDir dir;
  CopyTable(Fixture("cust_cdx"), dir.file("cust_cdx"));
  WriteFile(dir.file("cust_cdx.cdx"), std::string(1536, '\x07'));
  const std::string before = ReadFile(dir.file("cust_cdx.dbf"));
  xbase::Table table;
  OpenForEdits(table, dir.file("cust_cdx.dbf"), true);
  EXPECT_EQ(table.recordCount(), 2000u);
  table.go(3);
  try {
    table.edit();
    table.setField(1, "X");
    table.post();
    ADD_FAILURE() << "the write was not refused";
  } catch (const xbase::Error& e) {
    EXPECT_NE(std::string(e.what()).find("structural index cannot be read"), std::string::npos) << e.what();
  }
  table.cancel();
  EXPECT_THROW(table.zap(), xbase::Error);
  table.close();
  EXPECT_EQ(ReadFile(dir.file("cust_cdx.dbf")), before);
}
