// The DAT export over a real table: which columns, values, indexes and rows
// the new file holds, the run's three messages, and that a failed run leaves
// nothing behind. The judge is SQLite itself (C API and the sqlite3 shell).
#include "export/dat_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "engine/base/error.h"
#include "engine/table/table.h"
#include "dat_test_support.h"

namespace fs = std::filesystem;
using ravolin::dat::DatExportOptions;
using ravolin::dat::DatOutcome;
using ravolin::dat::ExportToDat;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using dat_test::Query;
using dat_test::TempDir;

namespace {

std::vector<std::string> IndexNames(const std::string& file) {
  return Query(file, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY rowid");
}

struct Person {
  const char* name;   // UTF-8; stored in code page 949
  const char* price;  // "" = blank
  const char* qty;
  const char* note;   // memo, UTF-8
  const char* birth;  // yyyymmdd or ""
};

// NAME C(20), PRICE N(10,2), QTY N(5,0), NOTE M, BIRTH D in a FoxPro table.
const Person kPeople[] = {
    {"홍길동", "12.50", "3", "첫 줄\r\n똠방각하", "19800101"},
    {"Kim", "", "", "", ""},
    {"똠 Lee  ", "-0.25", "12345", "plain memo", "20001231"},
    {"Park", "1000000.99", "-7", "", "19991231"},
};

std::string MakePeople(const TempDir& dir, const std::vector<Person>& people,
                       const std::string& name = "people.dbf") {
  std::string path = dir.file(name);
  xbase::TableCreator c;
  c.createNew(path, xbase::TableType::SXFOX, 5);
  c.createField("NAME", "C", 20, 0);
  c.createField("PRICE", "N", 10, 2);
  c.createField("QTY", "N", 5, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createField("BIRTH", "D", 8, 0);
  c.createExec();
  xbase::Table t;
  t.databaseName = dir.path();
  t.tableName = name;
  t.exclusive = true;
  t.open();
  for (const Person& p : people) {
    t.append();
    t.setField(0, ravolin::FromUtf8(p.name, 949));
    if (*p.price) t.setField(1, p.price);
    if (*p.qty) t.setField(2, p.qty);
    if (*p.note) t.setMemo(3, ravolin::FromUtf8(p.note, 949));
    if (*p.birth) t.setField(4, p.birth);
    t.post();
  }
  t.close();
  return path;
}

std::unique_ptr<xbase::Table> Open(const std::string& path) {
  auto t = std::make_unique<xbase::Table>();
  t->databaseName = fs::path(path).parent_path().string();
  t->tableName = fs::path(path).filename().string();
  t->open();
  return t;
}

bool ShellIntegrityOk(const std::string& file) {
  std::string cmd = "sqlite3 '" + file + "' 'PRAGMA integrity_check' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[256] = {};
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  return pclose(p) == 0 && out == "ok\n";
}

TEST(DatExport, MapsFieldsToTypedColumns) {
  TempDir dir;
  auto table = Open(MakePeople(dir, {std::begin(kPeople), std::end(kPeople)}));
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  DatExportOptions o;
  o.path = dir.file("people.dat");
  o.indexLines = {"BIRTH", "NOTE"};
  auto r = ExportToDat(*table, o, [&](uint32_t c, uint32_t t) { progress.push_back({c, t}); });

  EXPECT_EQ(r.outcome, DatOutcome::Done);
  EXPECT_EQ(r.message, "완료");
  EXPECT_EQ(r.copied, 4u);
  EXPECT_EQ(progress.front(), std::make_pair(0u, 4u));
  EXPECT_EQ(progress.back(), std::make_pair(4u, 4u));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  EXPECT_THAT(Query(o.path, "SELECT name, type, pk FROM pragma_table_info('people')"),
              ElementsAre("RecordID|INTEGER|1", "NAME|TEXT(20)|0", "PRICE|REAL|0",
                          "QTY|INTEGER|0", "NOTE|TEXT|0"));
  EXPECT_THAT(Query(o.path, "SELECT RecordID, NAME, typeof(NAME), PRICE, typeof(PRICE), QTY, "
                            "typeof(QTY), NOTE, typeof(NOTE) FROM people ORDER BY RecordID"),
              ElementsAre("1|홍길동|text|12.5|real|3|integer|첫 줄\r\n똠방각하|text",
                          "2|Kim|text|NULL|null|NULL|null||text",
                          "3|똠 Lee|text|-0.25|real|12345|integer|plain memo|text",
                          "4|Park|text|1000000.99|real|-7|integer||text"));
  // BIRTH has no column, so no index; NOTE is a column and gets one.
  EXPECT_THAT(IndexNames(o.path), ElementsAre("NOTE"));
  EXPECT_THAT(r.indexes, ElementsAre("NOTE"));
  EXPECT_TRUE(ShellIntegrityOk(o.path));
}

TEST(DatExport, IndexLinesAndTheNoField) {
  struct Case {
    const char* why;
    bool addNo;
    const char* noText;
    std::vector<std::string> lines;
    std::vector<std::string> expected;  // index names in creation order
  } cases[] = {
      {"spaces and case make one index", false, "NO", {" name ", "NAME", "Name"}, {"NAME"}},
      {"empty lines and non-fields are skipped", false, "NO", {"", "   ", "NOSUCH", "BIRTH"}, {}},
      {"control characters are trimmed", false, "NO", {"\tPRICE\r", "QTY\x01"}, {"PRICE", "QTY"}},
      {"the NO name makes no index, box unchecked", false, "qty", {"QTY", "NAME"}, {"NAME"}},
      {"NO in lower case, indexed first", true, "no", {"no", "PRICE"}, {"NO", "PRICE"}},
      {"the NO name is not trimmed", true, "n o", {"N O"}, {"N O"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    auto table = Open(MakePeople(dir, {std::begin(kPeople), std::end(kPeople)}));
    DatExportOptions o;
    o.path = dir.file("t.dat");
    o.addNo = c.addNo;
    o.noText = c.noText;
    o.indexLines = c.lines;
    auto r = ExportToDat(*table, o);
    ASSERT_EQ(r.outcome, DatOutcome::Done);
    EXPECT_THAT(IndexNames(o.path), ElementsAreArray(c.expected));
    if (c.addNo) {
      std::string no = ravolin::dat::NormalizeIndexLine(c.noText);
      EXPECT_THAT(Query(o.path, "SELECT name, type FROM pragma_table_info('t') LIMIT 2"),
                  ElementsAre("RecordID|INTEGER", no + "|INTEGER"));
      EXPECT_THAT(Query(o.path, "SELECT \"" + no + "\" FROM t ORDER BY RecordID"),
                  ElementsAre("1", "2", "3", "4"));
    }
  }
}

TEST(DatExport, MessagesStopBeforeAnythingIsWritten) {
  TempDir dir;
  auto table = Open(MakePeople(dir, {std::begin(kPeople), std::end(kPeople)}));

  // The NO name is a field of the table (compared upper-cased).
  DatExportOptions o;
  o.path = dir.file("a.dat");
  o.addNo = true;
  o.noText = "Qty";
  auto r = ExportToDat(*table, o);
  EXPECT_EQ(r.outcome, DatOutcome::NoFieldExists);
  EXPECT_EQ(r.message, "[QTY] 필드는 이미 존재합니다.");
  EXPECT_THAT(dir.datFiles(), IsEmpty());

  // An existing file is never replaced.
  std::ofstream(o.path) << "keep me";
  o.addNo = false;
  r = ExportToDat(*table, o);
  EXPECT_EQ(r.outcome, DatOutcome::FileExists);
  EXPECT_EQ(r.message, "이미 존재하는 파일명입니다.");
  std::ifstream in(o.path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_THAT(dir.datFiles(), ElementsAre("a.dat"));
}

TEST(DatExport, EmptyTableGivesColumnsAndIndexesWithoutRows) {
  TempDir dir;
  auto table = Open(MakePeople(dir, {}));
  DatExportOptions o;
  o.path = dir.file("empty.dat");
  o.addNo = true;
  o.indexLines = {"NAME"};
  auto r = ExportToDat(*table, o);
  EXPECT_EQ(r.outcome, DatOutcome::Done);
  EXPECT_EQ(r.copied, 0u);
  EXPECT_THAT(Query(o.path, "SELECT count(*) FROM empty"), ElementsAre("0"));
  EXPECT_THAT(Query(o.path, "SELECT count(*) FROM pragma_table_info('empty')"), ElementsAre("6"));
  EXPECT_THAT(IndexNames(o.path), ElementsAre("NO", "NAME"));
}

// Record numbers in reverse: stands in for a sort index.
class ReverseOrder : public xbase::Table::ActiveOrder {
 public:
  std::vector<uint32_t> recnos(const xbase::Table& table) override {
    std::vector<uint32_t> r;
    for (uint32_t n = table.recordCount(); n >= 1; --n) r.push_back(n);
    return r;
  }
  void recordWritten(const xbase::Table&, uint32_t, bool) override {}
};

TEST(DatExport, CopiesTheViewInItsOrderAndEndsOnTheLastRecord) {
  TempDir dir;
  auto table = Open(MakePeople(dir, {std::begin(kPeople), std::end(kPeople)}));
  table->setOrder(std::make_shared<ReverseOrder>());
  table->setFilter([](uint32_t recno, std::span<const uint8_t>) { return recno != 3; });
  table->first();
  int scrolls = 0;
  table->afterScroll = [&] { ++scrolls; };

  DatExportOptions o;
  o.path = dir.file("view.dat");
  o.addNo = true;
  auto r = ExportToDat(*table, o);
  EXPECT_EQ(r.copied, 3u);
  EXPECT_THAT(Query(o.path, "SELECT RecordID, NO, NAME FROM view ORDER BY RecordID"),
              ElementsAre("1|1|Park", "2|2|Kim", "3|3|홍길동"));
  EXPECT_EQ(table->recNo(), 1u);  // the last record copied
  EXPECT_EQ(scrolls, 1);          // one move, not one per record
}

// A value no number column takes (an overflow of another program's writer)
// is damage, not a failure: the copy goes on, writes NULL there and lists
// the field.
TEST(DatExport, ADamagedNumberIsWrittenNullAndListed) {
  TempDir dir;
  std::string path = MakePeople(dir, {std::begin(kPeople), std::end(kPeople)});
  uint32_t at = 0;
  {
    auto t = Open(path);
    at = t->headerLength() + 2u * t->layout().recordLength + t->field(2).offset;
  }
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write("*****", 5);
  }
  auto table = Open(path);
  DatExportOptions o;
  o.path = dir.file("damaged.dat");
  const auto r = ExportToDat(*table, o);
  EXPECT_EQ(r.outcome, DatOutcome::Done);
  EXPECT_EQ(r.copied, 4u);
  ASSERT_EQ(r.damaged.size(), 1u);
  EXPECT_EQ(r.damaged[0].text(), "record 3, field QTY: '*****' is not a number");
  EXPECT_THAT(Query(o.path, "SELECT RecordID, QTY, typeof(QTY) FROM damaged WHERE RecordID >= 3 ORDER BY RecordID"),
              ElementsAre("3|NULL|null", "4|-7|integer"));
}

// A copy stopped half-way (here the progress callback throws, as a cancel
// does), during the copy or while the indexes are built, leaves no file
// behind and passes the callback's exception on.
TEST(DatExport, AStoppedCopyLeavesNoFile) {
  TempDir dir;
  std::vector<Person> many;
  for (int i = 0; i < 5000; ++i) many.push_back(kPeople[i % std::size(kPeople)]);
  auto table = Open(MakePeople(dir, many));
  DatExportOptions o;
  o.path = dir.file("whole.dat");
  o.addNo = true;
  o.indexLines = {"NAME", "PRICE"};
  std::vector<uint32_t> calls;  // the copied count of every call
  ExportToDat(*table, o, [&](uint32_t copied, uint32_t) { calls.push_back(copied); });
  std::filesystem::remove(o.path);
  const size_t lastRecord =
      size_t(std::find(calls.begin(), calls.end(), uint32_t(many.size())) - calls.begin());
  ASSERT_GT(lastRecord, 2u);
  ASSERT_GT(calls.size(), lastRecord + 2);  // heard of while the indexes are built
  // A failure (a full disk) or a cancel, thrown at the given call.
  const struct {
    const char* when;
    size_t call;
    xbase::ErrorKind kind;
  } stops[] = {{"during the copy", lastRecord / 2, xbase::ErrorKind::IOError},
               {"at the last record", lastRecord, xbase::ErrorKind::Cancelled},
               {"while the indexes are built", lastRecord + 2, xbase::ErrorKind::Cancelled}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.when);
    o.path = dir.file("broken.dat");
    size_t call = 0;
    try {
      ExportToDat(*table, o, [&](uint32_t, uint32_t) {
        if (call++ == stop.call) throw xbase::Error(stop.kind, std::string("stopped ") + stop.when);
      });
      ADD_FAILURE() << "the run went on past the stop";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.kind(), stop.kind);
      EXPECT_THAT(e.what(), ::testing::HasSubstr(stop.when));
    }
    EXPECT_EQ(call, stop.call + 1);
    EXPECT_THAT(dir.datFiles(), IsEmpty());
  }
}

TEST(DatExport, NamesAndTableName) {
  EXPECT_EQ(ravolin::dat::DatTableName("/tmp/x/판매.2024.dat"), "판매.2024");
  EXPECT_EQ(ravolin::dat::NormalizeIndexLine(" \tnAme\x7f"), "NAME\x7f");
  EXPECT_EQ(ravolin::dat::NormalizeIndexLine("가name"), "가NAME");
  xbase::Table closed;
  DatExportOptions o;
  o.path = "/nonexistent/never.dat";
  EXPECT_THROW(ExportToDat(closed, o), xbase::Error);
}

}  // namespace

namespace {

// Another program cuts the table to 10 records at the export's first
// progress report: the export ends with an error that says so, and leaves
// no .dat file holding zero-filled rows for the vanished records.
TEST(DatExport, ATableCutUnderTheCopyStopsItAndNothingIsLeft) {
  TempDir dir;
  const std::vector<Person> many(2000, Person{"Kim", "1", "2", "", "20000101"});
  const std::string path = MakePeople(dir, many);
  auto table = Open(path);
  const uint64_t keep = table->headerLength() + 10 * uint64_t{table->layout().recordLength};
  DatExportOptions o;
  o.path = dir.file("cut.dat");
  bool cut = false;
  auto progress = [&](uint32_t copied, uint32_t) {
    if (copied > 0 && !cut) {
      fs::resize_file(path, keep);
      cut = true;
    }
  };
  try {
    ExportToDat(*table, o, progress);
    ADD_FAILURE() << "the export went on past the cut";
  } catch (const xbase::Error& e) {
    EXPECT_EQ(e.kind(), xbase::ErrorKind::Corruption);
    EXPECT_NE(std::string(e.what()).find("the file was cut while it was read"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(cut);
  EXPECT_FALSE(fs::exists(o.path));
  EXPECT_EQ(fs::file_size(path), keep);
}

}  // namespace
