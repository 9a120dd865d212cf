// ravolin-cli export TABLE OUT.dat run as a process on the fixture, judged by
// Python's own sqlite3 module and dbfread, and by the sqlite3 shell.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_test_support.h"

namespace {

namespace fs = std::filesystem;

using Result = clitest::CliRun;
using clitest::Slurp;

class DatCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by the process id, and removed again in TearDown.
    dir_ = fs::temp_directory_path() / ("ravolin-dat-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
      fs::copy_file(std::string(RAVOLIN_FIXTURES) + "/cust_cdx" + ext,
                    dir_ / (std::string("cust_cdx") + ext));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs any shell command, so the same helper serves the sqlite3 shell and the Python judge;
  // "out" and "err" are overwritten by each call.
  Result run(const std::string& command) {
    int rc = std::system((command + " >" + (dir_ / "out").string() + " 2>" +
                          (dir_ / "err").string()).c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
  }
  Result cli(const std::string& args) {
    // Each export reads the copied cust_cdx table, so `args` begins with the output path.
    return run(std::string(RAVOLIN_CLI) + " export " + (dir_ / "cust_cdx.dbf").string() + " " + args);
  }
  std::string dat(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(DatCommand, ExportsTheFilteredSortedViewWithTypesAndIndexes) {
  // The judge reads the rows from a table named seoul, the output file's name without its
  // extension.
  const std::string out = dat("seoul.dat");
  // --no no adds a number column, named NO. ' name ' and the second NAME give a single NAME index;
  // JOINED is not among the exported columns and gets none.
  Result r = cli(out + " --filter \"CITY = '서울'\" --order NAME --no no --index ' name ' "
                 "--index CITY --index JOINED --index NAME");
  ASSERT_EQ(r.status, 0) << r.err;

  Result shell = run("sqlite3 " + out + " 'PRAGMA integrity_check' "
                     "\"SELECT group_concat(name, ',') FROM sqlite_master WHERE type='index'\"");
  // integrity_check prints "ok"; then the index names follow, joined with commas.
  EXPECT_EQ(shell.out, "ok\nNO,NAME,CITY\n");

  // The judge: the rows are the live records of 서울… in the order dump gives
  // for the same view, with numbers stored as numbers and text trimmed.
  std::ofstream(dir_ / "judge.py") << R"PY(
import json, sqlite3, subprocess, sys
from dbfread import DBF
cli, dbf, dat = sys.argv[1:4]
want = [r for r in DBF(dbf, encoding='cp949', char_decode_errors='replace')
        if (r['CITY'] or '').startswith('서울')]  # xBase = compares the left side's prefix
dump = subprocess.run([cli, 'dump', dbf, '--format', 'jsonl', '--filter', "CITY = '서울'",
                       '--order', 'NAME'], capture_output=True, text=True, check=True).stdout
order = [json.loads(line)['CUSTNO'] for line in dump.splitlines()]
db = sqlite3.connect(dat)
rows = db.execute('SELECT RecordID, NO, CUSTNO, typeof(CUSTNO), NAME, CITY, PRICE, '
                  'typeof(PRICE), NOTE FROM seoul ORDER BY RecordID').fetchall()
assert len(rows) == len(want), (len(rows), len(want))
assert [r[2] for r in rows] == order, 'order differs from the view'
assert [r[0] for r in rows] == list(range(1, len(rows) + 1))
assert [r[1] for r in rows] == list(range(1, len(rows) + 1))
by_custno = {int(r['CUSTNO']): r for r in want}
for rid, no, custno, ctype, name, city, price, ptype, note in rows:
    src = by_custno[custno]
    assert ctype == 'integer'
    assert name == (src['NAME'] or '').rstrip(), (name, src['NAME'])
    assert city == (src['CITY'] or '').rstrip()
    if src['PRICE'] is None:
        assert ptype == 'null'
    else:
        assert ptype == 'real' and abs(price - float(src['PRICE'])) < 1e-9
    assert note == (src['NOTE'] or ''), custno
cols = [c[1] for c in db.execute("PRAGMA table_info('seoul')")]
assert cols == ['RecordID', 'NO', 'CUSTNO', 'NAME', 'CITY', 'PRICE', 'NOTE'], cols
print('ok', len(rows))
)PY";
  // The judge receives the CLI, the table and the .dat file, and ends with "ok" and the row count.
  Result judge = run("/usr/bin/python3 " + (dir_ / "judge.py").string() + " " + RAVOLIN_CLI +
                     " " + (dir_ / "cust_cdx.dbf").string() + " " + out);
  EXPECT_EQ(judge.status, 0) << judge.err;
  // rfind from position 0 only checks that the output starts with "ok ".
  EXPECT_EQ(judge.out.rfind("ok ", 0), 0u) << judge.out;
}

TEST_F(DatCommand, MessagesEndTheCommandAndWriteNothing) {
  std::ofstream(dat("old.dat")) << "old";
  Result r = cli(dat("old.dat"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("이미 존재하는 파일명입니다."), std::string::npos) << r.err;
  // The message says the file name already exists, and the existing file keeps its bytes.
  EXPECT_EQ(Slurp(dat("old.dat")), "old");

  // Custno clashes with the field CUSTNO whatever its case, and the output name's .DAT in capitals
  // is still accepted.
  r = cli(dat("new.DAT") + " --no Custno");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[CUSTNO] 필드는 이미 존재합니다."), std::string::npos) << r.err;
  r = cli(dat("new.dat") + " --filter 'NOSUCH > 1'");
  EXPECT_EQ(r.status, 1);
  // Checked after all three failures: neither spelling of the output file was ever created.
  EXPECT_FALSE(fs::exists(dat("new.DAT")));
  EXPECT_FALSE(fs::exists(dat("new.dat")));
}

}  // namespace
