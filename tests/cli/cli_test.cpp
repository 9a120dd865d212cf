// ravolin-cli as a user runs it: output on the fixtures of another runtime,
// damaged tables, and exit status 1 with one line on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

using clitest::CliRun;
using clitest::Slurp;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds only the process id, so all tests of one run reuse the same path;
    // TearDown removes it after each test, so no test sees another's files.
    dir_ = std::filesystem::temp_directory_path() / ("ravolin-cli-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The "out" and "err" files in dir_ are overwritten by each call, so the returned CliRun holds
  // the only copy of a run's output.
  CliRun cli(const std::string& args) {
    return clitest::RunCli(dir_, args);
  }
  std::string copyFixture(const std::string& name) {
    auto to = dir_ / name;
    std::filesystem::copy_file(std::string(RAVOLIN_FIXTURES) + "/" + name, to,
                               std::filesystem::copy_options::overwrite_existing);
    // copy_file keeps the fixture's permissions, and adding owner write lets a test resize, append
    // to or rewrite its copy even when the fixture is read-only.
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to.string();
  }
  std::filesystem::path dir_;
};

// Points into the fixtures directory itself, so it is used only for reading; tests that damage a
// table go through copyFixture.
std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }

// The runtime reads a blank logical byte as false; the dump says null
// (unknown), so the expected files are compared with that one difference.
std::string BlankLogicalAsFalse(std::string s) {
  const std::string from = "\"ACTIVE\":null", to = "\"ACTIVE\":false";
  // Each search restarts at the replaced text, which no longer matches `from`, so the loop moves
  // past it instead of matching it again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) s.replace(at, from.size(), to);
  return s;
}

TEST_F(CliTest, JsonlDumpMatchesTheOtherRuntimeForAllThreeTables) {
  for (const char* table : {"cust_cdx", "cust_nsx", "cust_ntx"}) {
    CliRun r = cli(std::string("dump --format jsonl --all ") + Fixture(std::string(table) + ".dbf"));
    ASSERT_EQ(r.status, 0) << table << ": " << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expected = Slurp(Fixture(std::string(table) + ".expected.jsonl"));
    // Only the program's output is rewritten, so the expected files hold false wherever the dump
    // writes null.
    ASSERT_EQ(BlankLogicalAsFalse(r.out), expected) << table;
    // With --all, deleted records are written too: 2000 lines for 2000 records.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2000);
    // Checks the key order of a line: _recno, then _deleted, then the fields.
    EXPECT_NE(r.out.find("\"_recno\":25,\"_deleted\":false,\"CUSTNO\""), std::string::npos);
    // Checked on the raw output, so the dump really writes null before BlankLogicalAsFalse changes
    // it.
    EXPECT_NE(r.out.find("\"ACTIVE\":null"), std::string::npos);
  }
}

TEST_F(CliTest, DumpHidesDeletedUnlessAll) {
  CliRun r = cli("dump --format jsonl " + Fixture("cust_cdx.dbf"));
  ASSERT_EQ(r.status, 0) << r.err;
  // 2000 records less 41 deleted ones; record 242 is one of those left out.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1959);
  EXPECT_EQ(r.out.find("\"_deleted\":true"), std::string::npos);
  EXPECT_EQ(r.out.find("\"_recno\":242,"), std::string::npos);
}

// With no --format the dump is CSV. std::getline strips only the \n, so each line still ends in
// the \r of its CR LF.
TEST_F(CliTest, CsvDumpQuotesAndConverts) {
  CliRun r = cli("dump " + Fixture("cust_cdx.dbf"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header, "CUSTNO,NAME,CITY,JOINED,PRICE,ACTIVE,NOTE\r");
  // Logicals come out as T/F, dates as yyyy.mm.dd, and a blank number as an empty field (record
  // 2's PRICE).
  EXPECT_EQ(first, "352524,이윤나,서울,2007.04.29,3239.93,F,Invoice to head office.\r");
  // Record 2's note has CR LF inside: quoted as one CSV field.
  EXPECT_NE(r.out.find("\r\n696760,이성건,서울,2010.07.31,,T,\"001번째 줄"), std::string::npos);
}

TEST_F(CliTest, InfoListsVersionFieldsTagsAndMemo) {
  CliRun r = cli("info " + Fixture("cust_cdx.dbf"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The last part is field 5's row: name, type, width and decimals.
  for (const char* part : {"Version: 0xF5", "Code page: 949", "Records: 2000", "cust_cdx.fpt",
                           "Tags: CUSTNO NAME CITYNAME JOINDESC\n", "  5  PRICE      N    10   2\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  r = cli("info " + Fixture("cust_nsx.dbf"));
  EXPECT_NE(r.out.find("Tags: CUSTNO NAME CITYNAME\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cust_nsx.smt"), std::string::npos) << r.out;
}

// blob copies a memo's bytes to standard output unchanged; the field name matches whatever its
// case, as "photo" shows.
TEST_F(CliTest, BlobWritesTheRawBytes) {
  CliRun r = cli("blob " + Fixture("cust_nsx.dbf") + " 7 PHOTO");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.size(), 630u);
  EXPECT_EQ(r.out.substr(0, 2), "BM");
  r = cli("blob " + Fixture("cust_nsx.dbf") + " 1500 photo");
  ASSERT_EQ(r.out.size(), 300u);
  // Record 1500's 300 bytes keep a 0x1A byte at offset 0x1A, so that byte is passed through rather
  // than ending the output.
  EXPECT_EQ(r.out[0x1A], '\x1A');
}

TEST_F(CliTest, TruncatedTableAndGarbageAfterEndMarker) {
  const std::string path = copyFixture("cust_ntx.dbf");
  copyFixture("cust_ntx.dbt");
  // For this fixture the header is 258 bytes and a record 78: 258 + 78000 + 40 = 78298 bytes,
  // which leaves 1000 whole records and 40 bytes of the next.
  std::filesystem::resize_file(path, 258 + 78 * 1000 + 40);  // 1,000 whole records and a piece
  CliRun r = cli("dump --format jsonl --all " + path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1000);
  const std::string expected = Slurp(Fixture("cust_ntx.expected.jsonl"));
  const std::string got = BlankLogicalAsFalse(r.out);
  // The cut dump must equal the start of the full expected file, as long as what was written.
  EXPECT_EQ(got, expected.substr(0, got.size()));
  CliRun info = cli("info " + path);
  EXPECT_NE(info.out.find("Records: 1000"), std::string::npos);
  EXPECT_NE(info.out.find("Warning: "), std::string::npos);

  const std::string garbage = copyFixture("cust_cdx.dbf");
  copyFixture("cust_cdx.fpt");
  // 500 bytes after the end-of-file marker change nothing: the dump still equals the untouched
  // table's.
  std::ofstream(garbage, std::ios::app | std::ios::binary) << std::string(500, 'Z');
  r = cli("dump --format jsonl --all " + garbage);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(BlankLogicalAsFalse(r.out), Slurp(Fixture("cust_cdx.expected.jsonl")));
}

// Record 2's memo pointer sent past the end of the memo file and record 5's
// CUSTNO made "12a456": every reader writes those two fields empty, lists
// them on standard error (one line each) and exits 3; the rest is read.
TEST_F(CliTest, DamagedFieldsAreReportedAndReadingGoesOn) {
  const std::string path = copyFixture("cust_cdx.dbf");
  copyFixture("cust_cdx.fpt");
  std::string b = Slurp(path);
  // Record 2 starts at 258 + 78; its bytes 68 to 77 are the NOTE memo pointer, set to block
  // 9999999.
  b.replace(258 + 78 + 68, 10, "   9999999");
  // The +1 skips record 5's deletion flag; the next six bytes are CUSTNO's digits.
  b.replace(258 + 4 * 78 + 1, 6, "12a456");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
  // Without a trailing newline, only the start of this message is checked; the number message is
  // matched whole, newline included.
  const std::string memoFault = "ravolin-cli: warning: record 2, field NOTE: cust_cdx.fpt: memo block 9999999";
  const std::string numberFault = "ravolin-cli: warning: record 5, field CUSTNO: '12a456' is not a number\n";

  CliRun r = cli("dump --format jsonl " + path);
  // Reported damage gives status 3, not 1, and every record is still written.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1959);
  EXPECT_NE(r.out.find("\"_recno\":2,\"_deleted\":false,\"CUSTNO\":696760,"), std::string::npos);
  EXPECT_NE(r.out.find("\"ACTIVE\":true,\"NOTE\":null}"), std::string::npos);
  EXPECT_NE(r.out.find("\"_recno\":5,\"_deleted\":false,\"CUSTNO\":null,"), std::string::npos);
  EXPECT_NE(r.out.find("\"_recno\":2000,"), std::string::npos);
  // One stderr line for each of the two faults, and nothing more.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find(memoFault), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(numberFault), std::string::npos) << r.err;

  r = cli("dump " + path);
  EXPECT_EQ(r.status, 3);
  // In CSV a damaged field is simply empty: record 2 ends with an empty NOTE, and record 5 starts
  // with an empty CUSTNO.
  EXPECT_NE(r.out.find("\r\n696760,이성건,서울,2010.07.31,,T,\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\r\n,,서울,2013.12.25,"), std::string::npos);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;

  // Each export format reads the same damaged table and repeats both warnings and the count of
  // live records.
  for (const char* out : {"out.xlsx", "out.xls", "out.dat"}) {
    r = cli("export " + path + " " + (dir_ / out).string());
    EXPECT_EQ(r.status, 3) << out << ": " << r.err;
    EXPECT_NE(r.out.find("1959 records"), std::string::npos) << out << ": " << r.out;
    EXPECT_NE(r.err.find(memoFault), std::string::npos) << out << ": " << r.err;
    EXPECT_NE(r.err.find(numberFault), std::string::npos) << out << ": " << r.err;
  }
}

TEST_F(CliTest, FailuresExitOneWithOneLine) {
  const std::string bad = (dir_ / "bad.dbf").string();
  std::ofstream(bad, std::ios::binary) << std::string(64, 'x');
  // In order: no arguments, an unknown command, a missing file, 64 bytes that are no table, an
  // unknown format, an extra argument, record 0, an unknown field, a field NAME that is not a
  // memo, and a code page that is no number.
  const std::string cases[] = {
      "",
      "frobnicate x.dbf",
      "info /no/such/table.dbf",
      "info " + bad,
      "dump --format xml " + Fixture("cust_cdx.dbf"),
      "dump " + Fixture("cust_cdx.dbf") + " extra",
      "blob " + Fixture("cust_nsx.dbf") + " 0 PHOTO",
      "blob " + Fixture("cust_nsx.dbf") + " 1 NOSUCH",
      "blob " + Fixture("cust_nsx.dbf") + " 1 NAME",
      "info " + Fixture("cust_cdx.dbf") + " --codepage abc",
  };
  for (const auto& args : cases) {
    CliRun r = cli(args);
    EXPECT_EQ(r.status, 1) << args;
    // Exactly one stderr line and an empty stdout, even when the command fails before it reads the
    // table.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  // The one error line names the file that failed.
  EXPECT_NE(cli("info " + bad).err.find("bad.dbf"), std::string::npos);
}

TEST_F(CliTest, CodepageOverride) {
  // Read as code page 1252 the Korean bytes become Latin letters, not Hangul.
  CliRun r = cli("dump --codepage 1252 " + Fixture("cust_cdx.dbf"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("이윤나"), std::string::npos);
  EXPECT_NE(r.out.find("352524,"), std::string::npos);
  CliRun info = cli("info --codepage 1252 " + Fixture("cust_cdx.dbf"));
  EXPECT_NE(info.out.find("Code page: 1252 (from the user's choice)"), std::string::npos);
  // Without --codepage, info still gives the source of the code page after "(from ".
  EXPECT_NE(cli("info " + Fixture("cust_cdx.dbf")).out.find("Code page: 949 (from "), std::string::npos);
}

// A dBASE III table of one C(8) field NAME and one D field D, or of no fields.
std::string SmallTable(const std::vector<std::string>& records, bool withFields = true) {
  // 32 header bytes, 32 per field descriptor and one 0x0D terminator: 97 with the two fields, 33
  // with none. A record is one deletion byte plus the field widths: 1 + 8 + 8 = 17.
  const int headerLength = withFields ? 32 + 64 + 1 : 33;
  const int recordLength = withFields ? 1 + 8 + 8 : 1;
  std::string out(32, '\0');
  out[0] = 0x03;
  out[1] = 124;
  out[2] = out[3] = 1;
  // The record count and both lengths are written as single bytes, so the count must stay under
  // 256.
  out[4] = static_cast<char>(records.size());
  out[8] = static_cast<char>(headerLength);
  out[10] = static_cast<char>(recordLength);
  if (withFields) {
    std::string name(32, '\0'), date(32, '\0');
    name.replace(0, 4, "NAME");
    name[11] = 'C';
    name[16] = 8;
    date[0] = 'D';
    date[11] = 'D';
    date[16] = 8;
    out += name + date;
  }
  out += "\x0D";
  // A space marks each record live; the caller's bytes must fill the rest of the record exactly
  // (16 bytes, or none for a table with no fields).
  for (const std::string& r : records) out += " " + r;
  return out + "\x1A";
}

TEST_F(CliTest, CodePageNamesAndCpgFiles) {
  const std::string path = (dir_ / "shape.dbf").string();
  {
    // 3 bytes of UTF-8 plus 5 spaces fill NAME's 8 bytes; eight '0' digits fill D, and the dump
    // writes that date as null.
    std::ofstream(path, std::ios::binary) << SmallTable({"\xEB\x98\xA0     00000000"});  // 똠 in UTF-8
    // The .cpg beside the table, with its CR LF, sets code page 65001, and info names the file as
    // the source.
    std::ofstream(dir_ / "shape.cpg", std::ios::binary) << "UTF-8\r\n";
  }
  CliRun info = cli("info " + path);
  EXPECT_NE(info.out.find("Code page: 65001 (from shape.cpg)"), std::string::npos) << info.out;
  CliRun dump = cli("dump --format jsonl " + path);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "{\"_recno\":1,\"_deleted\":false,\"NAME\":\"똠\",\"D\":null}\n");
  struct Case {
    const char* option;
    const char* codePage;
  };
  // Names and plain numbers are both accepted: euc-kr and windows-949 both give 949.
  for (const Case& c : {Case{"utf-8", "65001"}, Case{"cp1251", "1251"}, Case{"euc-kr", "949"},
                        Case{"windows-949", "949"}, Case{"1252", "1252"}}) {
    CliRun r = cli(std::string("info --codepage ") + c.option + " " + path);
    ASSERT_EQ(r.status, 0) << c.option << ": " << r.err;
    EXPECT_NE(r.out.find(std::string("Code page: ") + c.codePage + " (from the user's choice)"),
              std::string::npos) << c.option;
  }
  // An encoding with no code page is refused with status 1, and the message names it.
  CliRun bad = cli("info --codepage utf-16 " + path);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("utf-16"), std::string::npos);
}

TEST_F(CliTest, TableWithoutFieldsDumpsItsRecords) {
  const std::string path = (dir_ / "geometry.dbf").string();
  std::ofstream(path, std::ios::binary) << SmallTable({"", ""}, false);
  CliRun info = cli("info " + path);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Records: 2\n"), std::string::npos);
  EXPECT_NE(info.out.find("Fields: 0\n"), std::string::npos);
  CliRun dump = cli("dump --format jsonl " + path);
  ASSERT_EQ(dump.status, 0) << dump.err;
  // With no fields, a record's line holds only _recno and _deleted.
  EXPECT_EQ(dump.out, "{\"_recno\":1,\"_deleted\":false}\n{\"_recno\":2,\"_deleted\":false}\n");
  CliRun csv = cli("dump --format csv " + path);
  // Only the status of the CSV dump is checked.
  EXPECT_EQ(csv.status, 0) << csv.err;
}

}  // namespace

namespace {

// A dBASE III table of `records` records with one field NAME C(40), each
// "NAME nnnnnn"; written byte by byte, with its header's lengths.
struct PlainTable {
  // 32 header bytes + one 32-byte descriptor + the 0x0D terminator = 65; a record is 1 deletion
  // byte + 40 = 41.
  static constexpr uint16_t kHeaderLength = 32 + 32 + 1;
  static constexpr uint16_t kRecordLength = 1 + 40;
  static void write(const std::string& path, uint32_t records) {
    std::string bytes(kHeaderLength, '\0');
    bytes[0] = 0x03;
    bytes[1] = 126, bytes[2] = 1, bytes[3] = 1;
    // The record count is written as 4 bytes, least significant first.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(records >> (8 * i));
    bytes[8] = kHeaderLength & 0xFF, bytes[9] = kHeaderLength >> 8;
    bytes[10] = kRecordLength & 0xFF, bytes[11] = kRecordLength >> 8;
    std::memcpy(&bytes[32], "NAME", 4);
    bytes[32 + 11] = 'C';
    bytes[32 + 16] = 40;
    bytes[64] = 0x0D;
    bytes.reserve(bytes.size() + size_t{records} * kRecordLength + 1);
    for (uint32_t r = 1; r <= records; ++r) {
      char name[41];
      // "NAME " (5) + 6 digits + 29 spaces = 40 characters; the 41st byte of the buffer takes
      // snprintf's terminating NUL, which is not appended. For r = 7 the field is "NAME 000007"
      // and 29 spaces.
      std::snprintf(name, sizeof name, "NAME %06u%-29s", r, "");
      bytes += ' ';
      bytes.append(name, 40);
    }
    bytes += '\x1A';
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

}  // namespace

// Another program cuts the table while dump walks it. dump stops at its
// first piece of output (the pipe is full and nobody reads), the table is
// cut to 10 records, then the rest is read: no crash (a vanished mapped page
// once ended the process with SIGBUS), every line written is a real record,
// the cut is reported with the exit status of reported damage, and the file
// keeps the size it was cut to.
TEST_F(CliTest, DumpOfATableCutUnderItReportsTheCutAndEndsWell) {
  const std::string path = (dir_ / "cut.dbf").string();
  PlainTable::write(path, 100000);
  // 65 + 10 × 41 = 475 bytes: the header and exactly 10 records.
  const uint64_t cutTo = PlainTable::kHeaderLength + 10 * PlainTable::kRecordLength;
  const std::string err = (dir_ / "err").string();
  // Only standard output comes through the pipe; standard error goes to a file, read after pclose.
  FILE* pipe = ::popen((std::string(RAVOLIN_CLI) + " dump " + path + " 2>" + err).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out(64, '\0');
  // The read waits for the first 64 bytes, so dump has started before the cut. After that nothing
  // reads, and the pipe fills and blocks it.
  ASSERT_EQ(std::fread(out.data(), 1, out.size(), pipe), out.size());
  // The file shrinks while dump still holds it open and is blocked on the pipe.
  std::filesystem::resize_file(path, cutTo);
  char buffer[65536];
  // Drains the pipe to the end, which lets dump go on past the cut.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A signal such as SIGBUS would show here as no normal exit.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3) << Slurp(err);
  EXPECT_NE(Slurp(err).find("the file was cut while it was read (it holds 10 records now)"), std::string::npos)
      << Slurp(err);
  EXPECT_EQ(std::filesystem::file_size(path), cutTo);
  // Header line, then only whole records in order, none made of zeros.
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  // CSV output drops NAME's trailing spaces, so the header is bare and each record reads "NAME
  // nnnnnn".
  EXPECT_EQ(line, "NAME\r");
  uint32_t expected = 1;
  while (std::getline(lines, line)) {
    char want[32];
    std::snprintf(want, sizeof want, "NAME %06u\r", expected);
    // Each line must carry the next record number: a skipped, repeated or zero-filled record
    // breaks the match.
    ASSERT_EQ(line, want) << "line " << expected;
    ++expected;
  }
  EXPECT_GT(expected, 11u);  // the first piece went out before the cut
  // Fewer than all 100000 records were written, so the cut took effect.
  EXPECT_LT(expected, 100001u);
}
