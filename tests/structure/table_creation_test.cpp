// Creating tables from structure texts through the engine: the engine's field
// checks, the table kind, replacing an existing file safely, and round trips
// judged by python3-dbfread and by reopening the table.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/table/table.h"
#include "structure/structure_text.h"
#include "structure/table_from_text.h"
#include "structure_test_support.h"

namespace fs = std::filesystem;

namespace ravolin::structure {
namespace {

using structure_test::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs Debian's python3 and returns what the program printed.
std::string RunPython(const std::string& script, const std::string& arg) {
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + arg + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

// The table as dbfread sees it: version byte, then "NAME TYPE WIDTH DEC" per
// field, then the record count and the first field of every record. dbfread
// cannot read .smt memo files nor their binary pointers, so it reads the
// records raw; memo contents are left to the engine's own read-back.
std::string DbfreadTable(const std::string& path) {
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], raw=True, ignore_missing_memofile=True)\n"
      "print(hex(t.header.dbversion))\n"
      "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
      "rs = list(t)\n"
      "print(len(rs))\n"
      "for r in rs: print(list(r.values())[0].decode(\"cp949\").rstrip())\n";
  return RunPython(script, path);
}

const char kExample[] =
    " NAME,         C,20,0\r\n"
    "*PRICE,        N,10,2\r\n"
    " NOTE,         M,10,0\r\n"
    " CUSTOMERNO,   N,8,0\r\n";

TEST(TableCreation, FieldChecksRefuseTheFieldAndWriteNothing) {
  struct Case {
    const char* why;
    std::string text;
    std::string message;  // the whole message, or "" for the engine's own wording
  } cases[] = {
      {"name starts with a digit", "1ABC,C,10,0", "Invalid field name. Field names must begin with a letter"},
      {"name starts with an underscore", "_ABCDE,C,10,0",
       "Invalid field name. Field names must begin with a letter"},
      {"three commas leave an empty type", "NAME,,,C,20,0", "Invalid field type"},
      {"two items leave an empty type", "ACTIVE,L", "Invalid field type"},
      {"width 0", "NAME,C,0,0", "Invalid field length."},
      {"width beyond 32767", "NAME,C,40000,0", "Invalid field length."},
      {"negative width", "NAME,C,-5,0", "Invalid field length."},
      {"type letter no table knows", "NAME,X,10,0", ""},
      {"type of two letters", "NAME,CC,10,0", ""},
      {"date not 8 wide", "DAY,D,10,0", ""},
      {"logical not 1 wide", "OK,L,2,0", ""},
      {"character wider than 254", "NAME,C,255,0", ""},
      {"numeric wider than 20", "QTY,N,21,0", ""},
      {"decimals not below the width", "QTY,N,5,5", ""},
      {"negative decimals", "QTY,N,5,-1", ""},
      {"float wider than 20", "RATE,F,21,2", ""},
      {"memo of the wrong width", "NOTE,M,4,0", ""},
      {"duplicate name", "NAME,C,10,0\r\nname,c,5,0", ""},
      {"a good field before a bad one", "GOOD,C,10,0\r\nBAD,D,9,0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string path = dir.file("new.dbf");
    try {
      CreateTableFromText(path, c.text);
      ADD_FAILURE() << "no error";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.kind(), xbase::ErrorKind::InvalidArgument);
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      } else {
        EXPECT_FALSE(std::string(e.what()).empty());
      }
    }
    EXPECT_TRUE(dir.names().empty()) << "left behind: " << dir.names().front();
  }
}

TEST(TableCreation, TheMemoLineChoosesTheTableKind) {
  TempDir dir;
  const std::string withMemo = dir.file("memo.dbf");
  ASSERT_EQ(CreateTableFromText(withMemo, kExample), CreateOutcome::Created);
  const std::string memoHeader = ReadFile(dir.file("memo.smt"));
  ASSERT_GE(memoHeader.size(), 18u);
  EXPECT_EQ(memoHeader.substr(8, 7), "SIxMemo");
  EXPECT_EQ(DbfreadTable(withMemo),
            "0xe5\nNAME C 20 0\nPRICE N 10 2\nNOTE M 10 0\nCUSTOMERNO N 8 0\n0\n");

  // Without the NOTE line: a FoxPro-compatible table and no memo file.
  const std::string plain = dir.file("plain.dbf");
  ASSERT_EQ(CreateTableFromText(plain, "NAME,C,20,0\nPRICE,N,10,2\nCUSTOMERNO,N,8,0\n"),
            CreateOutcome::Created);
  const std::string out = DbfreadTable(plain);
  EXPECT_EQ(out.substr(out.find('\n') + 1), "NAME C 20 0\nPRICE N 10 2\nCUSTOMERNO N 8 0\n0\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"memo.dbf", "memo.smt", "plain.dbf"}));

  // A lower-case m asks for the memo file as well.
  const std::string lower = dir.file("lower.dbf");
  ASSERT_EQ(CreateTableFromText(lower, "name,c,10,0\nnote,m,10,0"), CreateOutcome::Created);
  EXPECT_TRUE(fs::exists(dir.file("lower.smt")));
}

TEST(TableCreation, EveryFieldTypeAndWidthOtherProgramsRead) {
  TempDir dir;
  const std::string path = dir.file("types.dbf");
  const std::string text =
      "ID,N,8,0\nNAME,C,254,0\nRATE,F,20,4\nBORN,D,8,0\nPAID,L,1,0\nNOTE,M,10,0\n";
  ASSERT_EQ(CreateTableFromText(path, text), CreateOutcome::Created);
  EXPECT_EQ(DbfreadTable(path),
            "0xe5\nID N 8 0\nNAME C 254 0\nRATE F 20 4\nBORN D 8 0\nPAID L 1 0\nNOTE M 10 0\n0\n");
}

TEST(TableCreation, NothingToCreateWritesNothing) {
  TempDir dir;
  EXPECT_EQ(CreateTableFromText(dir.file("a.dbf"), ""), CreateOutcome::NoFieldLines);
  EXPECT_EQ(CreateTableFromText(dir.file("a.dbf"), "AB,D,8\r\nno commas\r\n"),
            CreateOutcome::NoFieldLines);
  EXPECT_TRUE(dir.names().empty());
}

TEST(TableCreation, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
  TempDir dir;
  const std::string path = dir.file("keep.dbf");
  WriteFile(path, "old table bytes");
  WriteFile(dir.file("keep.smt"), "old memo bytes");

  // A refused field: the old files stay exactly as they were.
  EXPECT_THROW(CreateTableFromText(path, "GOOD,C,10,0\nNOTE,M,10,0\n9BAD,C,1,0"), xbase::Error);
  EXPECT_EQ(ReadFile(path), "old table bytes");
  EXPECT_EQ(ReadFile(dir.file("keep.smt")), "old memo bytes");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.dbf", "keep.smt"}));

  // A complete creation replaces both, and the old table's index goes with
  // it (its keys point at records that no longer exist).
  WriteFile(dir.file("KEEP.CDX"), "old index");
  ASSERT_EQ(CreateTableFromText(path, kExample), CreateOutcome::Created);
  EXPECT_NE(ReadFile(path), "old table bytes");
  EXPECT_NE(ReadFile(dir.file("keep.smt")), "old memo bytes");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.dbf", "keep.smt"}));

  // A new table with an .fpt memo (a P field, no M) takes the place of one
  // with an .smt: the old .smt goes, or it would be taken as the memo file.
  ASSERT_EQ(CreateTableFromText(path, "NAME,C,5,0\nPHOTO,P,10,0"), CreateOutcome::Created);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.dbf", "keep.fpt"}));
  EXPECT_EQ(xbase::TableTypeForFile(path), xbase::TableType::SXFOX);
  // A table whose name differs only in case keeps its files.
  WriteFile(dir.file("KEEP.DBF"), "other table");
  WriteFile(dir.file("KEEP.SMT"), "other memo");
  ASSERT_EQ(CreateTableFromText(path, kExample), CreateOutcome::Created);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KEEP.DBF", "KEEP.SMT", "keep.dbf", "keep.fpt",
                                                   "keep.smt"}));
  fs::remove(dir.file("KEEP.DBF"));
  fs::remove(dir.file("KEEP.SMT"));
  ASSERT_EQ(CreateTableFromText(path, kExample), CreateOutcome::Created);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.dbf", "keep.smt"}));

  // A table that is open (here, or in another program) is not replaced.
  const std::string before = ReadFile(path);
  xbase::Table open;
  open.tableType = xbase::TableType::SXNSX;
  open.databaseName = fs::path(path).parent_path().string();
  open.tableName = "keep.dbf";
  open.open();
  try {
    CreateTableFromText(path, "OTHER,C,5,0");
    ADD_FAILURE() << "replaced an open table";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Locked);
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.dbf", "keep.smt"}));
}

TEST(TableCreation, AMissingFolderIsAnErrorNotACrash) {
  TempDir dir;
  EXPECT_THROW(CreateTableFromText(dir.file("no/such/folder/x.dbf"), kExample), xbase::Error);
}

xbase::Table& OpenIn(xbase::Table& table, const TempDir& dir, const std::string& name,
                     xbase::TableType type) {
  table.close();
  table.tableType = type;
  table.databaseName = fs::path(dir.file(name)).parent_path().string();
  table.tableName = name;
  table.open();
  return table;
}

TEST(TableCreation, MemosWrittenThroughTheEngineReadBack) {
  TempDir dir;
  ASSERT_EQ(CreateTableFromText(dir.file("notes.dbf"), kExample), CreateOutcome::Created);

  // Korean text (code page 949; 똠 = 8C 63), a long memo over many blocks,
  // a memo with every byte value, and a record without a memo.
  const std::string korean = "\xb1\xe8\xb9\xce\xc1\xd8 \x8c\x63";
  std::string longMemo;
  for (int i = 0; i < 200; ++i) longMemo += "line " + std::to_string(i) + "\r\n";
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  const std::vector<std::string> memos = {korean, longMemo, allBytes, ""};

  xbase::Table table;
  OpenIn(table, dir, "notes.dbf", xbase::TableType::SXNSX);
  const int name = table.fieldIndex("NAME");
  const int note = table.fieldIndex("NOTE");
  ASSERT_GE(name, 0);
  ASSERT_GE(note, 0);
  for (size_t i = 0; i < memos.size(); ++i) {
    table.append();
    table.setField(name, "R" + std::to_string(i + 1));
    if (!memos[i].empty()) table.setMemo(note, memos[i]);
    table.post();
  }
  table.close();

  OpenIn(table, dir, "notes.dbf", xbase::TableType::SXNSX);
  ASSERT_EQ(table.recordCount(), memos.size());
  for (size_t i = 0; i < memos.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.memo(static_cast<uint32_t>(i + 1), note), memos[i]);
  }
  table.close();
  // Another program reads the records (memo contents aside).
  const std::string out = DbfreadTable(dir.file("notes.dbf"));
  EXPECT_EQ(out.substr(out.find("CUSTOMERNO N 8 0\n")), "CUSTOMERNO N 8 0\n4\nR1\nR2\nR3\nR4\n");
}

TEST(TableCreation, ListThenCreateGivesTheSameStructure) {
  // The fixture written by another runtime, listed as the main window would
  // list it, saved and loaded as text (line breaks made CR LF), and created.
  TempDir dir;
  for (const char* name : {"cust_nsx.dbf", "cust_nsx.smt"})
    fs::copy_file(fs::path(RAVOLIN_FIXTURES) / name, dir.file(name));
  xbase::Table source;
  OpenIn(source, dir, "cust_nsx.dbf", xbase::TableType::SXNSX);
  const std::vector<ListedField> fields = FieldsOf(source);
  source.close();
  ASSERT_EQ(fields.size(), 8u);

  const std::string saved = ListOpenTable(fields, {"CUSTNO", "NAME", "CITYNAME"});
  const std::string loaded = NormaliseLineBreaks(saved);
  EXPECT_EQ(CountLines(loaded), 8);
  // PHOTO is a P field: no ",M," but NOTE makes it an .smt table.
  ASSERT_EQ(CreateTableFromText(dir.file("copy.dbf"), loaded), CreateOutcome::Created);

  xbase::Table copy;
  OpenIn(copy, dir, "copy.dbf", xbase::TableType::SXNSX);
  const std::vector<ListedField> copied = FieldsOf(copy);
  ASSERT_EQ(copied.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ(copied[i].name, fields[i].name);
    EXPECT_EQ(copied[i].type, fields[i].type);
    EXPECT_EQ(copied[i].width, fields[i].width);
    EXPECT_EQ(copied[i].decimals, fields[i].decimals);
  }
  EXPECT_EQ(copy.recordCount(), 0u);
  EXPECT_EQ(ListBorrowed(copied), ListBorrowed(fields));
}

}  // namespace
}  // namespace ravolin::structure
