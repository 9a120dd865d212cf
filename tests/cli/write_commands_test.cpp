// The commands that check and change a table, run as a user runs them:
// check, apply and the single-record write commands, pack. The judges are
// the integrity check, python3-dbfread and the expected records another
// runtime left after the same edits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_test_support.h"

namespace {

using clitest::CliRun;
using clitest::Slurp;

// Writes the bytes to path, replacing anything already there; binary mode keeps them unchanged. It
// is used for edited tables and memo files, scripts and the judge script.
void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Both helpers build paths under folders fixed when the test is compiled, through RAVOLIN_FIXTURES
// and RAVOLIN_EDIT_FIXTURES; tests that change a table first copy it with copyTable.
std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }
std::string EditFixture(const std::string& name) { return std::string(RAVOLIN_EDIT_FIXTURES) + "/" + name; }

// python3-dbfread reads TABLE and compares its records, in order, live and
// deleted apart, with the JSON lines of EXPECTED (deleted ones only when
// the table still holds them); prints "same N" or the first difference.
const char* kDbfreadJudge = R"(
import json, sys, datetime
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp949', char_decode_errors='strict')
exp = [json.loads(l) for l in open(sys.argv[2], encoding='utf-8')]
def norm(r):
    return {k: (v.isoformat() if isinstance(v, datetime.date) else v) for k, v in r.items()}
def fields(e):
    return {k: v for k, v in e.items() if not k.startswith('_')}
with_deleted = sys.argv[3] == 'all'
got = [norm(r) for r in t] + ([norm(r) for r in t.deleted] if with_deleted else [])
want = [fields(e) for e in exp if not e['_deleted']] + \
       ([fields(e) for e in exp if e['_deleted']] if with_deleted else [])
if len(got) != len(want):
    print('count', len(got), 'want', len(want))
for i, (g, w) in enumerate(zip(got, want)):
    if g != w:
        print('record', i, 'got', g, 'want', w)
        break
else:
    if len(got) == len(want): print('same', len(got))
)";

// Each test gets a fresh temporary folder that is handed to every CLI run and holds the copied
// tables, scripts and judge script, so one test's edits never reach another.
class WriteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder; a
    // null result stops the test before dir_ is set.
    std::string tmpl = (std::filesystem::temp_directory_path() / "ravolin-write-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // Removes the folder with everything the test left in it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CliRun cli(const std::string& args) {
    return clitest::RunCli(dir_, args);
  }
  // Copies a fixture table (with its memo and index files) into the test's
  // folder; returns the copy's .dbf path.
  std::string copyTable(const std::string& base) {
    // A table may come with any of these files; those the fixture lacks are skipped, so only the
    // companions that exist are copied.
    for (const char* ext : {".dbf", ".fpt", ".cdx", ".smt", ".nsx", ".dbt"}) {
      const std::string from = Fixture(base + ext);
      if (!std::filesystem::exists(from)) continue;
      const auto to = dir_ / (base + ext);
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
      // copy_file carries the fixture's permissions over, so owner write is added to let the write
      // commands change the copy.
      std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    return (dir_ / (base + ".dbf")).string();
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  // Returns the whole output, with python errors merged in by 2>&1, so any traceback makes a
  // comparison with "same N\n" fail; if popen fails the result is empty. withDeleted passes "all"
  // to compare deleted records too, otherwise "live".
  std::string judge(const std::string& dbf, const std::string& expected, bool withDeleted) {
    Spill(file("judge.py"), kDbfreadJudge);
    const std::string cmd = "/usr/bin/python3 " + file("judge.py") + " " + dbf + " " + expected +
                            (withDeleted ? " all" : " live") + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) ::pclose(p);
    return out;
  }
  // One JSON line of `dump --format jsonl --all` for record `recno`.
  std::string dumpLine(const std::string& dbf, uint32_t recno) {
    CliRun r = cli("dump --format jsonl --all " + dbf);
    // The key ends with a comma so record 1 cannot match the line of record 10 or 100. The line is
    // cut at its newline, or runs to the end of the output for the last record. The result is
    // empty when no such record exists.
    const std::string key = "{\"_recno\":" + std::to_string(recno) + ",";
    const size_t at = r.out.find(key);
    if (at == std::string::npos) return "";
    return r.out.substr(at, r.out.find('\n', at) - at);
  }

  std::filesystem::path dir_;
};

TEST_F(WriteCommands, CheckSaysOkOnASoundTableAndListsFaultsOtherwise) {
  CliRun r = cli("check " + Fixture("cust_cdx.dbf"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");

  // Record 3's memo pointer made to name record 2's blocks, and the memo
  // file's next-free pointer set back to the first block.
  const std::string dbf = copyTable("cust_cdx");
  std::string b = Slurp(dbf);
  // Worked offsets: rec2 = 336 and rec3 = 414, so record 3's NOTE pointer is the 10 bytes at 482,
  // overwritten with record 2's bytes at 404. The assert makes sure record 2 really has a memo;
  // otherwise the copied pointer would be blank and no blocks would be shared.
  const size_t rec2 = 258 + 78, rec3 = 258 + 2 * 78, note = 68;
  ASSERT_NE(b.substr(rec2 + note, 10), std::string(10, ' '));
  b.replace(rec3 + note, 10, b.substr(rec2 + note, 10));
  Spill(dbf, b);
  std::string m = Slurp(file("cust_cdx.fpt"));
  // The first four bytes become 00 00 00 08, which check reports as next free block 8.
  m.replace(0, 4, std::string("\0\0\0\x08", 4));
  Spill(file("cust_cdx.fpt"), m);
  r = cli("check " + dbf);
  // Once it finds faults, check exits 1, names them and prints no "ok".
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 3, field NOTE: memo blocks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the next free block is 8"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ok"), std::string::npos);
}

TEST_F(WriteCommands, ApplyOfTheFixtureScriptGivesTheOtherRuntimesRecords) {
  const std::string dbf = copyTable("cust_cdx");
  CliRun r = cli("apply " + dbf + " " + EditFixture("edits.jsonl"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "applied 637 operations\n");
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  // Passing true compares deleted records as well, so the script's deletions are judged along with
  // the live records.
  EXPECT_EQ(judge(dbf, EditFixture("after/cust_cdx.expected.jsonl"), true), "same 2300\n");
}

// A bad third line: exit 1 with "line 3: reason", the first two applied.
struct BadLine {
  const char* name;
  const char* line;
  const char* reason;
};

// gtest prints a failing parameter through PrintTo; only the case name is shown.
void PrintTo(const BadLine& c, std::ostream* out) { *out << c.name; }

class ApplyBadLine : public WriteCommands, public ::testing::WithParamInterface<BadLine> {};

TEST_P(ApplyBadLine, StopsThereWithTheLinesBeforeApplied) {
  const std::string dbf = copyTable("cust_cdx");
  Spill(file("script.jsonl"),
        "{\"op\":\"append\",\"values\":{\"CUSTNO\":1,\"NAME\":\"가\"}}\n"
        "{\"op\":\"update\",\"recno\":1,\"values\":{\"CITY\":\"나\",\"NOTE\":\"새 메모\"}}\n" +
            std::string(GetParam().line) + "\n{\"op\":\"delete\",\"recno\":2}\n");
  CliRun r = cli("apply " + dbf + " " + file("script.jsonl"));
  EXPECT_EQ(r.status, 1);
  // rfind(prefix, 0) == 0 checks that the message starts with the program name and the line
  // number.
  EXPECT_EQ(r.err.rfind("ravolin-cli: line 3: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 operations before it were applied"), std::string::npos) << r.err;
  // RecnoPastTheEnd's message gives 1-2001 after the append, so the table held 2000 records and
  // the append became record 2001. Record 2002 staying absent shows that the bad line added
  // nothing, even when it is an append.
  const std::string appended = dumpLine(dbf, 2001);
  EXPECT_NE(appended.find("\"CUSTNO\":1,\"NAME\":\"가\""), std::string::npos) << appended;
  const std::string updated = dumpLine(dbf, 1);
  EXPECT_NE(updated.find("\"CITY\":\"나\""), std::string::npos) << updated;
  EXPECT_NE(updated.find("\"NOTE\":\"새 메모\""), std::string::npos) << updated;
  EXPECT_EQ(dumpLine(dbf, 2002), "");
  // Record 2 stays live because the delete after the bad line never ran.
  EXPECT_NE(dumpLine(dbf, 2).find("\"_deleted\":false"), std::string::npos);
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
}

// The lambda turns each case name into the generated test's name, so names must be unique and made
// only of letters, digits or underscores. In TextTooLong, seven Hangul syllables take 7 × 2 = 14
// bytes in code page 949, more than width 12. NotInTheCodePage sends a full surrogate pair, while
// LoneSurrogate sends only its first half.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyBadLine,
    ::testing::Values(
        BadLine{"NotJson", "{\"op\":\"append\",", "not JSON"},
        BadLine{"TrailingComma", "{\"op\":\"delete\",\"recno\":5,}", "not JSON"},
        BadLine{"DuplicateKey", "{\"op\":\"delete\",\"recno\":5,\"recno\":6}", "appears twice"},
        BadLine{"UnknownOp", "{\"op\":\"insert\",\"values\":{}}", "unknown operation \"insert\""},
        BadLine{"NoRecno", "{\"op\":\"delete\"}", "\"recno\" is missing"},
        BadLine{"RecnoPastTheEnd", "{\"op\":\"update\",\"recno\":2002,\"values\":{}}",
                "record 2002 is not in cust_cdx.dbf (1-2001)"},
        BadLine{"UnknownField", "{\"op\":\"append\",\"values\":{\"NAME\":\"x\",\"COLOUR\":\"red\"}}",
                "has no field COLOUR"},
        BadLine{"TextForANumber", "{\"op\":\"append\",\"values\":{\"CUSTNO\":\"12\"}}",
                "field CUSTNO takes a number, not a string"},
        BadLine{"NumberTooWide", "{\"op\":\"append\",\"values\":{\"CUSTNO\":1234567}}", "does not fit"},
        BadLine{"NoSuchDate", "{\"op\":\"append\",\"values\":{\"JOINED\":\"2024-02-30\"}}", "'2024-02-30' is not a date"},
        BadLine{"TextTooLong",
                "{\"op\":\"append\",\"values\":{\"CITY\":\"가나다라마바사\"}}", "do not fit in width 12"},
        BadLine{"NotInTheCodePage", "{\"op\":\"append\",\"values\":{\"NAME\":\"\\ud83d\\ude00\"}}",
                "has no character in code page 949"},
        BadLine{"LoneSurrogate", "{\"op\":\"append\",\"values\":{\"NAME\":\"\\ud83d\"}}", "surrogate"},
        BadLine{"NotAnObject", "[1,2]", "an operation is a JSON object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteCommands, ADumpLineIsAppendedWithItsValues) {
  const std::string dbf = copyTable("cust_cdx");
  std::string line = dumpLine(Fixture("cust_cdx.dbf"), 2);  // long memo, blank PRICE
  ASSERT_FALSE(line.empty());
  // A dump line, still carrying its _recno and _deleted keys, is given to apply unchanged, and
  // apply appends it as a new record.
  Spill(file("script.jsonl"), line + "\n");
  CliRun r = cli("apply " + dbf + " " + file("script.jsonl"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string copy = dumpLine(dbf, 2001);
  // Everything from the first comma on must match; only the record number differs, 2 in the source
  // and 2001 in the copy.
  EXPECT_EQ(copy.substr(copy.find(",")), line.substr(line.find(",")));
}

TEST_F(WriteCommands, SingleRecordCommandsAndZap) {
  const std::string dbf = copyTable("cust_cdx");
  CliRun r = cli("append " + dbf + " CUSTNO=77 NAME=똠방각하 JOINED=2024-11-18 ACTIVE=T PRICE=-8425.87 'NOTE=두 줄'");
  ASSERT_EQ(r.status, 0) << r.err;
  // append prints the new record's number. CITY, which is not given, comes out as an empty string.
  EXPECT_EQ(r.out, "2001\n");
  EXPECT_EQ(dumpLine(dbf, 2001),
            "{\"_recno\":2001,\"_deleted\":false,\"CUSTNO\":77,\"NAME\":\"똠방각하\",\"CITY\":\"\","
            "\"JOINED\":\"2024-11-18\",\"PRICE\":-8425.87,\"ACTIVE\":true,\"NOTE\":\"두 줄\"}");
  // An empty value after '=' clears the field: the date becomes null and the memo an empty string.
  // ACTIVE accepts false as well as the T used above.
  ASSERT_EQ(cli("update " + dbf + " 2001 JOINED= ACTIVE=false NOTE=").status, 0);
  EXPECT_EQ(dumpLine(dbf, 2001),
            "{\"_recno\":2001,\"_deleted\":false,\"CUSTNO\":77,\"NAME\":\"똠방각하\",\"CITY\":\"\","
            "\"JOINED\":null,\"PRICE\":-8425.87,\"ACTIVE\":false,\"NOTE\":\"\"}");
  ASSERT_EQ(cli("delete " + dbf + " 2001").status, 0);
  // delete only marks the record, which is still dumped with _deleted true; recall clears the
  // mark.
  EXPECT_NE(dumpLine(dbf, 2001).find("\"_deleted\":true"), std::string::npos);
  ASSERT_EQ(cli("recall " + dbf + " 2001").status, 0);
  EXPECT_NE(dumpLine(dbf, 2001).find("\"_deleted\":false"), std::string::npos);
  r = cli("update " + dbf + " 9999 NAME=x");
  // A refused command exits 1 with the reason on stderr, and the table still passes check
  // afterwards.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("record 9999 is not in cust_cdx.dbf"), std::string::npos) << r.err;
  r = cli("update " + dbf + " 1 ACTIVE=maybe");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("field ACTIVE takes T or F"), std::string::npos) << r.err;
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");

  ASSERT_EQ(cli("zap " + dbf).status, 0);
  // zap removes every record, deleted ones included, so count --all gives 0, and it leaves the
  // memo file at 512 bytes.
  EXPECT_EQ(cli("count --all " + dbf).out, "0\n");
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  EXPECT_EQ(std::filesystem::file_size(file("cust_cdx.fpt")), 512u);
}

TEST_F(WriteCommands, PackKeepsTheLiveRecordsAndTheirMemosAndShrinksTheMemoFile) {
  const std::string dbf = copyTable("cust_cdx");
  // The fixture script runs first so pack has deleted records to drop and memo blocks to give
  // back.
  ASSERT_EQ(cli("apply " + dbf + " " + EditFixture("edits.jsonl")).status, 0);
  const auto memoBefore = std::filesystem::file_size(file("cust_cdx.fpt"));
  CliRun r = cli("pack " + dbf);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(file("cust_cdx.cdx")));  // rebuilt over the packed records
  // No file named cust_cdx.dbf.packing may be left behind.
  EXPECT_FALSE(std::filesystem::exists(file("cust_cdx.dbf.packing")));
  EXPECT_LT(std::filesystem::file_size(file("cust_cdx.fpt")), memoBefore);
  EXPECT_EQ(cli("check " + dbf).out, "ok\n");
  const std::string expected = Slurp(EditFixture("after/cust_cdx.expected.jsonl"));
  size_t live = 0;
  // Counts the live records in the expected file, whose lines have a space after the colon. ++at
  // steps past each match so that none is counted twice.
  for (size_t at = 0; (at = expected.find("\"_deleted\": false", at)) != std::string::npos; ++at) ++live;
  EXPECT_EQ(cli("count --all " + dbf).out, std::to_string(live) + "\n");
  // Passing false compares only live records, in order, since pack has removed the deleted ones.
  EXPECT_EQ(judge(dbf, EditFixture("after/cust_cdx.expected.jsonl"), false), "same " + std::to_string(live) + "\n");
}

// The .smt and .dbt memo files: the live records read the same after pack.
TEST_F(WriteCommands, PackOfSmtAndDbtTablesKeepsWhatTheDumpShows) {
  // Drops each line's leading {"_recno":N up to the first comma, because pack renumbers the
  // records; the rest of each line must stay equal.
  auto withoutRecno = [](const std::string& dump) {
    std::string out;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) out += line.substr(line.find(',')) + "\n";
    return out;
  };
  for (const char* base : {"cust_nsx", "cust_ntx"}) {
    const std::string dbf = copyTable(base);
    // base[6] is the letter after "cust_n": 's' in cust_nsx picks .smt and 't' in cust_ntx picks
    // .dbt.
    const std::string memo = file(std::string(base) + (base[6] == 's' ? ".smt" : ".dbt"));
    ASSERT_EQ(cli("apply " + dbf + " " + EditFixture("edits.jsonl")).status, 0) << base;
    // Without --all the dump holds only live records, which is what pack should keep.
    const std::string before = cli("dump --format jsonl " + dbf).out;
    const auto memoBefore = std::filesystem::file_size(memo);
    CliRun r = cli("pack " + dbf);
    ASSERT_EQ(r.status, 0) << base << ": " << r.err;
    // 2217 + 83 = 2300, the record count the judge reports for cust_cdx after the same script.
    EXPECT_EQ(r.out.rfind("kept 2217 records, removed 83", 0), 0u) << r.out;
    EXPECT_LT(std::filesystem::file_size(memo), memoBefore) << base;
    EXPECT_EQ(cli("check " + dbf).out, "ok\n") << base;
    EXPECT_EQ(withoutRecno(cli("dump --format jsonl " + dbf).out), withoutRecno(before)) << base;
  }
}

}  // namespace
