// ravolin-cli structure / create, run as a process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// Result of one CLI run; `status` is the exit code, or -1 when the pipe could not be opened or the
// process did not end through a normal exit.
struct CliRun {
  int status;
  std::string out;  // standard output and standard error together
};

// Runs the CLI through the shell with "2>&1", so error messages land in the same pipe as the
// listing. It reads in 4096-byte chunks until fread gives 0, then decodes the wait status that
// pclose returns.
CliRun Cli(const std::string& arguments) {
  const std::string command = std::string(RAVOLIN_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  // -1 with empty output is what a caller sees if popen fails.
  CliRun run{-1, {}};
  if (!pipe) return run;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Binary mode keeps "\r\n" byte for byte, so listings and tables compare exactly.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next CLI run reads it.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own randomly named temporary folder. TearDown removes it with an error_code,
// so a failed removal does not throw.
class StructureCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("ravolin-structure-cli-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Expected listing of the cust_nsx fixture: name and comma padded to 14 bytes, CRLF after every
// line, and no index marker column.
const char kNsxStructure[] =
    "CUSTNO,       N,6,0\r\n"
    "NAME,         C,30,0\r\n"
    "CITY,         C,12,0\r\n"
    "JOINED,       D,8,0\r\n"
    "PRICE,        N,10,2\r\n"
    "ACTIVE,       L,1,0\r\n"
    "NOTE,         M,10,0\r\n"
    "PHOTO,        P,10,0\r\n";

// Round trip: the listing saved as a text creates a table whose listing is the same. The M and P
// fields make the creation add copy.smt.
TEST_F(StructureCli, ListsCreatesAndListsTheSame) {
  const CliRun listing = Cli("structure " + std::string(RAVOLIN_FIXTURES) + "/cust_nsx.dbf");
  ASSERT_EQ(listing.status, 0) << listing.out;
  EXPECT_EQ(listing.out, kNsxStructure);

  WriteFile(at("s.txt"), listing.out);
  const CliRun created = Cli("create " + at("copy.dbf") + " --from " + at("s.txt"));
  ASSERT_EQ(created.status, 0) << created.out;
  EXPECT_TRUE(fs::exists(at("copy.smt")));
  EXPECT_EQ(Cli("structure " + at("copy.dbf")).out, kNsxStructure);

  // An existing table is replaced only with --force.
  WriteFile(at("plain.txt"), "ID,N,8,0\nNAME,C,20,0\n");
  // Snapshot to show the refused creation left the existing table untouched byte for byte.
  const std::string before = ReadFile(at("copy.dbf"));
  const CliRun refused = Cli("create " + at("copy.dbf") + " --from " + at("plain.txt"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("--force"), std::string::npos) << refused.out;
  EXPECT_EQ(ReadFile(at("copy.dbf")), before);
  // An LF-only text is accepted; the listing still ends each line with CRLF.
  const CliRun forced = Cli("create " + at("copy.dbf") + " --from " + at("plain.txt") + " --force");
  ASSERT_EQ(forced.status, 0) << forced.out;
  EXPECT_EQ(Cli("structure " + at("copy.dbf")).out,
            "ID,           N,8,0\r\nNAME,         C,20,0\r\n");
}

TEST_F(StructureCli, TextsInEitherEncodingAndRefusals) {
  // A remark line in Korean, once in UTF-8 and once in code page 949 as the
  // structure window saves it: both give the same table.
  WriteFile(at("utf8.txt"), "고객 목록\nNAME,C,20,0\n");
  WriteFile(at("cp949.txt"), "\xb0\xed\xb0\xb4 \xb8\xf1\xb7\xcf\r\nNAME,C,20,0\r\n");
  // The remark line holds no comma, so it is skipped and only NAME becomes a field in either
  // encoding.
  for (const char* text : {"utf8.txt", "cp949.txt"}) {
    SCOPED_TRACE(text);
    const std::string table = at(std::string(text) + ".dbf");
    ASSERT_EQ(Cli("create " + table + " --from " + at(text)).status, 0);
    EXPECT_EQ(Cli("structure " + table).out, "NAME,         C,20,0\r\n");
  }

  // `why` labels the trace; `message` is a piece the combined output must contain.
  struct Case {
    const char* why;
    std::string args;
    std::string message;
  } cases[] = {
      {"engine refuses a field", "create " + at("a.dbf") + " --from " + at("bad.txt"),
       "Invalid field type"},
      {"no field line", "create " + at("a.dbf") + " --from " + at("none.txt"), "no field"},
      {"not a table name", "create " + at("a.txt") + " --from " + at("utf8.txt"), ".dbf"},
      {"no text file", "create " + at("a.dbf"), "usage"},
      {"missing text file", "create " + at("a.dbf") + " --from " + at("gone.txt"), "gone.txt"},
      {"missing table", "structure " + at("gone.dbf"), "gone.dbf"},
  };
  // "ACTIVE,L" reads as a field with an empty type, which the engine refuses. In none.txt,
  // "AB,D,8" is under seven bytes and "no commas" has no comma, so no field line remains.
  WriteFile(at("bad.txt"), "GOOD,C,1,0\r\nACTIVE,L\r\n");
  WriteFile(at("none.txt"), "AB,D,8\r\nno commas\r\n");
  // Every refusal ends with exit code 1 and names its cause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
  // No refused case may leave a table, or a file under the wrong name, behind.
  EXPECT_FALSE(fs::exists(at("a.dbf")));
  EXPECT_FALSE(fs::exists(at("a.txt")));
}

}  // namespace
