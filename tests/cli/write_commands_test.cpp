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

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }

class WriteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ravolin-write-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CliRun cli(const std::string& args) {
    const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
    const std::string cmd = std::string(RAVOLIN_CLI) + " " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
  }
  // Copies a fixture table (with its memo and index files) into the test's
  // folder; returns the copy's .dbf path.
  std::string copyTable(const std::string& base) {
    for (const char* ext : {".dbf", ".fpt", ".cdx", ".smt", ".nsx", ".dbt"}) {
      const std::string from = Fixture(base + ext);
      if (!std::filesystem::exists(from)) continue;
      const auto to = dir_ / (base + ext);
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    return (dir_ / (base + ".dbf")).string();
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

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
  const size_t rec2 = 258 + 78, rec3 = 258 + 2 * 78, note = 68;
  ASSERT_NE(b.substr(rec2 + note, 10), std::string(10, ' '));
  b.replace(rec3 + note, 10, b.substr(rec2 + note, 10));
  Spill(dbf, b);
  std::string m = Slurp(file("cust_cdx.fpt"));
  m.replace(0, 4, std::string("\0\0\0\x08", 4));
  Spill(file("cust_cdx.fpt"), m);
  r = cli("check " + dbf);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 3, field NOTE: memo blocks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the next free block is 8"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("ok"), std::string::npos);
}

}  // namespace
