// The full passes of ravolin-cli (dump, count, find, the exports) give the
// same bytes, warnings and exit status on one thread as on several: the
// record ranges are joined in order, whatever thread read them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_test_support.h"

namespace {

namespace fs = std::filesystem;
using clitest::CliRun;
using clitest::Slurp;

class ThreadCount : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ravolin-threads-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  CliRun cli(const std::string& args) const { return clitest::RunCli(dir_, args); }
  // ravolin-cli run with RAVOLIN_THREADS set to `threads`.
  CliRun cliOn(const std::string& threads, const std::string& args) const {
    const std::string out = file("out"), err = file("err");
    const std::string cmd = "RAVOLIN_THREADS=" + threads + " " + RAVOLIN_CLI + " " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
  }
  std::string makeDamagedTable() const;
  fs::path dir_;
};

// A table of every field type the tool creates, 5,000 records (so a pass
// splits into many ranges), some deleted, some blank; then damaged in
// place: every 97th record's QTY made "12a45" and every 89th record's memo
// pointer sent past the end of the memo file.
std::string ThreadCount::makeDamagedTable() const {
  const fs::path& dir = dir_;
  const std::string table = (dir / "all.dbf").string();
  std::ofstream(dir / "s.txt", std::ios::binary)
      << "NAME,C,12,0\r\nQTY,N,8,2\r\nF1,F,10,3\r\nJOINED,D,8,0\r\nOK,L,1,0\r\nNOTE,M,10,0\r\n"
         "CNT,I,4,0\r\nCASH,Y,8,4\r\nTS,T,8,0\r\nPIC,G,10,0\r\n";
  EXPECT_EQ(cli("create " + table + " --from " + (dir / "s.txt").string()).status, 0);
  {
    std::ofstream script(dir / "fill.jsonl", std::ios::binary);
    const char* names[] = {"김철수", "이영희", "", "서울, \\\"중앙\\\"", "박\\n민수"};
    for (int i = 1; i <= 5000; ++i) {
      script << "{\"op\":\"append\",\"values\":{\"NAME\":\"" << names[i % 5]
             << "\",\"QTY\":" << (i % 7 == 0 ? std::string("null") : std::to_string(i % 1000) + ".25")
             << ",\"F1\":" << i % 13 << ".125,\"JOINED\":\"" << (i % 11 == 0 ? std::string("") : "2020-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10))
             << "\",\"OK\":" << (i % 3 == 0 ? "null" : i % 2 ? "true" : "false")
             << ",\"NOTE\":" << (i % 4 == 0 ? std::string("null") : "\"메모 " + std::to_string(i) + "\"")
             << ",\"CNT\":" << i - 2500 << ",\"CASH\":" << i << ".5,\"TS\":\"2021-02-03T04:05:" << 10 + i % 50
             << "\",\"PIC\":" << (i % 6 == 0 ? "\"GIF89a\"" : "null") << "}}\n";
      if (i % 37 == 0) script << "{\"op\":\"delete\",\"recno\":" << i << "}\n";
    }
  }
  CliRun r = cli("apply " + table + " " + (dir / "fill.jsonl").string());
  EXPECT_EQ(r.status, 0) << r.err;
  std::string b = Slurp(table);
  const size_t header = size_t(uint8_t(b[8])) | size_t(uint8_t(b[9])) << 8;
  const size_t length = size_t(uint8_t(b[10])) | size_t(uint8_t(b[11])) << 8;
  // QTY follows the flag byte and NAME; NOTE follows QTY F1 JOINED OK.
  for (size_t recno = 97; recno <= 5000; recno += 97) b.replace(header + (recno - 1) * length + 13, 8, "   12a45");
  for (size_t recno = 89; recno <= 5000; recno += 89)
    b.replace(header + (recno - 1) * length + 1 + 12 + 8 + 10 + 8 + 1, 10, "   9999999");
  std::ofstream(table, std::ios::binary | std::ios::trunc) << b;
  return table;
}

TEST_F(ThreadCount, PassesGiveTheSameBytesOnOneThreadAsOnSeveral) {
  const std::string table = makeDamagedTable();
  const std::string commands[] = {
      "dump " + table,
      "dump --all " + table,
      "dump --format jsonl --all " + table,
      "dump --filter 'QTY > 100 .and. OK' --order NAME " + table,
      "dump --format jsonl --order 'CNT' --descending " + table,
      "count --filter '\"메모 1\" $ NOTE' " + table,
      "count --all " + table,
      "find " + table + " 서울",
      "find " + table + " 12a --filter '.not. OK'",
      "export " + table + " " + file("out.xls"),
      "export " + table + " " + file("out.xlsx"),
  };
  for (const std::string& command : commands) {
    CliRun one = cliOn("1", command);
    const std::string oneXls = Slurp(file("out.xls")), oneXlsx = Slurp(file("out.xlsx"));
    for (const char* threads : {"2", "3", "8"}) {
      CliRun many = cliOn(threads, command);
      EXPECT_EQ(many.status, one.status) << command << " on " << threads;
      EXPECT_TRUE(many.out == one.out) << command << " on " << threads;
      EXPECT_EQ(many.err, one.err) << command << " on " << threads;
      EXPECT_TRUE(Slurp(file("out.xls")) == oneXls) << command << " on " << threads;
      EXPECT_TRUE(Slurp(file("out.xlsx")) == oneXlsx) << command << " on " << threads;
    }
    if (command.rfind("dump", 0) == 0 && command.find("--filter") == std::string::npos) {
      EXPECT_EQ(one.status, 3) << command;  // the damage is met
    }
    EXPECT_FALSE(one.out.empty()) << command;
  }
}

// The spreadsheets of a view of many ranges (each .xlsx range deflated on
// its own, joined into one stream) read back, through openpyxl and xlrd,
// as the same cells in the same places, whatever the thread count.
TEST_F(ThreadCount, SpreadsheetsOfManyRangesReadBackAsOneSheet) {
  const std::string table = makeDamagedTable();
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import openpyxl, xlrd' >/dev/null 2>&1"), 0)
      << "python3-openpyxl and python3-xlrd are needed (scripts/install-deps.sh)";
  const std::string script = file("same.py");
  std::ofstream(script) << R"(import sys, openpyxl, xlrd
def norm(v):
    if v is None: return ''
    return float(v) if isinstance(v, (int, float)) else v
def trim(r):
    while r and r[-1] == '': r.pop()
    return r
x = [trim([norm(c) for c in row]) for row in openpyxl.load_workbook(sys.argv[1], read_only=True).active.iter_rows(values_only=True)]
s = xlrd.open_workbook(sys.argv[2]).sheet_by_index(0)
b = [trim([norm(c) for c in s.row_values(r)]) for r in range(s.nrows)]
print(len(x), len(b), 'same' if x == b else 'differ at %d' % next(i for i in range(min(len(x), len(b))) if x[i] != b[i]))
)";
  // Unfiltered, the .xlsx export reads the records in file order; filtered,
  // both go by the view's rows.
  for (const std::string filter : {"", " --filter 'RECNO() % 3 > 0'"}) {
    CliRun count = cli("count " + table + filter);
    ASSERT_EQ(count.status, 0);
    const std::string rows = std::to_string(std::stoi(count.out) + 1);  // and the titles
    for (const char* threads : {"1", "3"}) {
      for (const char* out : {"out.xlsx", "out.xls"}) {
        CliRun r = cliOn(threads, "export " + table + " " + file(out) + filter);
        EXPECT_EQ(r.status, 3) << r.err;  // the damaged fields are reported
      }
      const std::string cmd = "/usr/bin/python3 " + script + " " + file("out.xlsx") + " " + file("out.xls") + " >" +
                              file("same.txt") + " 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << Slurp(file("same.txt"));
      EXPECT_EQ(Slurp(file("same.txt")), rows + " " + rows + " same\n") << "on " << threads << " threads" << filter;
    }
  }
}

}  // namespace
