// The structural index from the command line: `info` lists every tag with
// its definition, `apply` keeps every tag of .cdx and .nsx tables as the
// independent runtime's own run of the same script left them, `reindex`
// rebuilds them to the same orders and `check` finds them sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/index/index_maintainer.h"
#include "engine/index/reindex.h"
#include "engine/table/table.h"

#include "cli_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }
std::string EditFixture(const std::string& name) { return std::string(RAVOLIN_EDIT_FIXTURES) + "/" + name; }

class IndexCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ravolin-index-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  using Run = clitest::CliRun;
  Run cli(const std::string& args) {
    return clitest::RunCli(dir_, args);
  }
  std::string copyTable(const std::string& base) {
    for (const char* ext : {".dbf", ".fpt", ".cdx", ".smt", ".nsx"}) {
      if (!fs::exists(Fixture(base + ext))) continue;
      fs::copy_file(Fixture(base + ext), dir_ / (base + ext));
      fs::permissions(dir_ / (base + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    return (dir_ / (base + ".dbf")).string();
  }
  // Every tag of the table's bag in its order, compared with the runtime's
  // order files `<orders><TAG>.order.txt`.
  void expectOrders(const std::string& dbf, const std::string& orders) {
    xbase::Table t;
    t.databaseName = dir_.string();
    t.tableName = fs::path(dbf).filename().string();
    t.tableType = xbase::TableTypeForFile(dbf);
    t.readOnly = true;
    t.open();
    auto bag = xbase::index::OpenBag(t.structuralIndexPath(), true, false, t.layout(), t.codePage());
    ASSERT_FALSE(bag->tags().empty());
    for (size_t tag = 0; tag < bag->tags().size(); ++tag) {
      SCOPED_TRACE(dbf + " " + bag->tags()[tag].name);
      std::vector<uint32_t> got, want;
      bag->forEachEntry(tag, [&](std::string_view, uint32_t recno) { got.push_back(recno); });
      if (bag->tags()[tag].descending) std::reverse(got.begin(), got.end());
      std::ifstream in(orders + bag->tags()[tag].name + ".order.txt");
      for (uint32_t n; in >> n;) want.push_back(n);
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(got, want);
    }
  }

  void openReading(xbase::Table& t, const std::string& dbf) {
    t.databaseName = dir_.string();
    t.tableName = fs::path(dbf).filename().string();
    t.tableType = xbase::TableTypeForFile(dbf);
    t.readOnly = true;
    t.open();
  }

  fs::path dir_;
};

TEST_F(IndexCommands, InfoListsEveryTagWithItsDefinition) {
  Run cdx = cli("info " + Fixture("cust_cdx.dbf"));
  ASSERT_EQ(cdx.status, 0) << cdx.err;
  EXPECT_NE(cdx.out.find("Tags: CUSTNO NAME CITYNAME JOINDESC\n"
                         "  CUSTNO     key \"CUSTNO\" numeric 8\n"
                         "  NAME       key \"NAME\" character 30\n"
                         "  CITYNAME   key \"CITY + NAME\" character 42\n"
                         "  JOINDESC   key \"DToS( JOINED )\" character 8 descending\n"
                         "Fields: 7\n"),
            std::string::npos)
      << cdx.out;
  Run nsx = cli("info " + Fixture("cust_nsx.dbf"));
  ASSERT_EQ(nsx.status, 0) << nsx.err;
  EXPECT_NE(nsx.out.find("  CITYNAME   key \"CITY + NAME\" character 42\nFields: 8\n"), std::string::npos)
      << nsx.out;
}

TEST_F(IndexCommands, ApplyKeepsEveryTagAndReindexGivesTheSameOrders) {
  for (const std::string base : {"cust_cdx", "cust_nsx"}) {
    const std::string dbf = copyTable(base);
    Run apply = cli("apply " + dbf + " " + EditFixture("edits.jsonl"));
    ASSERT_EQ(apply.status, 0) << apply.err;
    expectOrders(dbf, EditFixture("after/" + base + "."));
    EXPECT_EQ(cli("check " + dbf).out, "ok\n");
    Run reindex = cli("reindex " + dbf);
    ASSERT_EQ(reindex.status, 0) << reindex.err;
    expectOrders(dbf, EditFixture("after/" + base + "."));
    EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  }
}

TEST_F(IndexCommands, ZapKeepsTheTags) {
  for (const std::string base : {"cust_cdx", "cust_nsx"}) {
    const std::string dbf = copyTable(base);
    ASSERT_EQ(cli("zap " + dbf).status, 0);
    Run apply = cli("apply " + dbf + " " + EditFixture("zap/edits-after-zap.jsonl"));
    ASSERT_EQ(apply.status, 0) << apply.err;
    expectOrders(dbf, EditFixture("zap/" + base + "."));
    EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  }
}

// A Clipper-style table with its .ntx beside it: `info` lists the index,
// `update` keeps it (the case that used to leave it stale and say ok),
// `apply` of the runtime's script leaves it in the runtime's NAME order
// (the order the runtime gives for the same edits), and `check` walks it.
TEST_F(IndexCommands, ClipperTableKeepsItsNtx) {
  for (const char* name : {"cust_ntx.dbf", "cust_ntx.dbt", "cust_name.ntx"}) {
    fs::copy_file(Fixture(name), dir_ / name);
    fs::permissions(dir_ / name, fs::perms::owner_write, fs::perm_options::add);
  }
  const std::string dbf = (dir_ / "cust_ntx.dbf").string();
  const std::string ntx = (dir_ / "cust_name.ntx").string();
  Run info = cli("info " + dbf);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Index file: " + ntx + "\n  CUST_NAME  key \"NAME\" character 30\n"), std::string::npos)
      << info.out;
  Run update = cli("update " + dbf + " 5 NAME=\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4");  // 가나다
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  // The index as a stale one would be: check names the record.
  const std::string kept = clitest::Slurp(ntx);
  fs::copy_file(Fixture("cust_name.ntx"), ntx, fs::copy_options::overwrite_existing);
  Run stale = cli("check " + dbf);
  EXPECT_EQ(stale.status, 1);
  EXPECT_NE(stale.out.find("record 5: index tag CUST_NAME"), std::string::npos) << stale.out;
  ASSERT_EQ(cli("reindex " + dbf).status, 0);
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  (void)kept;

  ASSERT_EQ(cli("update " + dbf + " 5 NAME=").status, 0);  // back to the fixture's blank name
  Run apply = cli("apply " + dbf + " " + EditFixture("edits.jsonl"));
  ASSERT_EQ(apply.status, 0) << apply.err;
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  xbase::Table t;
  xbase::SetTableFile(t, dbf);
  t.readOnly = true;
  t.open();
  auto index = xbase::index::OpenBag(ntx, true, false, t.layout(), t.codePage());
  std::vector<uint32_t> got, want;
  index->forEachEntry(0, [&](std::string_view, uint32_t recno) { got.push_back(recno); });
  std::ifstream in(EditFixture("after/cust_cdx.NAME.order.txt"));
  for (uint32_t n; in >> n;) want.push_back(n);
  EXPECT_EQ(got, want);
}

// An index of the table that this program cannot keep (here a dBASE III
// .ndx) refuses writes naming it; --stale-index-ok lets them go on, and
// check then reports the index stale. --index names a file from elsewhere.
TEST_F(IndexCommands, AnIndexThatCannotBeKeptRefusesWritesUnlessAllowed) {
  for (const char* name : {"cust_ntx.dbf", "cust_ntx.dbt"}) {
    fs::copy_file(Fixture(name), dir_ / name);
    fs::permissions(dir_ / name, fs::perms::owner_write, fs::perm_options::add);
  }
  const std::string dbf = (dir_ / "cust_ntx.dbf").string();
  std::string ndx(512, '\0');
  ndx.replace(24, 9, "UPPER(CITY)");
  std::ofstream(dir_ / "city.ndx", std::ios::binary) << ndx;
  Run info = cli("info " + dbf);
  EXPECT_NE(info.out.find("Index file: " + (dir_ / "city.ndx").string() + " (not kept up to date"), std::string::npos)
      << info.out;
  Run refused = cli("update " + dbf + " 1 CITY=x");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("city.ndx"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--stale-index-ok"), std::string::npos) << refused.err;
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  Run allowed = cli("update " + dbf + " 1 CITY=x --stale-index-ok");
  ASSERT_EQ(allowed.status, 0) << allowed.err;
  Run check = cli("check " + dbf);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("city.ndx is stale"), std::string::npos) << check.out;

  // An .ntx kept elsewhere, named with --index, is kept and checked too.
  fs::create_directory(dir_ / "elsewhere");
  fs::copy_file(Fixture("cust_name.ntx"), dir_ / "elsewhere" / "names.ntx");
  fs::permissions(dir_ / "elsewhere" / "names.ntx", fs::perms::owner_write, fs::perm_options::add);
  const std::string names = (dir_ / "elsewhere" / "names.ntx").string();
  ASSERT_EQ(cli("update " + dbf + " 7 NAME=zz --stale-index-ok --index " + names).status, 0);
  EXPECT_NE(cli("check " + dbf + " --index " + names).out.find("city.ndx is stale"), std::string::npos);
  EXPECT_EQ(cli("check " + dbf + " --index " + names).out.find("names.ntx"), std::string::npos);
  EXPECT_NE(cli("info " + dbf + " --index " + names).out.find("Index file: " + names + "\n"), std::string::npos);

  // Pack renumbers the records: the named .ntx is rebuilt over them.
  ASSERT_EQ(cli("delete " + dbf + " 3 --stale-index-ok --index " + names).status, 0);
  Run pack = cli("pack " + dbf + " --stale-index-ok --index " + names);
  ASSERT_EQ(pack.status, 0) << pack.err;
  Run after = cli("check " + dbf + " --index " + names);
  EXPECT_EQ(after.out.find("names.ntx"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("city.ndx is stale"), std::string::npos) << after.out;
}

TEST_F(IndexCommands, ReindexOfATableWithoutIndexFails) {
  fs::copy_file(Fixture("cust_ntx.dbf"), dir_ / "plain.dbf");
  fs::copy_file(Fixture("cust_ntx.dbt"), dir_ / "plain.dbt");
  fs::permissions(dir_ / "plain.dbf", fs::perms::owner_write, fs::perm_options::add);
  Run r = cli("reindex " + (dir_ / "plain.dbf").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no structural index"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Lets writes through until the first write to the structural index, then
// refuses every write: the program died as its index update began.
class StopAtIndex : public xbase::FileFaults {
 public:
  size_t permit(Op, const std::string& path, uint64_t, size_t length) override {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".cdx") == 0) stopped_ = true;
    return stopped_ ? 0 : length;
  }

 private:
  bool stopped_ = false;
};

// An append of cust_cdx stopped after its record was written and before
// its keys: the record is in the table, not in the index, and the intent
// beside the table names the append.
void StopAnAppend(const std::string& dir) {
  StopAtIndex stop;
  xbase::Table t;
  t.databaseName = dir;
  t.tableName = "cust_cdx.dbf";
  t.tableType = xbase::TableType::SXFOX;
  t.fileFaults = &stop;
  t.open();
  t.append();
  t.setField(t.fieldIndex("NAME"), "stopped");
  EXPECT_THROW(t.post(), xbase::Error);
}

}  // namespace

// A write stopped part-way is said by a reading command, settled by the
// next writing one or by check (with a line on standard error), and an
// index found out of step refuses writes until reindex.
TEST_F(IndexCommands, AStoppedWriteIsSaidSettledOrRefused) {
  const std::string dbf = copyTable("cust_cdx");
  const uint32_t records = [&] {
    xbase::Table t;
    xbase::SetTableFile(t, dbf);
    t.readOnly = true;
    t.open();
    return t.recordCount();
  }();
  StopAnAppend(dir_.string());
  const std::string appended = std::to_string(records + 1);

  Run r = cli("count " + dbf);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("a write was interrupted (the append of record " + appended + ")"), std::string::npos) << r.err;
  r = cli("check " + dbf);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_NE(r.err.find("the append of record " + appended + " was interrupted; kept the record and put its keys"),
            std::string::npos)
      << r.err;
  r = cli("check " + dbf);
  EXPECT_EQ(r.err, "");

  // The index out of step, as a settle that could not mend it leaves it.
  {
    const std::string intent = dbf + ".write-intent";
    std::string bytes = clitest::Slurp(intent);
    ASSERT_GT(bytes.size(), 5u);
    bytes[5] = 2;
    std::ofstream(intent, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::ofstream(dir_ / "one.jsonl") << "{\"op\":\"update\",\"recno\":1,\"values\":{\"NAME\":\"x\"}}\n";
  r = cli("apply " + dbf + " " + (dir_ / "one.jsonl").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out of step"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ravolin-cli reindex"), std::string::npos) << r.err;
  r = cli("check " + dbf);
  EXPECT_EQ(r.status, 1);
  r = cli("reindex " + dbf);
  EXPECT_EQ(r.status, 0) << r.err;
  r = cli("apply " + dbf + " " + (dir_ / "one.jsonl").string());
  EXPECT_EQ(r.status, 0) << r.err;
  r = cli("check " + dbf);
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

// A unique tag from the command line: reindex fills it with each key under
// its lowest record, dump --order TAG:NAME walks exactly the records it
// holds (deleted ones hidden), an update of a record holding a shared key
// hands the key on, and check finds the tag sound after each step.
TEST_F(IndexCommands, UniqueTagOrderAgreesWithTheTagAndCheck) {
  const std::string dbf = copyTable("cust_nsx");
  xbase::index::TagDefinition tag{"UNAME", "NAME", "", false, true, xbase::index::KeyType::Character, 0};
  {
    xbase::Table t;
    openReading(t, dbf);
    tag.keyLength = t.fieldWidth("NAME");
  }
  xbase::index::TagDefinition every = tag;
  every.unique = false;
  xbase::index::WriteNsx((dir_ / "cust_nsx.nsx").string(), {tag}, {{}});
  ASSERT_EQ(cli("reindex " + dbf).status, 0);
  // The tag's records as a rebuild makes them, deleted ones left out; and a
  // record holding a key another record has too.
  uint32_t sharedHolder = 0;
  auto expected = [&] {
    xbase::Table t;
    openReading(t, dbf);
    const auto entries = xbase::index::BuildTagEntries(t, {tag, every});
    std::map<std::string, int> records;
    for (const xbase::index::KeyEntry& e : entries[1]) ++records[e.key];
    std::vector<uint32_t> out;
    sharedHolder = 0;
    for (const xbase::index::KeyEntry& e : entries[0]) {
      if (t.recordBytes(e.recno)[0] == '*') continue;
      out.push_back(e.recno);
      if (sharedHolder == 0 && records[e.key] > 1) sharedHolder = e.recno;
    }
    return out;
  };
  auto dumped = [&] {
    Run r = cli("dump " + dbf + " --order tag:uname --format jsonl");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<uint32_t> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("\"_recno\":");
      if (at != std::string::npos) out.push_back(static_cast<uint32_t>(std::stoul(line.substr(at + 9))));
    }
    return out;
  };
  const std::vector<uint32_t> before = expected();
  ASSERT_NE(sharedHolder, 0u);
  EXPECT_EQ(dumped(), before);
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  Run update = cli("update " + dbf + " " + std::to_string(sharedHolder) + " NAME=UNIQUE-NAME-1");
  ASSERT_EQ(update.status, 0) << update.err;
  const std::vector<uint32_t> after = expected();
  EXPECT_NE(after, before);
  EXPECT_EQ(dumped(), after);
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  EXPECT_NE(cli("dump " + dbf + " --order TAG:UNAME --descending").status, 0);
  EXPECT_NE(cli("dump " + dbf + " --order TAG:NOSUCH").status, 0);
}
