// count, find and dump --filter/--order run as processes on the fixture
// table, judged by an independent computation in Python (dbfread and the
// table's raw bytes).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

using Result = clitest::CliRun;
using clitest::Slurp;

// Each test gets a fresh directory holding copies of the cust_cdx fixture files, so commands never
// touch the shared fixtures; run, cli and python all write through the same out and err files
// there.
class ViewCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keyed by process id so separate test binaries running at once don't collide; TearDown
    // removes it after each test.
    dir_ = std::filesystem::temp_directory_path() / ("ravolin-view-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The .dbf, .fpt and .cdx are copied under the same base name, so they stay side by side as in
    // the fixture directory.
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      std::filesystem::copy_file(std::string(RAVOLIN_FIXTURES) + "/cust_cdx" + ext,
                                 dir_ / (std::string("cust_cdx") + ext));
    table_ = (dir_ / "cust_cdx.dbf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Result run(const std::string& command) {
    const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
    // std::system returns a wait status, not the exit code; a process killed by a signal gives -1
    // instead of a misleading code.
    int rc = std::system((command + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
  }
  Result cli(const std::string& args) { return run(std::string(RAVOLIN_CLI) + " " + args); }
  // Runs a Python judge given the table path as argv[1].
  std::string python(const std::string& script) {
    // judge.py is rewritten on every call, so each judge runs only its own script.
    std::ofstream((dir_ / "judge.py").string()) << script;
    // Only the table path is passed, so a script reading argv[2] must supply its own default.
    Result r = run("/usr/bin/python3 " + (dir_ / "judge.py").string() + " " + table_);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // Record numbers of a jsonl dump, one per line.
  static std::string Recnos(const std::string& jsonl) {
    std::string out;
    std::istringstream in(jsonl);
    std::string line;
    while (std::getline(in, line)) {
      // Lines without the key are skipped. The key is 9 characters long, and stoul stops at the
      // first non-digit: "_recno":42,"NAME":... gives "42".
      size_t at = line.find("\"_recno\":");
      if (at == std::string::npos) continue;
      out += std::to_string(std::stoul(line.substr(at + 9))) + "\n";
    }
    return out;
  }

  std::filesystem::path dir_;
  std::string table_;
};

// The records as Python sees them: number, deleted flag, decoded fields.
const char* kPrelude =
    "import sys, dbfread\n"
    "raw = open(sys.argv[1], 'rb').read()\n"
    "hl = int.from_bytes(raw[8:10], 'little'); rl = int.from_bytes(raw[10:12], 'little')\n"
    "n = int.from_bytes(raw[4:8], 'little')\n"
    "images = [raw[hl + k * rl: hl + (k + 1) * rl] for k in range(n)]\n"
    "t = dbfread.DBF(sys.argv[1], encoding='cp949', load=True)\n"
    "live = list(t.records)\n"
    "recs = [(k + 1, images[k]) for k in range(n) if images[k][0] != 0x2A]\n"
    "assert len(recs) == len(live)\n"
    "rows = [(recs[i][0], live[i]) for i in range(len(live))]\n";

TEST_F(ViewCommands, CountWithTheHelpTextsCompoundFilter) {
  Result r;
  r = cli("count " + table_ + " --filter '(city like \"%서울%\") .and. .not. (name like \"%민%\")'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string judge = python(std::string(kPrelude) +
                             "print(sum(1 for _, x in rows if '서울' in x['CITY'] and '민' not in x['NAME']))\n");
  EXPECT_EQ(r.out, judge);
  // Guards against both sides agreeing on zero, which would prove nothing.
  EXPECT_NE(r.out, "0\n");
  r = cli("count " + table_);
  // The unfiltered count is pinned to a fixed total.
  EXPECT_EQ(r.out, "1959\n");
}

// CTOD reads and DTOC writes the ANSI form the window shows (yyyy.mm.dd).
TEST_F(ViewCommands, CountWithAnsiDates) {
  // dbfread gives None for an empty date, so the judge skips those before comparing.
  Result r = cli("count " + table_ + " --filter 'JOINED >= CTOD(\"2010.01.01\")'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string judge = python(std::string(kPrelude) +
                             "import datetime\n"
                             "print(sum(1 for _, x in rows if x['JOINED'] and x['JOINED'] >= datetime.date(2010, 1, 1)))\n");
  EXPECT_EQ(r.out, judge);
  EXPECT_NE(r.out, "0\n");
  // A filter that kept every record would not show that the comparison selects anything.
  EXPECT_NE(r.out, "1959\n");  // not every record
  // A leap day checks that DTOC writes back the same dotted form CTOD reads.
  r = cli("count " + table_ + " --filter 'DTOC(JOINED) = \"2000.02.29\"'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, python(std::string(kPrelude) +
                          "import datetime\n"
                          "print(sum(1 for _, x in rows if x['JOINED'] == datetime.date(2000, 2, 29)))\n"));
  EXPECT_NE(r.out, "0\n");
}

TEST_F(ViewCommands, DumpOrderedByNameIsDictionaryOrder) {
  Result r = cli("dump " + table_ + " --order NAME --format jsonl");
  ASSERT_EQ(r.status, 0) << r.err;
  // Code points of the name without its trailing blanks; ties by record.
  std::string judge = python(std::string(kPrelude) +
                             "for k, x in sorted(rows, key=lambda p: (p[1]['NAME'], p[0])): print(k)\n");
  EXPECT_EQ(Recnos(r.out), judge);
}

TEST_F(ViewCommands, DumpFilteredAndOrderedDescending) {
  Result r = cli("dump " + table_ + " --filter 'PRICE < 0 .and. .not. EMPTY(JOINED)' --order PRICE --descending --format jsonl");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string judge = python(std::string(kPrelude) +
                             "sel = [(k, x) for k, x in rows if x['PRICE'] is not None and x['PRICE'] < 0 and x['JOINED'] is not None]\n"
                             "for k, x in sorted(sel, key=lambda p: (-p[1]['PRICE'], p[0])): print(k)\n");
  EXPECT_EQ(Recnos(r.out), judge);
  // An empty selection would let an empty dump pass.
  EXPECT_FALSE(judge.empty());
}

// The judge searches the raw cp949 bytes of each live record image, not the decoded fields.
TEST_F(ViewCommands, FindListsRecordsWhoseImageHoldsTheText) {
  const std::string script = std::string(kPrelude) +
                             "needle = sys.argv[2].encode('cp949') if len(sys.argv) > 2 else '똠'.encode('cp949')\n"
                             "for k, img in recs:\n"
                             "    img = img.split(b'\\x00')[0]\n"
                             "    if needle in img: print(k)\n";
  Result r = cli("find " + table_ + " 똠");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, python(script));
  EXPECT_EQ(r.out, "30\n1313\n");  // 1999 holds 똠 too but is deleted
  // --from 30 leaves out record 30 itself, so only the later match is listed.
  r = cli("find " + table_ + " 똠 --from 30");
  EXPECT_EQ(r.out, "1313\n");
  r = cli("find " + table_ + " 20000229");  // a date's stored form
  EXPECT_EQ(r.out, "16\n");
  // No match still exits 0, with no output.
  r = cli("find " + table_ + " 'no such text'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// Each bad input must exit 1 with stderr containing the engine's message fragment.
TEST_F(ViewCommands, BadExpressionsExitWithTheEnginesMessage) {
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"count " + table_ + " --filter 'NAME'", "logical"},
      {"count " + table_ + " --filter '주소 = \"a\"'", "position 1: unknown name \"주소\""},
      {"dump " + table_ + " --order 'NAME +'", "ends too early"},
      {"dump " + table_ + " --order NOTE", "memo field"},
      {"count " + table_ + " --descending", "--descending needs --order"},
  };
  for (const Case& c : cases) {
    Result r = cli(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    // The first newline being the last character means stderr holds exactly one newline-terminated
    // line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);  // one line
  }
}

}  // namespace
