// The sort index: collation of Korean keys (syllables outside KS X 1001
// included), numbers, dates and logicals; stability; the file; upkeep on
// post, append and zap; refusals; and the fixture's orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "engine/sort/collation.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "engine/table/view_rows.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Cp949;
using testing::FixtureCopy;
using testing::TempDir;
using testing::TestLayout;

TEST(Collation, KoreanDictionaryOrderIncludingTheExtensionSyllables) {
  const Collation& c = Collation::forCodePage(949);
  // In dictionary order; byte order puts 똠 (8C 63), 쀍 (97 CD), 뷁 (95 A4)
  // and 샾 (A7 6E) elsewhere.
  const char* sorted[] = {"", " 김", "(주)한빛", "A", "Z", "a", "金", "가", "강윤", "강윤윤", "김",
                          "김건건", "김또", "김똠", "똘", "똠", "똠방각하", "똥", "박뷀",
                          "박뷁", "박뷔", "뿌", "쀍", "쁘", "샵", "샾", "서", "힣"};
  std::vector<std::string> keys;
  for (const char* s : sorted) keys.push_back(c.key(Cp949(s)));
  for (size_t i = 1; i < keys.size(); ++i)
    EXPECT_LT(keys[i - 1], keys[i]) << sorted[i - 1] << " / " << sorted[i];
  // Byte order really is different for these.
  EXPECT_GT(Cp949("똘"), Cp949("똠"));
  EXPECT_GT(Cp949("뿌"), Cp949("쀍"));
  // Trailing blanks do not count; leading ones do.
  EXPECT_EQ(c.compare(Cp949("강윤   "), Cp949("강윤")), 0);
  EXPECT_LT(c.compare(Cp949(" 강"), Cp949("강")), 0);
}

// A table of names, prices, dates and flags for the index tests.
struct SortFixture {
  SortFixture() {
    layout.field("NAME", 'C', 12).field("PRICE", 'N', 8, 2).field("JOINED", 'D', 8).field("OK", 'L', 1);
    std::vector<std::string> records = {
        layout.record({"똠방각하", "10", "20000101", "T"}),   // 1
        layout.record({"똘이", "-5.5", "", "F"}),              // 2
        layout.record({"", "", "19991231", "T"}),              // 3
        layout.record({"가나", "-100", "20200229", "F"}),      // 4
        layout.record({"쀍", "0", "", "T"}),                    // 5
        layout.record({"똥개", "7", "19000101", "F"}),          // 6
        layout.record({"가나", "-5.5", "20000101", "T"}),      // 7
        layout.record({"Zed", "999.99", "20991231", " "}),     // 8
        layout.record({"뿌리", "0.01", "19991231", "T"}, true),  // 9, deleted
    };
    testing::WriteTable(dir.file("t.dbf"), layout.layout, records);
    table.tableType = TableType::SXNONE;
    table.databaseName = dir.path();
    table.tableName = "t.dbf";
    table.exclusive = true;
    table.open();
  }
  std::vector<uint32_t> view() const {
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < table.count(); ++r) out.push_back(table.recnoAt(r));
    return out;
  }
  TempDir dir;
  TestLayout layout;
  Table table;
};

TEST(SortIndex, OrdersEveryKeyType) {
  SortFixture f;
  struct Case {
    const char* key;
    bool descending;
    std::vector<uint32_t> order;  // the view: deleted record 9 hidden
  };
  const Case cases[] = {
      {"NAME", false, {3, 8, 4, 7, 2, 1, 6, 5}},
      {"NAME", true, {5, 6, 1, 2, 4, 7, 8, 3}},  // equal keys keep record order
      {"PRICE", false, {4, 2, 7, 3, 5, 6, 1, 8}},  // blank price is 0, after -5.5
      {"PRICE", true, {8, 1, 6, 3, 5, 2, 7, 4}},
      {"JOINED", false, {2, 5, 6, 3, 1, 7, 4, 8}},  // empty dates first
      {"OK", false, {2, 4, 6, 8, 1, 3, 5, 7}},      // F (and blank) before T
      // "가나  -100.00" after "가나   -5.50": a blank sorts before "-"
      {"TRIM(NAME) + STR(PRICE, 8, 2)", false, {3, 8, 7, 4, 2, 1, 6, 5}},
      {"DTOS(JOINED)", true, {8, 4, 1, 7, 3, 6, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + std::string(c.descending ? " descending" : ""));
    Index(f.table, f.dir.file("i1.idx"), Cp949(c.key), 0, c.descending, "");
    EXPECT_EQ(f.view(), c.order);
  }
}

std::vector<uint32_t> ReadIndexFile(const std::string& path, std::string* expression,
                                    char* type, bool* descending) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
  };
  EXPECT_EQ(b.substr(0, 4), "RVSX");
  *descending = le(6, 2) & 1;
  *type = b[8];
  uint32_t count = le(12, 4);
  size_t k = le(16, 2), c = le(18, 2);
  *expression = b.substr(20, k);
  EXPECT_EQ(b.size(), 20 + k + c + 4 * size_t(count));
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(le(20 + k + c + 4 * i, 4));
  return out;
}

TEST(SortIndex, WritesItsFileAndKeepsItCorrectOnPostAppendAndZap) {
  SortFixture f;
  const std::string file = f.dir.file("i7.ntx");
  std::ofstream(file) << "an older file of the same name";
  Index(f.table, file, "PRICE", 0, false, "");
  std::string expression;
  char type;
  bool descending;
  // The file lists every record, the deleted one too.
  EXPECT_EQ(ReadIndexFile(file, &expression, &type, &descending),
            (std::vector<uint32_t>{4, 2, 7, 3, 5, 9, 6, 1, 8}));
  EXPECT_EQ(expression, "PRICE");
  EXPECT_EQ(type, 'N');
  EXPECT_FALSE(descending);

  const std::string built = testutil::ReadFile(file);
  auto& index = static_cast<SortIndex&>(*f.table.order());

  // An edit moves the record in the order; the file is not rewritten per
  // edit, only when the order is dropped or the table closes.
  f.table.go(4);
  f.table.edit();
  f.table.setField(1, "50");
  f.table.post();
  EXPECT_EQ(f.table.recNo(), 4u);
  EXPECT_EQ(index.order(), (std::vector<uint32_t>{2, 7, 3, 5, 9, 6, 1, 4, 8}));
  // An append goes to its place.
  f.table.append();
  f.table.setField(1, "-1");
  f.table.post();
  EXPECT_EQ(f.table.recNo(), 10u);
  EXPECT_EQ(index.order(), (std::vector<uint32_t>{2, 7, 10, 3, 5, 9, 6, 1, 4, 8}));
  EXPECT_EQ(testutil::ReadFile(file), built);
  f.table.refresh();
  EXPECT_EQ(f.view(), (std::vector<uint32_t>{2, 7, 10, 3, 5, 6, 1, 4, 8}));
  f.table.zap();
  EXPECT_TRUE(index.order().empty());
  EXPECT_EQ(f.table.count(), 0u);
  f.table.append();
  f.table.setField(0, Cp949("나"));
  f.table.post();
  EXPECT_EQ(testutil::ReadFile(file), built);
  // Back to record order: the file gets the order as it is now, and stays
  // on disk for its owner to remove.
  f.table.closeIndexes();
  EXPECT_EQ(f.table.order(), nullptr);
  EXPECT_EQ(ReadIndexFile(file, &expression, &type, &descending), std::vector<uint32_t>{1});
  EXPECT_FALSE(std::filesystem::exists(file + ".new"));

  // Closing the table writes the changed order too.
  Index(f.table, file, "PRICE", 0, true, "");
  f.table.append();
  f.table.setField(1, "7");
  f.table.post();
  EXPECT_EQ(ReadIndexFile(file, &expression, &type, &descending), std::vector<uint32_t>{1});
  // A new index over the same file replaces the changed one's order.
  Index(f.table, file, "PRICE", 0, false, "");
  EXPECT_EQ(ReadIndexFile(file, &expression, &type, &descending), (std::vector<uint32_t>{1, 2}));
  f.table.close();
  EXPECT_EQ(ReadIndexFile(file, &expression, &type, &descending), (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(descending);
}

// Edits on a table where most keys are equal: the edited record is found by
// its old key with the record number breaking ties, so finding a wrong one
// of the equal keys would leave a record twice (or lose one). After every
// edit the order kept up to date must equal a fresh sort of the table.
TEST(SortIndex, EditsAmongManyEqualKeysKeepTheOrderExact) {
  TempDir dir;
  TestLayout layout;
  layout.field("NAME", 'C', 8).field("PRICE", 'N', 6, 0);
  const char* names[] = {"가", "나", "다"};
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i)
    records.push_back(layout.record({Cp949(names[i % 7 == 0 ? 1 : i % 3 == 0 ? 2 : 0]),
                                     std::to_string(i % 5)}));
  testing::WriteTable(dir.file("t.dbf"), layout.layout, records);
  Table table;
  table.tableType = TableType::SXNONE;
  table.databaseName = dir.path();
  table.tableName = "t.dbf";
  table.exclusive = true;
  table.hideDeleted = false;  // a deleted record stays in the view to be recalled
  table.open();
  struct Case {
    const char* key;
    bool descending;
    const char* condition;
    bool go;  // the record found with go (the view's record-to-row lookup built)
  };
  const Case cases[] = {{"NAME", false, "", true},
                        {"NAME", false, "", false},
                        {"NAME", true, "", false},
                        {"NAME", false, "PRICE > 1", true},
                        {"NAME", false, "PRICE > 1", false}};
  auto View = [](const Table& table) {
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < table.count(); ++r) out.push_back(table.recnoAt(r));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.descending ? " descending " : " ") + c.condition +
                 (c.go ? " go" : ""));
    Index(table, dir.file("i.idx"), c.key, 0, c.descending, c.condition);
    Query(table, "PRICE <> 4");  // the view leaves out records of the order
    auto& index = static_cast<SortIndex&>(*table.order());
    // Records at the ends, in the middle, moving left, right and nowhere,
    // into and out of the condition, and deleted and recalled.
    const struct {
      uint32_t recno;
      const char* name;  // nullptr: delete, "": recall
      const char* price;
    } edits[] = {{1, "다", "3"},   {3000, "가", "4"}, {1500, "나", "2"}, {7, "가", "0"},
                 {1499, "가", "1"}, {2, "가", "4"},    {2999, "다", "0"}, {1500, "나", "2"},
                 {700, nullptr, ""}, {700, "", ""},     {1, "가", "1"}};
    for (const auto& e : edits) {
      SCOPED_TRACE(e.recno);
      const std::vector<uint32_t> members = View(table);
      const auto row = std::find(members.begin(), members.end(), e.recno);
      if (row == members.end()) continue;  // not in the view
      if (c.go) table.go(e.recno);
      else table.moveToRow(uint32_t(row - members.begin()));
      if (!e.name) {
        table.deleteRecord();
      } else if (!*e.name) {
        table.recallRecord();
      } else {
        table.edit();
        table.setField(0, Cp949(e.name));
        table.setField(1, e.price);
        table.post();
      }
      auto fresh = BuildSortIndex(table, dir.file("fresh.idx"), c.key, c.descending, c.condition,
                                  nullptr);
      ASSERT_EQ(index.order(), fresh->order());
      // The view keeps its members (the edited record too, whatever it
      // holds now) in the new order, and the cursor stays on the record.
      std::vector<uint32_t> expected;
      for (uint32_t r : index.order())
        if (r == e.recno || std::find(members.begin(), members.end(), r) != members.end())
          expected.push_back(r);
      ASSERT_EQ(View(table), expected);
      EXPECT_EQ(table.recNo(), e.recno);
      EXPECT_EQ(table.recnoAt(table.row()), e.recno);
    }
    Query(table, "");
  }
}

// A cancel at any step of a build, the writing of the file included, throws
// Cancelled and leaves the older file of that name as it was, with nothing
// beside it. The same for the window's sort job, where the view in the new
// order is worked out between the sort and the file, which is written last.
TEST(SortIndex, CancelAtAnyStepLeavesTheOlderFileAndNothingElse) {
  TempDir dir;
  TestLayout layout;
  layout.field("NAME", 'C', 8);
  std::vector<std::string> records;
  for (uint32_t i = 0; i < 300000; ++i)
    records.push_back(layout.record({std::to_string((i * 7919u) % 100003u)}));
  testing::WriteTable(dir.file("t.dbf"), layout.layout, records);
  Table table;
  table.tableType = TableType::SXNONE;
  table.databaseName = dir.path();
  table.tableName = "t.dbf";
  table.open();
  const std::string file = dir.file("s.idx");
  const std::function<void(TaskProgress*)> jobs[] = {
      [&](TaskProgress* p) { BuildSortIndex(table, file, "NAME", false, "", p); },
      [&](TaskProgress* p) {
        auto index =
            BuildSortIndex(table, file, "NAME", false, "", p, SortIndex::FileWrite::Later);
        ViewRowsInOrder(table, index->order(), true, {}, p);
        index->save(p);
      },
  };
  for (const auto& job : jobs) {
    TaskProgress counting;
    int steps = 0;
    counting.onStep = [&] { ++steps; };
    job(&counting);
    ASSERT_GT(steps, 4);
    EXPECT_EQ(testutil::ReadFile(file).substr(0, 4), std::string(kSortIndexMagic, 4));
    // Every step in the normal build; a spread of them (the first, the
    // last and about eight between) in the sanitizer build, where each
    // sort takes several times longer.
#if defined(__SANITIZE_ADDRESS__)
    const int stride = std::max(1, steps / 8);
#else
    const int stride = 1;
#endif
    for (int stop = 1; stop <= steps; stop = stop == steps ? steps + 1 : std::min(steps, stop + stride)) {
      SCOPED_TRACE(stop);
      std::ofstream(file, std::ios::trunc) << "an older index";
      TaskProgress progress;
      int seen = 0;
      progress.onStep = [&] {
        if (++seen == stop) progress.cancel();
      };
      try {
        job(&progress);
        ADD_FAILURE() << "not cancelled";
      } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Cancelled);
      }
      EXPECT_EQ(testutil::ReadFile(file), "an older index");
      EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    }
  }
}

TEST(SortIndex, ConditionKeepsOnlyMatchingRecords) {
  SortFixture f;
  Index(f.table, f.dir.file("i2.idx"), "NAME", 0, false, "PRICE < 0");
  EXPECT_EQ(f.view(), (std::vector<uint32_t>{4, 7, 2}));
  EXPECT_THROW(Index(f.table, f.dir.file("i2.idx"), "NAME", 0, false, "PRICE"), Error);
}

TEST(SortIndex, RefusesWhatCannotBeAKeyAndKeepsTheOrder) {
  SortFixture f;
  Index(f.table, f.dir.file("i1.idx"), "PRICE", 0, false, "");
  const std::vector<uint32_t> before = f.view();
  struct Bad {
    std::string file, key;
  };
  const Bad bad[] = {{"", "NAME"},
                     {f.dir.file("i2.idx"), ""},
                     {f.dir.file("i2.idx"), "   "},
                     {f.dir.file("i2.idx"), "NOSUCH"},
                     {f.dir.file("i2.idx"), "NAME +"},
                     {f.dir.file("no/such/dir/i2.idx"), "NAME"}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.file + " / " + b.key);
    EXPECT_THROW(Index(f.table, b.file, b.key, 0, false, ""), Error);
    EXPECT_EQ(f.view(), before);
  }
  Table closed;
  EXPECT_THROW(Index(closed, f.dir.file("i3.idx"), "NAME", 0, false, ""), Error);
}

std::vector<uint32_t> ReadOrderFile(const std::string& name) {
  std::ifstream in(std::string(RAVOLIN_FIXTURES) + "/" + name);
  std::vector<uint32_t> out;
  uint32_t r;
  while (in >> r) out.push_back(r);
  return out;
}

TEST(SortIndex, FixtureOrders) {
  FixtureCopy f(/*hideDeleted=*/false);
  // A numeric key: the same order the other runtime's index gives.
  Index(f.table, f.dir.file("i1.ntx"), "CUSTNO", 0, false, "");
  auto* index = dynamic_cast<SortIndex*>(f.table.order().get());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->order(), ReadOrderFile("cust_cdx.CUSTNO.order.txt"));

  // NAME: dictionary order, which differs from the runtime's byte order
  // exactly for the names the fixture notes list.
  Index(f.table, f.dir.file("i1.ntx"), "NAME", 0, false, "");
  index = dynamic_cast<SortIndex*>(f.table.order().get());
  const std::vector<uint32_t>& ours = index->order();
  std::vector<uint32_t> bytes = ReadOrderFile("cust_cdx.NAME.order.txt");
  ASSERT_EQ(ours.size(), bytes.size());
  auto pos = [&](uint32_t recno) {
    return size_t(std::find(ours.begin(), ours.end(), recno) - ours.begin());
  };
  auto name = [&](uint32_t recno) { return f.table.asString(recno, 1); };
  const Collation& c = Collation::forCodePage(949);
  for (size_t i = 1; i < ours.size(); ++i) {
    int cmp = c.compare(name(ours[i - 1]), name(ours[i]));
    ASSERT_TRUE(cmp < 0 || (cmp == 0 && ours[i - 1] < ours[i])) << i;
  }
  // Names with syllables outside KS X 1001 move from their byte place to
  // after the next name that byte order put behind them (김똠 after 김건건,
  // 이햏 after 이정린, 정펲시 after 정서호, 똠방각하 after ㈜세림, ...).
  const std::vector<uint32_t> extension = {30, 230, 470, 777, 1000, 1313, 1650, 1999};
  auto moved = [&](uint32_t r) {
    return std::find(extension.begin(), extension.end(), r) != extension.end() || r == 11 || r == 12;
  };
  for (uint32_t r : extension) {
    auto at = std::find(bytes.begin(), bytes.end(), r);
    while (at != bytes.end() && moved(*at)) ++at;
    ASSERT_NE(at, bytes.end());
    EXPECT_GT(pos(r), pos(*at)) << r << " should follow " << *at;
  }
  // Hanja (11, 12) sort by code point, after the ASCII names and before
  // every Hangul name (byte order puts them last).
  EXPECT_EQ(bytes[1998], 11u);
  EXPECT_LT(pos(11), pos(bytes[100]));
  EXPECT_LT(pos(12), pos(bytes[100]));
  // Every other record keeps its place relative to the rest.
  std::vector<uint32_t> a, b;
  for (uint32_t r : ours)
    if (!moved(r)) a.push_back(r);
  for (uint32_t r : bytes)
    if (!moved(r)) b.push_back(r);
  EXPECT_EQ(a, b);
}

// An independent judge for the NAME order: Python sorting the names decoded
// from code page 949 by code point, trailing blanks removed, ties by record.
TEST(SortIndex, NameOrderAgreesWithPython) {
#ifdef _WIN32
  GTEST_SKIP() << "judged by Debian's Python, which the Windows build under Wine cannot start";
#else
  FixtureCopy f(/*hideDeleted=*/false);
  Index(f.table, f.dir.file("i1.ntx"), "NAME", 0, false, "");
  auto* index = dynamic_cast<SortIndex*>(f.table.order().get());
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp949', load=True)\n"
      "recs = list(enumerate(t.records, 1)) + [(0, r) for r in t.deleted]\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "hl = int.from_bytes(raw[8:10], 'little'); rl = int.from_bytes(raw[10:12], 'little')\n"
      "n = int.from_bytes(raw[4:8], 'little')\n"
      "names = [(raw[hl + k*rl + 7: hl + k*rl + 37].decode('cp949').rstrip(' '), k + 1)"
      " for k in range(n)]\n"
      "names.sort()\n"
      "print(' '.join(str(r) for _, r in names))\n";
  std::ofstream(f.dir.file("judge.py")) << script;
  std::stringstream answer(testing::RunCommand("/usr/bin/python3 " + f.dir.file("judge.py") +
                                               " " + f.dir.file("cust_cdx.dbf")));
  std::vector<uint32_t> python;
  uint32_t r;
  while (answer >> r) python.push_back(r);
  EXPECT_EQ(index->order(), python);
#endif
}

}  // namespace
}  // namespace xbase
