// ravolin-cli memo: a memo in UTF-8, and with --text an RTF memo as plain
// text, on a copy of a fixture table whose memo the engine replaced.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/table/table.h"

#include "cli_test_support.h"

namespace {

namespace fs = std::filesystem;

// 굵은 빨강 (bold, red) and a table, Korean as cp949 escapes under \fcharset129.
const char kRtfMemo[] =
    "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 \\'b1\\'bc\\'b8\\'b2;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;}"
    "\\pard\\cf1\\b \\'b1\\'bd\\'c0\\'ba \\'bb\\'a1\\'b0\\'ad\\cf0\\b0\\par"
    "\\trowd\\cellx1440\\cellx2880\\intbl A\\cell \\'c7\\'d1\\cell\\row\\pard end\\par}";

class MemoCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ravolin-memo-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"cust_cdx.dbf", "cust_cdx.fpt", "cust_cdx.cdx"}) {
      fs::copy_file(fs::path(RAVOLIN_FIXTURES) / name, dir_ / name,
                    fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / name, fs::perms::owner_write, fs::perm_options::add);
    }
    xbase::Table t;
    t.tableType = xbase::TableType::SXFOX;
    t.databaseName = dir_.string();
    t.tableName = "cust_cdx.dbf";
    t.open();
    t.go(7);
    t.edit();
    t.setMemo(t.fieldIndex("NOTE"), kRtfMemo);
    t.post();
    t.close();
  }
  void TearDown() override { fs::remove_all(dir_); }

  using Run = clitest::CliRun;
  Run cli(const std::string& args) {
    return clitest::RunCli(dir_, args);
  }
  std::string table() const { return (dir_ / "cust_cdx.dbf").string(); }
  fs::path dir_;
};

TEST_F(MemoCommand, RtfMemoAsTextAndAsItIs) {
  Run text = cli("memo " + table() + " 7 NOTE --text");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "굵은 빨강\nA\t한\nend\n");

  Run raw = cli("memo " + table() + " 7 note");
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, kRtfMemo);  // pure ASCII: UTF-8 as stored
}

TEST_F(MemoCommand, PlainMemoIsTheSameWithAndWithoutText) {
  // Record 3's note is Korean text with CR LF line breaks.
  Run raw = cli("memo " + table() + " 3 NOTE");
  Run text = cli("memo " + table() + " 3 NOTE --text");
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_FALSE(raw.out.empty());
  EXPECT_NE(raw.out.find("\r\n"), std::string::npos);
  EXPECT_EQ(text.out, raw.out);
}

TEST_F(MemoCommand, WrongArgumentsFailWithOneLine) {
  for (const std::string& args : {"memo " + table() + " 0 NOTE", "memo " + table() + " 7 NOPE",
                                 "memo " + table() + " 7 NAME", "memo " + table() + " 7"}) {
    Run r = cli(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
  }
}

// A picture field has no text: --text refuses it and names the command that
// gives the bytes.
TEST_F(MemoCommand, TextOfABlobFieldIsRefused) {
  for (const char* name : {"cust_nsx.dbf", "cust_nsx.smt", "cust_nsx.nsx"}) {
    fs::copy_file(fs::path(RAVOLIN_FIXTURES) / name, dir_ / name,
                  fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / name, fs::perms::owner_write, fs::perm_options::add);
  }
  const std::string nsx = (dir_ / "cust_nsx.dbf").string();
  Run r = cli("memo " + nsx + " 1 PHOTO --text");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("PHOTO holds binary data"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("blob "), std::string::npos) << r.err;
  // The text memo of the same table still reads.
  Run note = cli("memo " + nsx + " 3 NOTE --text");
  EXPECT_EQ(note.status, 0) << note.err;
  EXPECT_FALSE(note.out.empty());
}

}  // namespace
