// Creating tables, appending, editing, deleting and zapping; memo blocks
// are reused only by their own record and never clobber another record's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/index/index_maintainer.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::Cp949;
using testutil::TempDir;

namespace {

// One createField call: name, type, width and decimals, plus a fragment the thrown message must
// contain, or an empty string when the call must succeed.
struct CreateCase {
  std::string name;
  const char* type;
  int width;
  int decimals;
  const char* error;  // "" when the field is accepted
};

TEST(TableCreatorFields, MessagesAndLimits) {
  const CreateCase cases[] = {
      {"NAME", "C", 20, 0, ""},
      {"name2", "c", 254, 0, ""},                                  // lower case is upper-cased
      {"", "C", 10, 0, "Invalid field name. Field names must begin with a letter"},
      {"1ABC", "C", 10, 0, "Invalid field name. Field names must begin with a letter"},
      {"_X", "C", 10, 0, "Invalid field name. Field names must begin with a letter"},
      {"NAME", "", 10, 0, "Invalid field type"},
      {"NAME", "CC", 10, 0, "Invalid field type"},
      {"NAME", "Z", 10, 0, "Invalid field type"},
      {"NAME", "C", 0, 0, "Invalid field length."},
      {"NAME", "C", 32768, 0, "Invalid field length."},
      {"NAME", "C", 255, 0, "at most 254"},
      {"PRICE", "N", 20, 2, ""},
      {"PRICE", "N", 21, 0, "at most 20"},
      {"RATE", "N", 5, 4, ""},                                     // decimals below the width
      {"PRICE", "N", 5, 5, "do not fit"},
      {"ABCDEFGHIJ", "D", 8, 0, ""},                                // 10 characters: stored whole
      {"DAY", "D", 10, 0, "8 bytes wide"},                          // fixed widths are not changed quietly
      {"NOTE", "M", 4, 0, "10 bytes wide"},
      {"ABCDEFGHIJK", "C", 5, 0, "longer than 10"},
      {std::string(63, 'A'), "C", 5, 0, "longer than 10"},
      {std::string(64, 'A'), "C", 5, 0, "longer than 63"},
      {"MY-NAME", "C", 5, 0, "only letters, digits and _"},
  };
  // A fresh creator per case keeps fields accepted earlier from turning a later case into a
  // duplicate-name error. createExec is never called, so nothing is written at the path.
  for (const auto& c : cases) {
    TableCreator creator;
    creator.createNew("/tmp/never-written.dbf", TableType::SXFOX, 1);
    // A case passes either by returning with an empty error or by throwing an InvalidArgument
    // Error whose message holds the fragment. A case that throws while success is expected fails
    // on the last check.
    try {
      creator.createField(c.name, c.type, c.width, c.decimals);
      EXPECT_STREQ(c.error, "") << c.name << "," << c.type << "," << c.width;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << c.name << "," << c.type << "," << c.width << ": " << e.what();
      EXPECT_STRNE(c.error, "") << e.what();
    }
  }
  // The names clash after upper-casing, so "a" is refused even with a different type and width.
  TableCreator twice;
  twice.createNew("/tmp/never-written.dbf", TableType::SXFOX, 2);
  twice.createField("A", "C", 1, 0);
  EXPECT_THROW(twice.createField("a", "N", 3, 0), Error);
}

// A fraction fills a field with no room for its leading zero as ".1234".
TEST(TableWrite, FractionWithoutRoomForTheLeadingZero) {
  // RATE has width 5 with 4 decimals, so "0.1234" is one byte too wide and only ".1234" fits.
  // cancel at the end drops the second, unposted append.
  testutil::TempDir dir;
  TableCreator creator;
  creator.createNew(dir.file("rate.dbf"), TableType::SXFOX, 1);
  creator.createField("RATE", "N", 5, 4);
  creator.createExec();
  Table t;
  t.databaseName = dir.path();
  t.tableName = "rate.dbf";
  t.open();
  t.append();
  t.setNumber(0, 0.1234);
  t.post();
  EXPECT_EQ(t.asString(t.recNo(), 0), ".1234");
  EXPECT_DOUBLE_EQ(t.asNumber(t.recNo(), 0), 0.1234);
  t.append();
  EXPECT_THROW(t.setNumber(0, -0.5), Error);  // "-.5000" needs six bytes
  t.cancel();
}

// Per format: the table type to create, the version byte the created file must report, and its
// memo file's extension.
struct KindCase {
  TableType type;
  uint8_t version;
  const char* memoExt;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.memoExt; }

class WriteEachKind : public ::testing::TestWithParam<KindCase> {
 protected:
  // Six fields: character, numeric with two decimals, date, logical, and two fields filled through
  // setMemo, NOTE and PIC.
  std::string Create(const TempDir& dir) {
    TableCreator c;
    const std::string path = dir.file("T.dbf");
    c.createNew(path, GetParam().type, 7);
    c.createField("NAME", "C", 20, 0);
    c.createField("QTY", "N", 6, 2);
    c.createField("BORN", "D", 8, 0);
    c.createField("OK", "L", 1, 0);
    c.createField("NOTE", "M", 10, 0);
    c.createField("PIC", "B", 10, 0);
    c.createExec();
    return path;
  }
};

TEST_P(WriteEachKind, CreateAppendEditReopen) {
  TempDir dir;
  const std::string path = Create(dir);
  const std::string memoPath = dir.file(std::string("T") + GetParam().memoExt);
  ASSERT_TRUE(std::filesystem::exists(memoPath));
  {
    Table t;
    testutil::OpenTable(t, path, GetParam().type);
    EXPECT_EQ(t.version(), GetParam().version);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_TRUE(t.eof() && t.bof());
    EXPECT_EQ(t.fieldWidth("NOTE"), 10);
    for (int i = 0; i < 3; ++i) {
      t.append();
      // The three records get CP949 names, quantities 12.5, 25 and -37.5, a blank date on record
      // 2, logical t then N, and memos that grow by 700 x's per record.
      t.setField(0, Cp949(i == 0 ? "홍길동" : i == 1 ? "똠방각하" : "Kim"));
      t.setNumber(1, 12.5 * (i + 1) * (i == 2 ? -1 : 1));
      t.setField(2, i == 1 ? "" : "20000229");
      t.setField(3, i == 0 ? "t" : "N");
      t.setMemo(4, Cp949("메모 ") + std::to_string(i) + std::string(i * 700, 'x'));
      // The explicit length keeps the NUL and 0x1A bytes in the binary value. The NTX kind writes
      // nothing to PIC.
      if (GetParam().type != TableType::SXNTX) t.setMemo(5, std::string("\xFF\xD8\x1A\x00pic", 7) + std::to_string(i));
      t.post();
      EXPECT_EQ(t.recNo(), static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(t.count(), 3u);
  }
  Table t;
  testutil::OpenTable(t, path, GetParam().type);
  ASSERT_EQ(t.recordCount(), 3u);
  // The three CP949 Hangul characters take six bytes, so the width-20 field reads back with 14
  // padding spaces.
  EXPECT_EQ(t.asString(1, 0), Cp949("홍길동") + std::string(14, ' '));
  EXPECT_EQ(t.asString(1, 1), "12.50");
  // -37.5 with two decimals is "-37.50", exactly the field's width of 6.
  EXPECT_EQ(t.asString(3, 1), "-37.50");
  EXPECT_EQ(t.asString(1, 2), "2000.02.29");
  EXPECT_EQ(t.asString(2, 2), "");
  EXPECT_EQ(t.asString(1, 3), "T");
  EXPECT_EQ(t.asString(2, 3), "F");
  EXPECT_EQ(t.memo(3, 4), Cp949("메모 2") + std::string(1400, 'x'));
  if (GetParam().type != TableType::SXNTX) {
    EXPECT_EQ(t.memo(2, 5), std::string("\xFF\xD8\x1A\x00pic1", 8));
  }

  // Edit record 2: a field and a shorter memo; record 1 and 3 keep theirs.
  t.go(2);
  t.edit();
  t.setField(0, "Lee");
  t.setMemo(4, "short");
  EXPECT_EQ(t.asString(0), "Lee" + std::string(17, ' '));  // the buffer shows the change
  EXPECT_EQ(t.memo(4), "short");
  t.post();
  EXPECT_EQ(t.memo(2, 4), "short");
  // Record 1's memo had no x's (i = 0) and record 3's had 1400. Both must survive the shorter
  // rewrite of record 2.
  EXPECT_EQ(t.memo(1, 4), Cp949("메모 0"));
  EXPECT_EQ(t.memo(3, 4), Cp949("메모 2") + std::string(1400, 'x'));
  // Cancel drops a change.
  t.edit();
  t.setField(0, "Nobody");
  t.cancel();
  EXPECT_EQ(t.asString(2, 0), "Lee" + std::string(17, ' '));

  // Delete hides the record and moves to the next row.
  t.go(2);
  t.deleteRecord();
  EXPECT_EQ(t.count(), 2u);
  EXPECT_EQ(t.recNo(), 3u);
  EXPECT_TRUE(t.isDeleted(2));
  // Once deleted records are shown again and refresh rebuilds the view, go(2) can reach the
  // deleted record to recall it.
  t.hideDeleted = false;
  t.refresh();
  t.go(2);
  t.recallRecord();
  EXPECT_FALSE(t.isDeleted(2));

  // Zap needs an exclusive open.
  EXPECT_THROW(t.zap(), Error);
}

TEST_P(WriteEachKind, MemoRewritesNeverClobberOtherRecords) {
  TempDir dir;
  const std::string path = Create(dir);
  Table t;
  testutil::OpenTable(t, path, GetParam().type);
  // Each memo is one letter repeated n times, starting from 'a' + i. The four first memos use a to
  // d, and step s uses letters f to m, so no step's content matches a memo that is kept.
  auto memoOf = [](int i, size_t n) { return std::string(n, static_cast<char>('a' + i)); };
  for (int i = 0; i < 4; ++i) {
    t.append();
    t.setMemo(4, memoOf(i, 100));
    t.post();
  }
  const std::string memoPath = t.memoPath();
  // Record 2 grows many times, shrinks, grows; record 3 is emptied and
  // refilled; every other memo must stay intact after each step.
  const size_t sizes[] = {40, 1000, 3000, 10, 5000, 100, 0, 700};
  std::string expect[4] = {memoOf(0, 100), memoOf(1, 100), memoOf(2, 100), memoOf(3, 100)};
  for (size_t step = 0; step < std::size(sizes); ++step) {
    // Even steps edit record 2 with 40, 3000, 5000 and 0 bytes; odd steps edit record 3 with 1000,
    // 10, 100 and 700. After each post all four memos are read back.
    const int target = step % 2 == 0 ? 2 : 3;
    t.go(static_cast<uint32_t>(target));
    t.edit();
    expect[target - 1] = memoOf(static_cast<int>(step) + 5, sizes[step]);
    t.setMemo(4, expect[target - 1]);
    t.post();
    for (uint32_t r = 1; r <= 4; ++r) ASSERT_EQ(t.memo(r, 4), expect[r - 1]) << "step " << step << " record " << r;
  }
  // Even a content that would fit in the old blocks goes to fresh ones at
  // the end: the bytes already in the file stay as they were.
  const std::string before = testutil::ReadFile(memoPath);
  t.go(1);
  t.edit();
  t.setMemo(4, memoOf(9, 90));
  t.post();
  const std::string after = testutil::ReadFile(memoPath);
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(after.substr(4, before.size() - 4), before.substr(4));  // all but the next-free pointer
  // Record 3 last got 700 bytes, so it must not read as empty.
  EXPECT_TRUE(t.memoIsEmpty(3, 4) == expect[2].empty());
  t.close();
  Table again;
  testutil::OpenTable(again, path, GetParam().type);
  for (uint32_t r = 2; r <= 4; ++r) EXPECT_EQ(again.memo(r, 4), expect[r - 1]);
  EXPECT_EQ(again.memo(1, 4), memoOf(9, 90));
}

TEST_P(WriteEachKind, ZapEmptiesTableMemoAndStructuralIndex) {
  TempDir dir;
  const std::string path = Create(dir);
  // NTX tables get no structural index here, so every index step is skipped for that kind.
  const bool indexed = GetParam().type != TableType::SXNTX;
  const std::string indexPath = dir.file(GetParam().type == TableType::SXFOX ? "T.cdx" : "T.nsx");
  const xbase::index::TagDefinition tag{"NAME", "NAME", "", false, false,
                                        xbase::index::KeyType::Character, 20};
  if (indexed) {
    if (GetParam().type == TableType::SXFOX)
      xbase::index::WriteCdx(indexPath, {tag}, {{}});
    else
      xbase::index::WriteNsx(indexPath, {tag}, {{}});
  }
  // Counts the entries of tag 0 by walking them, and checks that the bag still has its single tag.
  auto keysInIndex = [&] {
    auto bag = xbase::index::OpenBag(indexPath, true, false, RecordLayout{}, 949);
    EXPECT_EQ(bag->tags().size(), 1u);
    size_t n = 0;
    bag->forEachEntry(0, [&](std::string_view, uint32_t) { ++n; });
    return n;
  };
  {
    Table t;
    testutil::OpenTable(t, path, GetParam().type);
    for (int i = 0; i < 3; ++i) {
      t.append();
      t.setMemo(4, std::string(2000, 'z'));
      t.post();
    }
  }
  if (indexed) {
    EXPECT_EQ(keysInIndex(), 3u);
  }
  const std::string memoPath = dir.file(std::string("T") + GetParam().memoExt);
  const uint64_t emptyMemo = 512;
  Table t;
  testutil::OpenTable(t, path, GetParam().type, /*exclusive=*/true);
  int scrolls = 0;
  // zap must fire afterScroll exactly once.
  t.afterScroll = [&] { ++scrolls; };
  t.zap();
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(t.count(), 0u);
  EXPECT_TRUE(t.eof());
  // The structural index keeps its file and its tag, without keys.
  if (indexed) {
    EXPECT_EQ(keysInIndex(), 0u);
  }
  // After zap the memo file is back to this fixed size, whatever the 6000 bytes of memos written
  // before.
  EXPECT_EQ(std::filesystem::file_size(memoPath), emptyMemo);
  // The emptied table takes new records and memos.
  t.append();
  t.setField(0, "after");
  t.setMemo(4, "new memo");
  t.post();
  t.close();
  if (indexed) {
    EXPECT_EQ(keysInIndex(), 1u);
  }
  Table again;
  testutil::OpenTable(again, path, GetParam().type);
  EXPECT_EQ(again.recordCount(), 1u);
  EXPECT_EQ(again.memo(1, 4), "new memo");
}

// Test names come from the extension without its dot (fpt, smt and dbt), since gtest names allow
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, WriteEachKind,
                         ::testing::Values(KindCase{TableType::SXFOX, 0xF5, ".fpt"},
                                           KindCase{TableType::SXNSX, 0xE5, ".smt"},
                                           KindCase{TableType::SXNTX, 0x83, ".dbt"}),
                         [](const auto& info) { return std::string(info.param.memoExt + 1); });

TEST(SetFieldChecks, RefusesValuesThatDoNotFit) {
  TempDir dir;
  TableCreator c;
  c.createNew(dir.file("V.dbf"), TableType::SXFOX, 4);
  c.createField("NAME", "C", 4, 0);
  c.createField("QTY", "N", 5, 1);
  c.createField("DAY", "D", 8, 0);
  c.createField("OK", "L", 1, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, dir.file("V.dbf"), TableType::SXFOX);
  EXPECT_EQ(t.version(), 0x03);  // no memo field: plain table
  t.append();
  // NAME is width 4 and QTY width 5 with one decimal. "12345" would need "12345.0", seven bytes.
  // "20230229" is no date because 2023 is not a leap year, and "2024-01-01" has the wrong form. An
  // empty value is taken by both the numeric and the date field. "y" and "?" pass for the logical
  // field but "X" does not.
  struct Case {
    int field;
    const char* value;
    bool ok;
  } cases[] = {
      {0, "abcd", true},   {0, "abcde", false}, {1, "12.5", true},   {1, " -3 ", true},
      {1, "1e", false},    {1, "12345", false}, {1, "", true},       {2, "20240229", true},
      {2, "20230229", false}, {2, "2024-01-01", false}, {2, "", true}, {3, "y", true},
      {3, "?", true},      {3, "X", false},
  };
  for (const auto& k : cases) {
    if (k.ok)
      EXPECT_NO_THROW(t.setField(k.field, k.value)) << k.value;
    else
      EXPECT_THROW(t.setField(k.field, k.value), Error) << k.value;
  }
  t.setField(1, "3.25");
  t.post();
  EXPECT_EQ(t.asString(1, 1), "3.3");  // rounded to the field's one decimal
  EXPECT_THROW(t.setField(0, "x"), Error);  // not editing any more
}

// An order that shows records from the highest number down.
class Reverse : public Table::ActiveOrder {
 public:
  std::vector<uint32_t> recnos(const Table& t) override {
    std::vector<uint32_t> r;
    // Lists recordCount down to 1. With no records the body never runs, since i >= 1 fails at
    // once.
    for (uint32_t i = t.recordCount(); i >= 1; --i) r.push_back(i);
    return r;
  }
  // Keeps every recno the table reports as written and whether the last write was an append, so
  // the test can see the table call back on post.
  void recordWritten(const Table&, uint32_t recno, bool appended) override {
    written.push_back(recno);
    lastAppended = appended;
  }
  std::vector<uint32_t> written;
  bool lastAppended = false;
};

TEST(ViewSeam, OrderAndFilterShapeTheView) {
  TempDir dir;
  TableCreator c;
  c.createNew(dir.file("S.dbf"), TableType::SXFOX, 1);
  c.createField("N", "N", 3, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, dir.file("S.dbf"), TableType::SXFOX);
  // Records 1 to 6 each hold N equal to their own number.
  for (int i = 1; i <= 6; ++i) {
    t.append();
    t.setNumber(0, i);
    t.post();
  }
  auto order = std::make_shared<Reverse>();
  t.go(4);
  t.setOrder(order);
  EXPECT_EQ(t.recNo(), 4u);  // the cursor keeps its record
  // In the reversed order 6, 5, 4, 3, 2, 1, record 4 sits at row 2, counting from 0.
  EXPECT_EQ(t.row(), 2u);
  t.first();
  EXPECT_EQ(t.recNo(), 6u);
  // Byte 0 of a record is the deletion flag and N fills bytes 1 to 3 right-aligned, so rec[3] is
  // the last digit. Records 6, 4 and 2 pass, in that order.
  t.setFilter([](uint32_t, std::span<const uint8_t> rec) { return (rec[3] - '0') % 2 == 0; });
  EXPECT_EQ(t.count(), 3u);
  EXPECT_EQ(t.recnoAt(0), 6u);
  EXPECT_EQ(t.recnoAt(2), 2u);
  // An edit that no longer passes the filter stays until the next rebuild.
  t.go(4);
  t.edit();
  t.setNumber(0, 5);
  t.post();
  // The order hears of the write to record 4 at once.
  EXPECT_EQ(order->written.back(), 4u);
  EXPECT_EQ(t.count(), 3u);
  EXPECT_EQ(t.recNo(), 4u);
  // An append is shown too, placed by the order.
  t.append();
  t.setNumber(0, 7);
  t.post();
  EXPECT_TRUE(order->lastAppended);
  EXPECT_EQ(t.recNo(), 7u);
  // With recordCount now 7, Reverse lists the new record 7 first, so it takes row 0.
  EXPECT_EQ(t.recnoAt(0), 7u);
  t.refresh();
  EXPECT_EQ(t.count(), 2u);  // 6 and 2 pass; 4 (now 5) and 7 do not
  t.setFilter({});
  // Dropping the filter and the indexes clears the order, so the view returns to record order with
  // all seven records.
  t.closeIndexes();
  EXPECT_EQ(t.order(), nullptr);
  EXPECT_EQ(t.recnoAt(0), 1u);
  EXPECT_EQ(t.count(), 7u);
}

TEST(CreateOverOldTable, LeavesNoStaleMemoOrIndex) {
  TempDir dir;
  // Old memo and index files of every kind, in mixed case, must all be gone after createExec.
  for (const char* name : {"O.smt", "O.CDX", "o.nsx", "O.dbt"}) testutil::WriteFile(dir.file(name), "old");
  TableCreator c;
  c.createNew(dir.file("O.dbf"), TableType::SXFOX, 2);
  c.createField("N", "N", 3, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  // Sorting makes the comparison independent of the directory iteration order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"O.dbf", "O.fpt"}));
  EXPECT_EQ(TableTypeForFile(dir.file("O.dbf")), TableType::SXFOX);
}

// An edit belongs to the record it was started on: a cursor moved away
// before the post neither shows the pending change on the other record nor
// posts it there, and editing the other record first needs a post.
TEST(TableWrite, EditStaysWithItsRecordWhenTheCursorMoves) {
  TempDir dir;
  TableCreator c;
  c.createNew(dir.file("E.dbf"), TableType::SXFOX, 1);
  c.createField("NAME", "C", 8, 0);
  c.createField("NOTE", "M", 10, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, dir.file("E.dbf"), TableType::SXFOX);
  for (const char* name : {"one", "two"}) {
    t.append();
    t.setField(0, name);
    t.setMemo(1, std::string(name) + " memo");
    t.post();
  }
  t.go(1);
  t.edit();
  t.setField(0, "ONE");
  t.setMemo(1, "changed memo");
  t.go(2);
  // Record 2 shows its stored name and memo, not the change pending for record 1.
  EXPECT_EQ(t.asString(0), "two     ");
  EXPECT_EQ(t.memo(1), "two memo");
  // A second edit is refused while record 1's edit is still open.
  EXPECT_THROW(t.edit(), Error);
  // post writes record 1 although the cursor stays on record 2.
  t.post();
  EXPECT_EQ(t.recNo(), 2u);
  EXPECT_EQ(t.asString(1, 0), "ONE     ");
  EXPECT_EQ(t.memo(1, 1), "changed memo");
  EXPECT_EQ(t.asString(2, 0), "two     ");
  EXPECT_EQ(t.memo(2, 1), "two memo");
}

TEST(ReadOnlyOpen, RefusesWrites) {
  TempDir dir;
  TableCreator c;
  c.createNew(dir.file("R.dbf"), TableType::SXFOX, 1);
  c.createField("N", "N", 3, 0);
  c.createExec();
  Table t;
  // readOnly is set before the open, so the table opens for reading only and append throws.
  t.readOnly = true;
  testutil::OpenTable(t, dir.file("R.dbf"), TableType::SXFOX);
  EXPECT_THROW(t.append(), Error);
}

}  // namespace
