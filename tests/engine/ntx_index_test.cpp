// Single-index .ntx files: the independent runtime's cust_name.ntx read in
// its order; the runtime's edit script and zap applied through the table
// keep it in the order the runtime gives; reindex and pack rebuild it; the
// text key forms sort as the numbers and dates they stand for; and the tree
// stays sound through many inserts and removals on pages of two keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

#include "engine/base/platform_file.h"
#include "engine/check/integrity_check.h"
#include "engine/index/index_check.h"
#include "engine/index/key_encoding.h"
#include "engine/index/ntx_index.h"
#include "engine/index/reindex.h"
#include "engine/index/single_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/rewrite/table_pack.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "engine_test_util.h"
#include "edit_script_support.h"
#include "index_test_util.h"

using namespace testutil;
namespace idx = xbase::index;

namespace {

std::unique_ptr<idx::StructuralIndex> OpenNtxOf(const xbase::Table& table, const std::string& path,
                                                bool readOnly = true) {
  return idx::OpenNtx(path, readOnly, false, idx::MakeKeyTypeResolver(table.layout(), table.codePage()));
}

void CopyNtxTable(const TempDir& dir) {
  for (const char* name : {"cust_ntx.dbf", "cust_ntx.dbt", "cust_name.ntx"}) CopyFile(Fixture(name), dir.file(name));
}

void OpenForEdits(xbase::Table& table, const std::string& path) {
  xbase::SetTableFile(table, path);
  table.exclusive = true;
  table.hideDeleted = false;
  table.open();
}

// The .ntx walks in `orderFile`'s order and every key is its record's.
void ExpectOrder(const std::string& dbf, const std::string& ntx, const std::string& orderFile) {
  xbase::Table table;
  OpenTable(table, dbf, xbase::TableType::SXNTX);
  auto index = OpenNtxOf(table, ntx);
  EXPECT_EQ(TagOrder(*index, 0), ReadOrderFile(orderFile));
  xbase::IntegrityReport report;
  idx::CheckTags(table, *index, report);
  EXPECT_TRUE(report.sound()) << report.summary();
}

void ExpectOrderOf(const std::string& dbf, const std::string& ntx, const std::vector<uint32_t>& order) {
  xbase::Table table;
  OpenTable(table, dbf, xbase::TableType::SXNTX);
  auto index = OpenNtxOf(table, ntx);
  EXPECT_EQ(TagOrder(*index, 0), order);
  xbase::IntegrityReport report;
  idx::CheckTags(table, *index, report);
  EXPECT_TRUE(report.sound()) << report.summary();
}

}  // namespace

TEST(NtxIndex, RuntimeFileReadsInTheRuntimesOrder) {
  xbase::Table table;
  OpenTable(table, Fixture("cust_ntx.dbf"), xbase::TableType::SXNTX);
  auto index = OpenNtxOf(table, Fixture("cust_name.ntx"));
  ASSERT_EQ(index->tags().size(), 1u);
  const idx::TagDefinition& tag = index->tags()[0];
  EXPECT_EQ(tag.name, "CUST_NAME");
  EXPECT_EQ(tag.keyExpression, "NAME");
  EXPECT_EQ(tag.keyLength, 30);
  EXPECT_EQ(tag.keyType, idx::KeyType::Character);
  EXPECT_FALSE(tag.descending || tag.unique);
  // The runtime's NTX order equals its CDX NAME order (the fixtures' README).
  ExpectOrder(Fixture("cust_ntx.dbf"), Fixture("cust_name.ntx"), Fixture("cust_cdx.NAME.order.txt"));
}

// The runtime applied edits.jsonl to the .cdx and .nsx tables only; its .ntx
// keeps the same (key bytes, record number) order, so the NAME order it
// gives after the script is the .ntx's expected order too.
TEST(NtxIndex, EditScriptAndRebuildGiveTheRuntimesOrder) {
  TempDir dir;
  CopyNtxTable(dir);
  {
    xbase::Table table;
    OpenForEdits(table, dir.file("cust_ntx.dbf"));
    Apply(table, LoadEdits(dir, EditsFixture("edits.jsonl")));
    ASSERT_EQ(table.recordCount(), 2300u);
  }
  const std::string expected = EditsFixture("after/cust_cdx.NAME.order.txt");
  ExpectOrder(dir.file("cust_ntx.dbf"), dir.file("cust_name.ntx"), expected);
  EXPECT_TRUE(xbase::CheckTable(dir.file("cust_ntx.dbf")).sound());
  {
    xbase::Table table;
    OpenForEdits(table, dir.file("cust_ntx.dbf"));
    idx::RebuildStructuralIndex(table);
  }
  ExpectOrder(dir.file("cust_ntx.dbf"), dir.file("cust_name.ntx"), expected);
  // The rebuilt file keeps the runtime's header: signature, expression, layout.
  const std::string before = ReadFile(Fixture("cust_name.ntx")), after = ReadFile(dir.file("cust_name.ntx"));
  EXPECT_EQ(after.substr(0, 2), before.substr(0, 2));
  EXPECT_EQ(after.substr(12, 1012), before.substr(12, 1012));
}

TEST(NtxIndex, ZapEmptiesAndKeepsTheFile) {
  TempDir dir;
  CopyNtxTable(dir);
  {
    xbase::Table table;
    OpenForEdits(table, dir.file("cust_ntx.dbf"));
    table.zap();
    Apply(table, LoadEdits(dir, EditsFixture("zap/edits-after-zap.jsonl")));
  }
  ExpectOrder(dir.file("cust_ntx.dbf"), dir.file("cust_name.ntx"), EditsFixture("zap/cust_cdx.NAME.order.txt"));
}

TEST(NtxIndex, PackRebuildsItOverTheRenumberedRecords) {
  TempDir dir;
  CopyNtxTable(dir);
  xbase::PackTable(dir.file("cust_ntx.dbf"));
  xbase::Table table;
  OpenTable(table, dir.file("cust_ntx.dbf"), xbase::TableType::SXNTX);
  EXPECT_EQ(table.recordCount(), 2000u - 41u);
  auto index = OpenNtxOf(table, dir.file("cust_name.ntx"));
  EXPECT_EQ(TagOrder(*index, 0).size(), 2000u - 41u);
  xbase::IntegrityReport report;
  idx::CheckTags(table, *index, report);
  EXPECT_TRUE(report.sound()) << report.summary();
}

// An .ntx stores numbers as digits and dates as yyyymmdd; byte order must be
// value order, negative numbers included.
TEST(NtxIndex, TextKeysSortAsTheirValues) {
  const double values[] = {-1000, -99.5, -10.25, -10, -1.01, -0.5, 0, 0.49, 1, 9.99, 10, 123.45, 9999.99};
  std::vector<std::string> keys;
  for (double v : values) keys.push_back(idx::EncodeTextNumberKey(v, 8, 2));
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << values[i - 1] << " vs " << values[i];
  struct Case {
    double value;
    int length, decimals;
    const char* key;
  };
  const Case cases[] = {
      {12.5, 6, 1, "0012.5"}, {0, 4, 0, "0000"}, {-3, 4, 0, ",,,)"}, {-12.5, 6, 1, ",,+*.'"},
      {123456, 4, 0, "****"}, {2.25, 5, 1, "002.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(idx::EncodeTextNumberKey(c.value, c.length, c.decimals), c.key) << c.value;
  EXPECT_EQ(idx::EncodeTextDateKey(0), "        ");
  EXPECT_EQ(idx::EncodeTextDateKey(2451604), "20000229");
}

// Pages of two keys (256-byte keys) make every insert and removal split,
// lend or merge; after each step the walk equals a sorted model, and the
// file read afresh equals it too.
TEST(NtxIndex, ManyInsertsAndRemovalsKeepTheTreeSound) {
  TempDir dir;
  for (int keyLength : {250, 30}) {
    SCOPED_TRACE(keyLength);
    const std::string path = dir.file("t" + std::to_string(keyLength) + ".ntx");
    idx::TagDefinition tag{"T", "NAME", "", false, false, idx::KeyType::Character, keyLength};
    tag.textKeys = true;
    idx::WriteNtx(path, "", tag, {});
    std::set<std::pair<std::string, uint32_t>> model;
    std::mt19937 random(7);
    auto key = [&](int n) { return idx::EncodeCharacterKey("k" + std::to_string(n % 97), keyLength); };
    auto walk = [&](const idx::StructuralIndex& index) {
      std::vector<std::pair<std::string, uint32_t>> out;
      index.forEachEntry(0, [&](std::string_view k, uint32_t r) { out.emplace_back(std::string(k), r); });
      return out;
    };
    auto index = idx::OpenNtx(path, false);
    for (int step = 0; step < 1500; ++step) {
      const bool add = model.size() < 10 || random() % 3 != 0;
      if (add) {
        const uint32_t recno = static_cast<uint32_t>(step + 1);
        const std::string k = key(static_cast<int>(random()));
        index->insert(0, k, recno);
        model.emplace(k, recno);
      } else {
        auto it = model.begin();
        std::advance(it, random() % model.size());
        index->remove(0, it->first, it->second);
        model.erase(it);
      }
      if (step % 50 == 0 || step > 1450) {
        ASSERT_EQ(walk(*index), std::vector(model.begin(), model.end())) << "step " << step;
      }
    }
    while (!model.empty()) {  // down to an empty tree
      index->remove(0, model.begin()->first, model.begin()->second);
      model.erase(model.begin());
    }
    EXPECT_TRUE(walk(*index).empty());
    index->insert(0, key(1), 1);
    index.reset();
    EXPECT_EQ(walk(*idx::OpenNtx(path, true)).size(), 1u);
    // Removing an entry that is not there is an error, not a silent change.
    EXPECT_THROW(idx::OpenNtx(path, false)->remove(0, key(2), 1), xbase::Error);
  }
}

namespace {

// A table `name`.dbf of NAME C(10) (and CITY C(8) when `withCity`) holding
// `names`, with an .ntx on NAME built over it.
void MakeTableWithNtx(const TempDir& dir, const std::string& name, const std::vector<std::string>& names,
                      bool withCity) {
  xbase::TableCreator c;
  c.createNew(dir.file(name + ".dbf"), xbase::TableType::SXNTX, 4);
  c.createField("NAME", "C", 10, 0);
  if (withCity) c.createField("CITY", "C", 8, 0);
  c.createExec();
  {
    xbase::Table t;
    OpenTable(t, dir.file(name + ".dbf"), xbase::TableType::SXNTX);
    for (const std::string& n : names) {
      t.append();
      t.setField(0, n);
      t.post();
    }
  }
  idx::TagDefinition tag{"", "NAME", "", false, false, idx::KeyType::Character, 10};
  tag.textKeys = true;
  idx::WriteNtx(dir.file(name + "_name.ntx"), "", tag, {});
  xbase::Table t;
  OpenTable(t, dir.file(name + ".dbf"), xbase::TableType::SXNTX, true);
  t.indexFiles = {dir.file(name + "_name.ntx")};
  t.close();
  t.open();
  idx::RebuildStructuralIndex(t);
}

std::vector<std::string> Belonging(const std::string& dbf, const std::vector<std::string>& named = {}) {
  xbase::Table t;
  OpenTable(t, dbf, xbase::TableType::SXNTX);
  std::vector<std::string> out;
  for (const auto& single : idx::FindSingleIndexes(t, named))
    out.push_back(xbase::FileBaseName(single.path) + (single.whyNotKept.empty() ? "" : " (not kept)"));
  return out;
}

}  // namespace

// Two tables with a NAME field in one folder, each with its own .ntx on
// NAME, and a dBASE III .ndx on CITY, a field only the second has: every
// index attaches to its own table only, and a write to one table leaves
// the other's index as it was.
TEST(SingleIndexes, EachIndexBelongsToItsOwnTable) {
  TempDir dir;
  MakeTableWithNtx(dir, "alpha", {"kim", "lee", "park", "choi"}, false);
  MakeTableWithNtx(dir, "beta", {"seoul", "busan", "daegu"}, true);
  std::string ndx(512, '\0');
  ndx.replace(24, 4, "CITY");
  WriteFile(dir.file("beta_city.ndx"), ndx);
  {
    // This program's own sort index in the folder is nobody's index.
    xbase::Table t;
    OpenTable(t, dir.file("alpha.dbf"), xbase::TableType::SXNTX);
    xbase::Index(t, dir.file("i7.ntx"), "NAME", 0, false, "");
  }

  EXPECT_EQ(Belonging(dir.file("alpha.dbf")), std::vector<std::string>{"alpha_name.ntx"});
  EXPECT_EQ(Belonging(dir.file("beta.dbf")),
            (std::vector<std::string>{"beta_city.ndx (not kept)", "beta_name.ntx"}));
  // A file named by the user belongs whatever its keys.
  EXPECT_EQ(Belonging(dir.file("alpha.dbf"), {dir.file("beta_name.ntx")}),
            (std::vector<std::string>{"beta_name.ntx", "alpha_name.ntx"}));

  const std::string betaIndex = ReadFile(dir.file("beta_name.ntx"));
  {
    xbase::Table t;
    OpenTable(t, dir.file("alpha.dbf"), xbase::TableType::SXNTX);
    t.append();
    t.setField(0, "aaa");
    t.post();
  }
  EXPECT_EQ(ReadFile(dir.file("beta_name.ntx")), betaIndex);
  ExpectOrderOf(dir.file("alpha.dbf"), dir.file("alpha_name.ntx"), {5, 4, 1, 2, 3});

  // beta's .ndx cannot be kept: writes are refused naming it, unless stale
  // indexes are allowed; then check reports it stale.
  {
    xbase::Table t;
    OpenTable(t, dir.file("beta.dbf"), xbase::TableType::SXNTX);
    t.go(1);
    t.edit();
    t.setField(1, "incheon");
    try {
      t.post();
      ADD_FAILURE() << "the write went through";
    } catch (const xbase::Error& e) {
      EXPECT_NE(std::string(e.what()).find("beta_city.ndx"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(xbase::CheckTable(dir.file("beta.dbf")).sound());
  {
    xbase::Table t;
    t.staleIndexOk = true;
    OpenTable(t, dir.file("beta.dbf"), xbase::TableType::SXNTX);
    t.go(1);
    t.edit();
    t.setField(1, "incheon");
    t.post();
  }
  const xbase::IntegrityReport report = xbase::CheckTable(dir.file("beta.dbf"));
  EXPECT_FALSE(report.sound());
  EXPECT_NE(report.summary().find("beta_city.ndx is stale"), std::string::npos) << report.summary();
}

// A dBASE IV table whose header flags a production .mdx: the .mdx is found
// with its tags' names and expressions, writes are refused naming it, and
// once stale indexes are allowed a write goes on and check reports it.
TEST(SingleIndexes, ProductionMdxIsReadAndGuarded) {
  TempDir dir;
  MakeTableWithNtx(dir, "gamma", {"kim", "lee"}, true);
  std::remove(dir.file("gamma_name.ntx").c_str());
  std::string dbf = ReadFile(dir.file("gamma.dbf"));
  dbf[28] = 0x01;
  WriteFile(dir.file("gamma.dbf"), dbf);
  std::string mdx(2048, '\0');
  mdx[28] = 2;
  const char* names[] = {"NAMES", "CITIES"};
  const char* expressions[] = {"UPPER(NAME)", "CITY+NAME"};
  for (int i = 0; i < 2; ++i) {
    mdx[544 + 32 * i] = static_cast<char>(2 + i);  // tag header in block 2 or 3
    mdx.replace(544 + 32 * i + 4, std::strlen(names[i]), names[i]);
    mdx.replace((2 + i) * 512 + 24, std::strlen(expressions[i]), expressions[i]);
  }
  WriteFile(dir.file("gamma.mdx"), mdx);

  xbase::Table t;
  OpenTable(t, dir.file("gamma.dbf"), xbase::TableType::SXNTX);
  const auto found = idx::FindSingleIndexes(t, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(xbase::FileBaseName(found[0].path), "gamma.mdx");
  EXPECT_EQ(found[0].tags, (std::vector<std::pair<std::string, std::string>>{{"NAMES", "UPPER(NAME)"},
                                                                             {"CITIES", "CITY+NAME"}}));
  EXPECT_NE(found[0].whyNotKept.find(".mdx"), std::string::npos);
  t.go(1);
  t.edit();
  t.setField(0, "park");
  EXPECT_THROW(t.post(), xbase::Error);
  t.cancel();
  t.close();
  EXPECT_TRUE(xbase::CheckTable(dir.file("gamma.dbf")).sound());
  t.staleIndexOk = true;
  t.open();
  t.append();
  t.setField(0, "park");
  t.post();
  t.close();
  EXPECT_NE(xbase::CheckTable(dir.file("gamma.dbf")).summary().find("gamma.mdx is stale"), std::string::npos);
}

// In shared use another program changes records while this one opens the
// table: a few of the sampled entries then no longer match their records,
// and the index is still the table's (kept, and checked), not left behind.
TEST(NtxIndex, StaysTheTablesWhileAFewRecordsChangeUnderTheSample) {
  TempDir dir;
  CopyNtxTable(dir);
  const std::vector<idx::KeyEntry> samples = idx::SampleNtx(dir.file("cust_name.ntx"), 64);
  ASSERT_EQ(samples.size(), 64u);
  uint32_t nameOffset = 0, length = 0, header = 0;
  {
    xbase::Table table;
    OpenTable(table, dir.file("cust_ntx.dbf"), xbase::TableType::SXNTX);
    nameOffset = table.field(table.fieldIndex("NAME")).offset;
    length = table.layout().recordLength;
    header = table.headerLength();
  }
  // Another program's edits of two sampled records, not yet in the index.
  xbase::PlatformFile raw;
  raw.open(dir.file("cust_ntx.dbf"), true, xbase::OpenLock::None);
  for (size_t i : {size_t{3}, size_t{40}})
    raw.write(header + uint64_t{samples[i].recno - 1} * length + nameOffset, "CHANGED", 7);
  raw.close();
  xbase::Table table;
  OpenTable(table, dir.file("cust_ntx.dbf"), xbase::TableType::SXNTX);
  const auto found = idx::FindSingleIndexes(table, {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(xbase::FileBaseName(found[0].path), "cust_name.ntx");
  EXPECT_EQ(found[0].whyNotKept, "");
}

// Two processes append to and change names of the Clipper table at once in
// shared mode: the .ntx lock keeps their page changes apart, and afterwards
// the index holds every record once under its key.
TEST(NtxIndex, TwoProcessesSharedMode) {
  TempDir dir;
  CopyNtxTable(dir);
  const int kEach = 100;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = Spawn([&] {
      xbase::Table table;
      xbase::SetTableFile(table, dir.file("cust_ntx.dbf"));
      table.hideDeleted = false;
      table.open();
      const int name = table.fieldIndex("NAME");
      for (int i = 0; i < kEach; ++i) {
        table.append();
        table.setField(name, "P" + std::to_string(c) + "-" + std::to_string(i));
        table.post();
        table.go(static_cast<uint32_t>(1 + c * 1000 + i * 3));
        table.edit();
        table.setField(name, "N" + std::to_string(c) + "-" + std::to_string(i));
        table.post();
      }
      return 0;
    });
  }
  for (pid_t child : children) EXPECT_EQ(Wait(child), 0);
  xbase::Table table;
  OpenTable(table, dir.file("cust_ntx.dbf"), xbase::TableType::SXNTX);
  EXPECT_EQ(table.recordCount(), 2000u + 2 * kEach);
  auto index = OpenNtxOf(table, dir.file("cust_name.ntx"));
  EXPECT_EQ(TagOrder(*index, 0).size(), 2000u + 2 * kEach);
  xbase::IntegrityReport report;
  idx::CheckTags(table, *index, report);
  EXPECT_TRUE(report.sound()) << report.summary();
}
