// Alter and convert: values carried between types and sizes with their losses counted,
// the refusal on loss, backups, deleted flags and the structural index, and
// a stop at every write leaving the old table or the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/check/integrity_check.h"
#include "common/codepage.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/ntx_index.h"
#include "engine/index/reindex.h"
#include "engine/index/single_index.h"
#include "engine/index/structural_index.h"
#include "engine/rewrite/table_alter.h"
#include "engine/rewrite/table_convert.h"
#include "engine/rewrite/value_conversion.h"
#include "engine/table/pack_commit.h"
#include "engine/table/table.h"
#include "engine_test_util.h"
#include "fault_test_support.h"

using namespace xbase;
using testutil::Cp949;
using testutil::TempDir;

namespace {

// Why the stop-at-every-write cases are skipped in the Windows build.
[[maybe_unused]] constexpr const char* kWineRenameSkip =
    "under Wine the open that completes a rewrite stopped at its renames is refused the "
    "table's rename (access denied), as for pack; not yet explained";

// One field as handed to TableCreator: name, a one-letter type as a string, width and decimals.
struct FieldShape {
  const char* name;
  const char* type;
  int width;
  int decimals;
};

// A new table at `path` with `fields` and one record per row of `rows`
// (values in field order; a memo's content for M fields).
void MakeTable(const std::string& path, const std::vector<FieldShape>& fields,
               const std::vector<std::vector<std::string>>& rows, TableType type = TableType::SXFOX) {
  // TableCreator is told the field count in createNew, takes one createField per field, and writes
  // the table in createExec. The table is then reopened exclusive to append the rows.
  TableCreator c;
  c.createNew(path, type, static_cast<int>(fields.size()));
  for (const FieldShape& f : fields) c.createField(f.name, f.type, f.width, f.decimals);
  c.createExec();
  Table t;
  SetTableFile(t, path);
  t.exclusive = true;
  t.open();
  for (const auto& row : rows) {
    t.append();
    for (size_t i = 0; i < row.size(); ++i) {
      // Values for M, B, G and P fields go through setMemo; every other type goes through
      // setField.
      if (std::string("MBGP").find(fields[i].type) != std::string::npos) t.setMemo(static_cast<int>(i), row[i]);
      else t.setField(static_cast<int>(i), row[i]);
    }
    t.post();
  }
}

std::vector<NewField> Fields(const std::vector<FieldShape>& shapes) {
  std::vector<NewField> out;
  for (const FieldShape& s : shapes) out.push_back({s.name, s.type, s.width, s.decimals});
  return out;
}

// Every record as text: deleted mark, then each field's value.
std::string Contents(const std::string& path) {
  Table t;
  SetTableFile(t, path);
  t.readOnly = true;
  t.open();
  // The header line holds each field's name followed by its type letter, so a single 16-wide C
  // field NAME holding "kim" reads "NAMEC,\n kim             |\n".
  std::string out;
  for (int i = 1; i <= t.fieldCount(); ++i) out += t.fieldName(i) + t.fieldType(t.fieldName(i)) + ",";
  out += "\n";
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    out += t.isDeleted(r) ? "*" : " ";
    for (int f = 0; f < t.fieldCount(); ++f) out += t.asString(r, f) + "|";
    out += "\n";
  }
  return out;
}

// The stored bytes of field `field` of record 1.
std::string StoredField(const std::string& path, int field) {
  Table t;
  SetTableFile(t, path);
  t.readOnly = true;
  t.open();
  const FieldDescriptor& f = t.field(field);
  auto bytes = t.recordBytes(1);
  // Non-memo fields are returned as raw bytes, padding included, so a case can expect "    12.4"
  // rather than "12.4".
  return t.field(field).isMemo() ? t.memo(1, field) : std::string(reinterpret_cast<const char*>(bytes.data()) + f.offset, f.width);
}

// `loss` names the one counter, if any, that the single record must raise to 1.
struct ConversionCase {
  const char* what;
  FieldShape from;
  std::string value;
  FieldShape to;
  std::string stored;  // the new field's bytes (a memo's content)
  ValueLoss loss;
};

TEST(TableAlter, ConvertsEachKindOfValueAndCountsWhatItLoses) {
  const std::string ga = Cp949("가나다");  // 6 bytes in 949
  // Some of these values are worked out by hand. Narrowing 가나다 to 5 bytes keeps 가나 (4 bytes) and a
  // blank, since a fifth byte would split 다. In "ab가나" cut to 3, the byte that would halve 가
  // becomes a blank. 12345.67 needs 8 characters, which does not fit N(6,2), so the field is left
  // blank. 2023.02.29 is rejected because 2023 has no 29 February.
  const std::vector<ConversionCase> cases = {
      {"C widened", {"F", "C", 6, 0}, ga, {"F", "C", 10, 0}, ga + "    ", ValueLoss::None},
      {"C narrowed cuts between characters", {"F", "C", 6, 0}, ga, {"F", "C", 5, 0}, Cp949("가나") + " ", ValueLoss::Cut},
      {"C narrowed never halves a character", {"F", "C", 6, 0}, "ab" + Cp949("가나"), {"F", "C", 3, 0}, "ab ", ValueLoss::Cut},
      {"C trailing blanks are not a loss", {"F", "C", 6, 0}, "ab", {"F", "C", 2, 0}, "ab", ValueLoss::None},
      {"N fewer decimals rounds", {"F", "N", 8, 2}, "12.35", {"F", "N", 8, 1}, "    12.4", ValueLoss::Rounded},
      {"N fewer decimals, zero dropped", {"F", "N", 8, 2}, "12.30", {"F", "N", 8, 1}, "    12.3", ValueLoss::None},
      {"N negative rounds away from zero", {"F", "N", 8, 2}, "-0.05", {"F", "N", 6, 1}, "  -0.1", ValueLoss::Rounded},
      {"N too wide is not converted", {"F", "N", 8, 2}, "12345.67", {"F", "N", 6, 2}, "      ", ValueLoss::NotConverted},
      {"N more decimals", {"F", "N", 5, 0}, "42", {"F", "N", 8, 2}, "   42.00", ValueLoss::None},
      {"N to C", {"F", "N", 8, 2}, "-3.5", {"F", "C", 6, 0}, "-3.50 ", ValueLoss::None},
      {"C to N", {"F", "C", 8, 0}, " 17.25", {"F", "N", 7, 1}, "   17.3", ValueLoss::Rounded},
      {"C to N, not a number", {"F", "C", 8, 0}, "abc", {"F", "N", 7, 1}, "       ", ValueLoss::NotConverted},
      {"C to D, yyyymmdd", {"F", "C", 10, 0}, "20240131", {"F", "D", 8, 0}, "20240131", ValueLoss::None},
      {"C to D, ANSI form", {"F", "C", 10, 0}, "2024.02.29", {"F", "D", 8, 0}, "20240229", ValueLoss::None},
      {"C to D, not a date", {"F", "C", 10, 0}, "2023.02.29", {"F", "D", 8, 0}, "        ", ValueLoss::NotConverted},
      {"D to C", {"F", "D", 8, 0}, "19991231", {"F", "C", 8, 0}, "19991231", ValueLoss::None},
      {"C to L", {"F", "C", 5, 0}, "yes", {"F", "L", 1, 0}, "T", ValueLoss::None},
      {"C to L, not a logical", {"F", "C", 5, 0}, "maybe", {"F", "L", 1, 0}, " ", ValueLoss::NotConverted},
      {"L to C", {"F", "L", 1, 0}, "F", {"F", "C", 3, 0}, "F  ", ValueLoss::None},
      {"C to M", {"F", "C", 8, 0}, ga, {"F", "M", 10, 0}, ga, ValueLoss::None},
      {"M to C cuts", {"F", "M", 10, 0}, ga + ga, {"F", "C", 7, 0}, Cp949("가나다") + " ", ValueLoss::Cut},
      {"blank C to N stays blank", {"F", "C", 4, 0}, "", {"F", "N", 3, 0}, "   ", ValueLoss::None},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    MakeTable(path, {c.from}, {{c.value}});
    AlterOptions o;
    o.force = true;
    // force applies the losses instead of refusing, so every case is expected to apply.
    const AlterResult r = AlterTable(path, Fields({c.to}), o);
    EXPECT_TRUE(r.applied);
    EXPECT_EQ(StoredField(path, 0), c.stored);
    const FieldLoss none;
    // When `losses` is empty, a default FieldLoss gives zero for every counter.
    const FieldLoss& loss = r.losses.empty() ? none : r.losses.front();
    EXPECT_EQ(loss.cut, c.loss == ValueLoss::Cut ? 1u : 0u);
    EXPECT_EQ(loss.rounded, c.loss == ValueLoss::Rounded ? 1u : 0u);
    EXPECT_EQ(loss.notConverted, c.loss == ValueLoss::NotConverted ? 1u : 0u);
    EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();
  }
}

TEST(TableAlter, ALossRefusesWithoutForceAndADryRunChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  // Narrowing NAME from 8 to 4 cuts record 1 ("abcdefgh") and record 3 ("abcdef"), while record 2
  // ("ab") fits. That gives a count of 2 and firstCut {1, 3}.
  MakeTable(path, {{"NAME", "C", 8, 0}, {"NOTE", "M", 10, 0}},
            {{"abcdefgh", "one"}, {"ab", "two"}, {"abcdef", "three"}});
  const std::string dbf = testutil::ReadFile(path), fpt = testutil::ReadFile(dir.file("t.fpt"));
  const auto narrower = Fields({{"NAME", "C", 4, 0}, {"NOTE", "M", 10, 0}});
  // A dry run only reports; a real run without force refuses. Either way, both files stay byte for
  // byte the same and no backup or work file is left behind.
  for (bool dryRun : {true, false}) {
    AlterOptions o;
    o.dryRun = dryRun;
    const AlterResult r = AlterTable(path, narrower, o);
    EXPECT_FALSE(r.applied);
    EXPECT_EQ(r.refused, !dryRun);
    ASSERT_EQ(r.losses.size(), 1u);
    EXPECT_EQ(r.losses[0].cut, 2u);
    EXPECT_EQ(r.losses[0].firstCut, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(DescribeLoss(r.losses[0]), (std::vector<std::string>{"NAME: 2 cut (records 1, 3)"}));
    EXPECT_EQ(testutil::ReadFile(path), dbf);
    EXPECT_EQ(testutil::ReadFile(dir.file("t.fpt")), fpt);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()) == std::filesystem::directory_iterator(), false);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "nothing but the table and its memo file";
  }
}

TEST(TableAlter, KeepsBackupsWithoutOverwritingAnOlderSet) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  MakeTable(path, {{"NAME", "C", 8, 0}, {"NOTE", "M", 10, 0}}, {{"kim", "memo one"}});
  const std::string first = testutil::ReadFile(path), firstMemo = testutil::ReadFile(dir.file("t.fpt"));
  // The first alter keeps the .dbf as t.bak and the memo file as t.tbk.
  AlterResult r = AlterTable(path, Fields({{"NAME", "C", 12, 0}, {"NOTE", "M", 10, 0}}));
  EXPECT_EQ(r.backups, (std::vector<std::string>{dir.file("t.bak"), dir.file("t.tbk")}));
  const std::string second = testutil::ReadFile(path);
  // t.bak and t.tbk already exist, so this alter's backups are numbered t.1.bak and t.1.tbk, and
  // the first set is left as it was. This alter also drops NOTE.
  r = AlterTable(path, Fields({{"NAME", "C", 16, 0}}));
  EXPECT_EQ(r.backups, (std::vector<std::string>{dir.file("t.1.bak"), dir.file("t.1.tbk")}));
  EXPECT_EQ(testutil::ReadFile(dir.file("t.bak")), first);
  EXPECT_EQ(testutil::ReadFile(dir.file("t.tbk")), firstMemo);
  EXPECT_EQ(testutil::ReadFile(dir.file("t.1.bak")), second);
  // The memo field went, and its file with it (kept as the backup).
  EXPECT_FALSE(FileExists(dir.file("t.fpt")));
  // NAME is now 16 wide: "kim" followed by 13 blanks.
  EXPECT_EQ(Contents(path), "NAMEC,\n kim             |\n");
}

TEST(TableAlter, RenamesAddsAndDropsFieldsAndKeepsDeletedFlagsMemosAndIndex) {
  TempDir dir;
  for (const char* ext : {".dbf", ".fpt", ".cdx"})
    testutil::CopyFile(testutil::Fixture(std::string("cust_cdx") + ext), dir.file(std::string("cust_cdx") + ext));
  const std::string path = dir.file("cust_cdx.dbf");
  // An untouched copy, without the .cdx, is opened read-only to compare each record after the
  // alter.
  TempDir old;
  for (const char* ext : {".dbf", ".fpt"})
    testutil::CopyFile(testutil::Fixture(std::string("cust_cdx") + ext), old.file(std::string("cust_cdx") + ext));
  Table before;
  SetTableFile(before, old.file("cust_cdx.dbf"));
  before.readOnly = true;
  before.open();
  std::vector<NewField> fields;
  // Fields are copied from the old layout, with NAME widened to 40 and CITY given the name TOWN;
  // EXTRA is added at the end.
  for (int i = 1; i <= before.fieldCount(); ++i) {
    const FieldDescriptor& f = before.field(i - 1);
    NewField n{f.name, std::string(1, f.type), f.width, f.decimals};
    if (f.name == "NAME") n.width = 40;
    if (f.name == "CITY") n.name = "TOWN";
    fields.push_back(n);
  }
  fields.push_back({"EXTRA", "N", 5, 0});
  // A tag whose field goes is dropped, and said so.
  fields.erase(std::find_if(fields.begin(), fields.end(), [](const NewField& f) { return f.name == "JOINED"; }));
  AlterOptions o;
  // The rename is given in lower case, yet it is matched to CITY; the TOWN values compared below
  // show this.
  o.renames = {{"city", "TOWN"}};
  const AlterResult r = AlterTable(path, fields, o);
  ASSERT_TRUE(r.applied);
  EXPECT_FALSE(r.lossy());
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_NE(r.notes[0].find("JOINDESC"), std::string::npos) << r.notes[0];
  IntegrityReport check = CheckTable(path);
  EXPECT_TRUE(check.sound()) << check.summary();

  Table after;
  SetTableFile(after, path);
  after.readOnly = true;
  after.open();
  ASSERT_EQ(after.recordCount(), before.recordCount());
  EXPECT_EQ(after.fieldWidth("NAME"), 40);
  const int town = after.fieldIndex("TOWN"), city = before.fieldIndex("CITY");
  ASSERT_GE(town, 0);
  for (uint32_t rec = 1; rec <= before.recordCount(); ++rec) {
    ASSERT_EQ(after.isDeleted(rec), before.isDeleted(rec)) << rec;
    EXPECT_EQ(after.asString(rec, town), before.asString(rec, city)) << rec;
    for (int f = 0; f < before.fieldCount(); ++f)
      if (before.field(f).isMemo()) {
        // Memo fields are looked up by name in the new table, because adding EXTRA and dropping
        // JOINED can move field positions.
        ASSERT_EQ(after.memo(rec, after.fieldIndex(before.field(f).name)), before.memo(rec, f)) << rec;
      }
  }
  auto bag = index::OpenCdx(dir.file("cust_cdx.cdx"), true);
  std::vector<std::string> names;
  for (const auto& tag : bag->tags()) names.push_back(tag.name);
  // The three remaining tags keep their order. NAME's key follows the widened field to 40, and
  // CITYNAME's expression follows the rename; its length is 52, which is TOWN's 12 plus NAME's 40.
  EXPECT_EQ(names, (std::vector<std::string>{"CUSTNO", "NAME", "CITYNAME"}));
  EXPECT_EQ(bag->tags()[1].keyLength, 40);
  EXPECT_EQ(bag->tags()[2].keyExpression, "TOWN + NAME");
  EXPECT_EQ(bag->tags()[2].keyLength, 52);
}

TEST(TableAlter, RefusesWhatCannotBeCarriedAndBadStructures) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  MakeTable(path, {{"NAME", "C", 8, 0}, {"PIC", "B", 10, 0}}, {{"a", "\x01\x02"}});
  const std::string dbf = testutil::ReadFile(path);
  // The bad structures are a binary field changed to numeric, a character field 300 wide, and a
  // rename of a field the table lacks. Each must throw and leave the .dbf untouched.
  const std::vector<std::pair<std::vector<NewField>, AlterOptions>> bad = {
      {Fields({{"NAME", "C", 8, 0}, {"PIC", "N", 5, 0}}), {}},
      {Fields({{"NAME", "C", 300, 0}}), {}},
      {Fields({{"NAME", "C", 8, 0}}), AlterOptions{{{"NOPE", "X"}}}},
  };
  for (const auto& [fields, options] : bad) {
    EXPECT_THROW(AlterTable(path, fields, options), Error);
    EXPECT_EQ(testutil::ReadFile(path), dbf);
  }
}

// A stop at every write of alter leaves the old table or the new one; the
// next writable open finishes a switch that had committed.
TEST(TableAlter, AStopAtEveryWriteLeavesTheOldTableOrTheNew) {
#ifdef _WIN32
  GTEST_SKIP() << kWineRenameSkip;
#endif
  TempDir work;
  const std::string base = work.file("base");
  std::filesystem::create_directories(base);
  MakeTable(base + "/M.dbf", {{"NAME", "C", 6, 0}, {"QTY", "N", 6, 2}, {"NOTE", "M", 10, 0}},
            {{Cp949("김철수"), "1.5", "first memo"}, {"lee", "22.25", "second"}, {"park", "", ""}});
  {
    Table t;
    SetTableFile(t, base + "/M.dbf");
    t.exclusive = true;
    t.open();
    // Record 2 is marked deleted so that the flag has to survive each stopped alter.
    t.go(2);
    t.deleteRecord();
  }
  // Widened with a field added; and with the memo field dropped, so that
  // the memo file goes with the switch.
  const std::vector<std::vector<NewField>> structures = {
      Fields({{"NAME", "C", 10, 0}, {"QTY", "N", 8, 1}, {"NOTE", "M", 10, 0}, {"NEW", "L", 1, 0}}),
      Fields({{"NAME", "C", 10, 0}, {"QTY", "N", 8, 1}})};
  const std::string before = Contents(base + "/M.dbf");
  for (size_t s = 0; s < structures.size(); ++s) {
    const auto& fields = structures[s];
    AlterOptions o;
    o.force = true;
    const std::string afterDir = work.file("after" + std::to_string(s));
    testutil::CopyDir(base, afterDir);
    // StopAfter(-1, false) never stops and only counts writes. Its count is the number of writes
    // in a full alter, which sets how many stop points the loop below tries.
    testutil::StopAfter counter(-1, false);
    o.fileFaults = &counter;
    AlterTable(afterDir + "/M.dbf", fields, o);
    const std::string after = Contents(afterDir + "/M.dbf");
    // The memo file stays for the first structure and goes for the second, where NOTE is dropped.
    const bool memoAfter = FileExists(afterDir + "/M.fpt");
    ASSERT_NE(after, before);
    ASSERT_GE(counter.count(), 3);
    for (bool torn : {false, true}) {
      for (int n = 0; n < counter.count(); ++n) {
        const std::string label = (torn ? "torn at write " : "stopped before write ") + std::to_string(n + 1);
        const std::string dir = work.file("stop" + std::to_string(s) + "-" + std::to_string(n) + (torn ? "t" : ""));
        testutil::CopyDir(base, dir);
        // For each n, a fresh copy of the base is stopped before write n+1, or, when torn, partway
        // through it.
        testutil::StopAfter stop(n, torn);
        o.fileFaults = &stop;
        EXPECT_THROW(AlterTable(dir + "/M.dbf", fields, o), Error) << label;
        {
          Table settle;  // a writable open finishes a committed switch
          SetTableFile(settle, dir + "/M.dbf");
          settle.open();
        }
        const std::string now = Contents(dir + "/M.dbf");
        // Every stop must leave either the whole old contents or the whole new contents, never a
        // mix.
        EXPECT_TRUE(now == before || now == after) << label << "\n" << now;
        // When the switch did complete, the memo file's presence must match the full run's.
        if (now == after) {
          EXPECT_EQ(FileExists(dir + "/M.fpt"), memoAfter) << label;
        }
        EXPECT_TRUE(CheckTable(dir + "/M.dbf").sound()) << label << "\n" << CheckTable(dir + "/M.dbf").summary();
      }
    }
  }
}

// Converting to 65001 and back to 949 must give the same .dbf bytes as before. The .cpg names the
// code page each time, reading "UTF-8" and then "949".
TEST(TableConvert, RoundTripThroughUtf8GivesTheSameBytes) {
  TempDir dir;
  const std::string path = dir.file("k.dbf");
  MakeTable(path, {{"NAME", "C", 12, 0}, {"QTY", "N", 5, 0}, {"NOTE", "M", 10, 0}},
            {{Cp949("홍길동"), "7", Cp949("메모 내용입니다")}, {"plain", "", ""}, {Cp949("똠방각하"), "12", "x"}});
  const std::string dbf = testutil::ReadFile(path);
  const std::string contents = Contents(path);

  ConvertResult r = ConvertTable(path, 65001);
  ASSERT_TRUE(r.rewrite.applied);
  EXPECT_EQ(r.fromCodePage, 949);
  EXPECT_EQ(testutil::ReadFile(dir.file("k.cpg")), "UTF-8");
  {
    Table t;
    SetTableFile(t, path);
    t.readOnly = true;
    t.open();
    EXPECT_EQ(t.codePage(), 65001);
    // The field keeps its width of 12. 홍길동 is 6 bytes in 949 plus 6 blanks, and 9 bytes in UTF-8
    // plus 3 blanks.
    EXPECT_EQ(t.asString(1, 0), "홍길동   ");
    EXPECT_EQ(t.memo(1, 2), "메모 내용입니다");
  }
  EXPECT_TRUE(CheckTable(path).sound());

  r = ConvertTable(path, 949);
  ASSERT_TRUE(r.rewrite.applied);
  // The .cpg as it stood before the second conversion is kept as k.1.pbk.
  EXPECT_EQ(testutil::ReadFile(dir.file("k.1.pbk")), "UTF-8");
  EXPECT_EQ(testutil::ReadFile(path), dbf);
  EXPECT_EQ(Contents(path), contents);
  EXPECT_EQ(testutil::ReadFile(dir.file("k.cpg")), "949");
}

TEST(TableConvert, ReportsCharactersTheTargetLacksAndRefusesWithoutForce) {
  TempDir dir;
  const std::string path = dir.file("k.dbf");
  // Code page 1251 has no Hangul, so records 2 and 3 hold unconvertible text. The first one
  // reported is 가 in record 2, given in UTF-8.
  MakeTable(path, {{"NAME", "C", 12, 0}}, {{"abc"}, {Cp949("가abc")}, {Cp949("나")}});
  const std::string dbf = testutil::ReadFile(path);
  ConvertResult r = ConvertTable(path, 1251);
  EXPECT_TRUE(r.rewrite.refused);
  EXPECT_EQ(testutil::ReadFile(path), dbf);
  ASSERT_EQ(r.unconvertibleCount, 2u);
  EXPECT_EQ(r.unconvertible[0].recno, 2u);
  EXPECT_EQ(r.unconvertible[0].field, "NAME");
  EXPECT_EQ(r.unconvertible[0].character, "가");
  ConvertOptions o;
  o.force = true;
  r = ConvertTable(path, 1251, o);
  ASSERT_TRUE(r.rewrite.applied);
  EXPECT_EQ(StoredField(path, 0), "abc         ");
  // With force, each unconvertible character becomes a single '?'. "가abc" becomes "?abc" padded to
  // 12 bytes, and 나 becomes "?".
  EXPECT_EQ(Contents(path), "NAMEC,\n abc         |\n ?abc        |\n ?           |\n");
}

// A stop at every write of convert leaves the table in the old code page or
// the new one.
TEST(TableConvert, AStopAtEveryWriteLeavesTheOldTableOrTheNew) {
#ifdef _WIN32
  GTEST_SKIP() << kWineRenameSkip;
#endif
  TempDir work;
  const std::string base = work.file("base");
  std::filesystem::create_directories(base);
  MakeTable(base + "/M.dbf", {{"NAME", "C", 12, 0}, {"NOTE", "M", 10, 0}},
            {{Cp949("김철수"), Cp949("첫 메모")}, {"lee", "second"}});
  // The snapshot is the code page plus the first name and memo decoded to UTF-8. Old and new can
  // then be told apart even though the text reads the same.
  auto snapshot = [](const std::string& path) {
    Table t;
    SetTableFile(t, path);
    t.readOnly = true;
    t.open();
    return std::to_string(t.codePage()) + ":" + ravolin::ToUtf8(t.asString(1, 0), t.codePage()) +
           ravolin::ToUtf8(t.memo(1, 1), t.codePage());
  };
  const std::string before = snapshot(base + "/M.dbf");
  testutil::StopAfter counter(-1, false);
  ConvertOptions o;
  o.fileFaults = &counter;
  const std::string afterDir = work.file("after");
  testutil::CopyDir(base, afterDir);
  ConvertTable(afterDir + "/M.dbf", 65001, o);
  const std::string after = snapshot(afterDir + "/M.dbf");
  ASSERT_NE(before, after);
  // Only clean stops are tried here; torn writes are not.
  for (int n = 0; n < counter.count(); ++n) {
    const std::string dir = work.file("stop" + std::to_string(n));
    testutil::CopyDir(base, dir);
    testutil::StopAfter stop(n, false);
    o.fileFaults = &stop;
    EXPECT_THROW(ConvertTable(dir + "/M.dbf", 65001, o), Error) << n;
    {
      Table settle;
      SetTableFile(settle, dir + "/M.dbf");
      settle.open();
    }
    const std::string now = snapshot(dir + "/M.dbf");
    EXPECT_TRUE(now == before || now == after) << "stopped before write " << n + 1 << ": " << now;
  }
}

}  // namespace

namespace {

// True when an .ntx beside the table belongs to it (its sampled keys are
// the records' keys) and is kept, so that the check walks it.
bool KeepsNtx(const std::string& path) {
  Table t;
  SetTableFile(t, path);
  // The table is opened writable, and FindSingleIndexes with an empty list looks only at .ntx
  // files beside it.
  t.open();
  const auto singles = index::FindSingleIndexes(t, {});
  return singles.size() == 1 && singles[0].whyNotKept.empty();
}

// A Clipper-style table with its .ntx beside it: the .ntx is built again
// over the new fields (its key as long as the widened field, its
// expression following a rename) and kept as INDEX.xbk; an .ntx whose key
// no longer evaluates refuses the change, or with force goes (backed up).
TEST(TableAlter, RebuildsAKeptNtxOverTheNewFields) {
  TempDir dir;
  for (const char* name : {"cust_ntx.dbf", "cust_ntx.dbt", "cust_name.ntx"})
    testutil::CopyFile(testutil::Fixture(name), dir.file(name));
  const std::string path = dir.file("cust_ntx.dbf"), ntx = dir.file("cust_name.ntx");
  const std::string oldNtx = testutil::ReadFile(ntx);
  // The table's fields with `from` made `to` C(width), or dropped when `to` is "".
  auto fieldsWith = [&](const std::string& from, const std::string& to, int width) {
    std::vector<NewField> fields;
    Table t;
    SetTableFile(t, path);
    t.open();
    for (const FieldDescriptor& f : t.layout().fields) {
      if (f.name != from) fields.push_back({f.name, std::string(1, f.type), f.width, f.decimals});
      else if (!to.empty()) fields.push_back({to, "C", width, 0});
    }
    return fields;
  };
  auto ntxDefinition = [&] { return index::ReadNtxDefinition(ntx); };
  // The fixture's NAME key is 30 long before any alter.
  ASSERT_EQ(ntxDefinition().keyLength, 30);

  AlterResult r = AlterTable(path, fieldsWith("NAME", "NAME", 40));
  ASSERT_TRUE(r.applied);
  // The rebuilt .ntx takes the widened field's length of 40, and its old bytes are kept unchanged
  // in cust_name.xbk.
  EXPECT_EQ(ntxDefinition().keyLength, 40);
  EXPECT_EQ(testutil::ReadFile(dir.file("cust_name.xbk")), oldNtx);
  EXPECT_TRUE(KeepsNtx(path));
  EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();

  AlterOptions renaming;
  renaming.renames = {{"NAME", "FULLNAME"}};
  // The rename rewrites the key expression to FULLNAME, and narrowing the field to 35 sets the key
  // length.
  r = AlterTable(path, fieldsWith("NAME", "FULLNAME", 35), renaming);
  ASSERT_TRUE(r.applied);
  EXPECT_EQ(ntxDefinition().keyExpression, "FULLNAME");
  EXPECT_EQ(ntxDefinition().keyLength, 35);
  EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();

  // The field the key names goes: refused, nothing changed, unless forced.
  const std::string table = testutil::ReadFile(path), index = testutil::ReadFile(ntx);
  try {
    // Dropping the field the key names must throw an error that names the .ntx and its key, and
    // must leave both files untouched.
    AlterTable(path, fieldsWith("FULLNAME", "", 0));
    FAIL() << "the alter went on";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cust_name.ntx (FULLNAME) no longer evaluates"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testutil::ReadFile(path), table);
  EXPECT_EQ(testutil::ReadFile(ntx), index);
  AlterOptions forced;
  forced.force = true;
  // With force the alter applies: the .ntx is removed, its last bytes are kept as cust_name.2.xbk,
  // and a note says so.
  r = AlterTable(path, fieldsWith("FULLNAME", "", 0), forced);
  ASSERT_TRUE(r.applied);
  EXPECT_FALSE(FileExists(ntx));
  EXPECT_EQ(testutil::ReadFile(dir.file("cust_name.2.xbk")), index);
  EXPECT_TRUE(std::any_of(r.notes.begin(), r.notes.end(),
                          [](const std::string& n) { return n.find("it is removed (kept as a backup)") != std::string::npos; }));
  EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();
}

// An .ntx named from another folder is rebuilt beside itself and put in
// place right after the switch, so it is not part of the all-or-nothing
// switch: a stop in between leaves the new table with the old .ntx, which
// the check reports and reindex mends (with the new key length).
TEST(TableAlter, AnNtxOfAnotherFolderFollowsTheSwitchAndReindexMendsAStopBefore) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("t"));
  std::filesystem::create_directories(dir.file("i"));
  for (const char* name : {"cust_ntx.dbf", "cust_ntx.dbt"}) testutil::CopyFile(testutil::Fixture(name), dir.file(std::string("t/") + name));
  testutil::CopyFile(testutil::Fixture("cust_name.ntx"), dir.file("i/cust_name.ntx"));
  // The table is in t/ and its .ntx in i/, so the .ntx is named through indexFiles.
  const std::string path = dir.file("t/cust_ntx.dbf"), ntx = dir.file("i/cust_name.ntx");
  const std::string oldNtx = testutil::ReadFile(ntx);
  std::vector<NewField> fields;
  {
    Table t;
    SetTableFile(t, path);
    t.open();
    for (const FieldDescriptor& f : t.layout().fields)
      fields.push_back({f.name, std::string(1, f.type), f.name == "NAME" ? 40 : f.width, f.decimals});
  }
  AlterOptions options;
  options.indexFiles = {ntx};
  ASSERT_TRUE(AlterTable(path, fields, options).applied);
  EXPECT_EQ(index::ReadNtxDefinition(ntx).keyLength, 40);
  // The backup is written beside the .ntx in i/, not beside the table.
  EXPECT_EQ(testutil::ReadFile(dir.file("i/cust_name.xbk")), oldNtx);
  IntegrityOptions named;
  named.indexFiles = {ntx};
  EXPECT_TRUE(CheckTable(path, named).sound()) << CheckTable(path, named).summary();

  // The state a stop right after the switch leaves: the old .ntx.
  testutil::WriteFile(ntx, oldNtx);
  // The old .ntx with its 30-long key no longer matches the widened table, so the check fails.
  EXPECT_FALSE(CheckTable(path, named).sound());
  {
    Table t;
    SetTableFile(t, path);
    t.exclusive = true;
    t.indexFiles = {ntx};
    // staleIndexOk lets the table open with the mismatched .ntx so that RebuildStructuralIndex can
    // rebuild it from the current NAME width of 40.
    t.staleIndexOk = true;
    t.open();
    index::RebuildStructuralIndex(t);
  }
  EXPECT_EQ(index::ReadNtxDefinition(ntx).keyLength, 40);
  EXPECT_TRUE(CheckTable(path, named).sound()) << CheckTable(path, named).summary();
}

TEST(TableConvert, RebuildsAKeptNtxInTheNewCodePage) {
  TempDir dir;
  for (const char* name : {"cust_ntx.dbf", "cust_ntx.dbt", "cust_name.ntx"})
    testutil::CopyFile(testutil::Fixture(name), dir.file(name));
  const std::string path = dir.file("cust_ntx.dbf");
  ConvertOptions options;
  options.force = true;
  ASSERT_TRUE(ConvertTable(path, ravolin::kUtf8CodePage, options).rewrite.applied);
  // The .ntx is rebuilt in the new code page; its previous bytes are kept as cust_name.xbk, and it
  // is still found and kept beside the table.
  EXPECT_TRUE(FileExists(dir.file("cust_name.xbk")));
  EXPECT_TRUE(KeepsNtx(path));
  EXPECT_TRUE(CheckTable(path).sound()) << CheckTable(path).summary();
}

// A stop at any write of an alter leaves the table and its .ntx both old or
// both new; a stop after the commit marker is reported as a stopped
// structure change until a writable open finishes it.
TEST(TableAlter, AStopAtEveryWriteKeepsTheNtxWithItsTable) {
#ifdef _WIN32
  GTEST_SKIP() << kWineRenameSkip;
#endif
  TempDir work;
  const std::string base = work.file("base");
  std::filesystem::create_directories(base);
  MakeTable(base + "/N.dbf", {{"NAME", "C", 6, 0}, {"QTY", "N", 6, 2}},
            {{Cp949("김철수"), "1.5"}, {"lee", "22.25"}, {"park", ""}, {"ahn", "3"}}, TableType::SXNTX);
  {
    Table t;
    SetTableFile(t, base + "/N.dbf");
    t.open();
    index::TagDefinition tag;
    tag.name = "N_NAME";
    tag.keyExpression = "NAME";
    tag.keyLength = 6;
    tag.textKeys = true;
    // This builds N_NAME.ntx over NAME with text keys 6 long, matching the field's width, from the
    // table's own records.
    index::WriteNtx(base + "/N_NAME.ntx", "", tag, index::BuildTagEntries(t, {tag}).front());
  }
  const std::vector<NewField> fields = Fields({{"NAME", "C", 10, 0}, {"QTY", "N", 6, 2}});
  const std::string before = Contents(base + "/N.dbf"), ntxBefore = testutil::ReadFile(base + "/N_NAME.ntx");
  const std::string afterDir = work.file("after");
  testutil::CopyDir(base, afterDir);
  testutil::StopAfter counter(-1, false);
  AlterOptions o;
  o.fileFaults = &counter;
  ASSERT_TRUE(AlterTable(afterDir + "/N.dbf", fields, o).applied);
  const std::string after = Contents(afterDir + "/N.dbf"), ntxAfter = testutil::ReadFile(afterDir + "/N_NAME.ntx");
  // After the full alter the rebuilt .ntx's key follows NAME from 6 to 10.
  ASSERT_EQ(index::ReadNtxDefinition(afterDir + "/N_NAME.ntx").keyLength, 10);
  ASSERT_TRUE(CheckTable(afterDir + "/N.dbf").sound()) << CheckTable(afterDir + "/N.dbf").summary();
  ASSERT_GE(counter.count(), 3);
  // At least one stop must land after the commit marker, so that the Pending path is exercised.
  bool sawMarker = false;
  for (bool torn : {false, true}) {
    for (int n = 0; n < counter.count(); ++n) {
      const std::string label = (torn ? "torn at write " : "stopped before write ") + std::to_string(n + 1);
      const std::string dir = work.file("stop" + std::to_string(n) + (torn ? "t" : ""));
      testutil::CopyDir(base, dir);
      testutil::StopAfter stop(n, torn);
      o.fileFaults = &stop;
      EXPECT_THROW(AlterTable(dir + "/N.dbf", fields, o), Error) << label;
      // While the switch is pending, the check must report an interrupted alter; the writable open
      // below then finishes it.
      if (ReadPackCommitState(dir + "/N.dbf") == PackCommitState::Pending) {
        sawMarker = true;
        const std::string summary = CheckTable(dir + "/N.dbf").summary();
        EXPECT_NE(summary.find("an interrupted structure change (alter) awaits completion"), std::string::npos)
            << label << "\n" << summary;
      }
      {
        Table settle;  // a writable open finishes a committed switch
        SetTableFile(settle, dir + "/N.dbf");
        settle.open();
      }
      const std::string now = Contents(dir + "/N.dbf");
      EXPECT_TRUE(now == before || now == after) << label << "\n" << now;
      // The .ntx must match the table's state byte for byte: the old table with the old .ntx, or
      // the new table with the new one.
      EXPECT_EQ(testutil::ReadFile(dir + "/N_NAME.ntx"), now == before ? ntxBefore : ntxAfter) << label;
      EXPECT_TRUE(CheckTable(dir + "/N.dbf").sound()) << label << "\n" << CheckTable(dir + "/N.dbf").summary();
    }
  }
  EXPECT_TRUE(sawMarker);
}

}  // namespace
