// Query over real tables: the 40 cases of the expression oracle (counts and
// first record numbers computed by another xBase runtime over the fixture
// table), the query's life in the view, and an independent computation in
// Python over a generated table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/expr/expression.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Cp949;
using testing::FixtureCopy;
using testing::TempDir;
using testing::TestLayout;

// One row of expr_cases.tsv: a case id, the expression (converted to code page 949 before it is
// run), a description, the number of records the view must hold, and the record numbers it must
// start with. These are compared with the view's first five rows, so a case lists at most five.
struct OracleCase {
  std::string id, expression, what;
  uint32_t count = 0;
  std::vector<uint32_t> first;
};

// The first line of the file is a header and is skipped, and blank lines are ignored. A row with
// fewer than five tab-separated cells is padded with empty strings, so a missing description or
// record list parses as empty. The count cell must be numeric, since std::stoul throws on an empty
// or non-numeric cell.
std::vector<OracleCase> ReadOracle() {
  std::ifstream in(std::string(RAVOLIN_FIXTURES) + "/expr_cases.tsv");
  std::vector<OracleCase> cases;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    while (cols.size() < 5) cols.emplace_back();
    OracleCase c;
    c.id = cols[0];
    c.expression = cols[1];
    c.count = uint32_t(std::stoul(cols[2]));
    // The record list is comma-separated: "3,17,40" gives {3, 17, 40}, and an empty cell gives an
    // empty list.
    std::stringstream recnos(cols[3]);
    std::string r;
    while (std::getline(recnos, r, ',')) c.first.push_back(uint32_t(std::stoul(r)));
    c.what = cols[4];
    cases.push_back(c);
  }
  return cases;
}

// Collects the record numbers of the view's rows in row order and stops after `limit` of them.
// With limit 5 and a view of three rows it returns three numbers; the default takes every row.
std::vector<uint32_t> ViewRecnos(const Table& t, size_t limit = SIZE_MAX) {
  std::vector<uint32_t> out;
  for (uint32_t row = 0; row < t.count() && out.size() < limit; ++row) out.push_back(t.recnoAt(row));
  return out;
}

TEST(QueryOracle, AgreesWithTheOtherRuntimeOnEveryCase) {
  FixtureCopy f;
  f.table.dateFormat = DateFormat::American;  // the other runtime's SET DATE
  std::vector<OracleCase> cases = ReadOracle();
  // ASSERT rather than EXPECT, so that a short or unreadable fixture stops the test instead of
  // comparing against too few cases.
  ASSERT_EQ(cases.size(), 40u);
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.id + " " + c.expression + " (" + c.what + ")");
    // Each case's count is checked against the other runtime's count over the whole table, so each
    // query replaces the one before it rather than narrowing its view.
    Query(f.table, Cp949(c.expression));
    EXPECT_EQ(f.table.count(), c.count);
    EXPECT_EQ(ViewRecnos(f.table, 5), c.first);
  }
  // An empty expression drops the query, and the view holds every record not marked deleted.
  Query(f.table, "");
  EXPECT_EQ(f.table.count(), 1959u);  // 2,000 records, 41 deleted
}

TEST(QueryOracle, RefusesWhatIsNotLogicalAndKeepsTheQueryInForce) {
  FixtureCopy f;
  Query(f.table, Cp949("CITY = \"부산\""));
  const uint32_t busan = f.table.count();
  ASSERT_GT(busan, 0u);
  // A plain character field, an arithmetic result, an incomplete expression, an unknown field and
  // a date result must each throw, and the CITY query's view must keep its count.
  for (const char* bad : {"NAME", "PRICE + 1", "NAME = ", "NOSUCH = 1", "CTOD(\"01/01/2000\")"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Query(f.table, bad), Error);
    EXPECT_EQ(f.table.count(), busan);
  }
  // If this call does not throw, nothing is checked here; EXPECT_THROW above already covers that
  // case.
  try {
    Query(f.table, "NAME");
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("logical"), std::string::npos);
  }
  // Blanks and a tab count as an empty expression and drop the query.
  Query(f.table, "  \t ");
  EXPECT_EQ(f.table.count(), 1959u);
}

TEST(QueryOracle, FollowsTheOrderAndSurvivesPostUntilRefresh) {
  FixtureCopy f;
  Query(f.table, "PRICE < 0");
  ASSERT_EQ(f.table.count(), 92u);
  // Indexing on PRICE reorders the rows but keeps the query's 92 members.
  Index(f.table, f.dir.file("i1.ntx"), "PRICE", 0, false, "");
  EXPECT_EQ(f.table.count(), 92u);  // the query stays in force
  // Rows are checked as non-decreasing in field 4, the field the edit below sets.
  std::vector<uint32_t> rows = ViewRecnos(f.table);
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_LE(f.table.asNumber(rows[i - 1], 4), f.table.asNumber(rows[i], 4));
  EXPECT_EQ(rows.front(), 11u);  // -999999.99, the smallest price
  // An edit that leaves the query's records keeps the row until a refresh.
  f.table.go(rows[3]);
  // Setting field 4 to 5 takes the record out of PRICE < 0. After post it stays current and keeps
  // its row; only refresh re-evaluates the query, so the count goes from 92 to 91 and the row is
  // gone.
  f.table.edit();
  f.table.setField(4, "5");
  f.table.post();
  EXPECT_EQ(f.table.recNo(), rows[3]);
  EXPECT_GE(f.table.rowOf(rows[3]), 0);
  f.table.refresh();
  EXPECT_EQ(f.table.count(), 91u);
  EXPECT_LT(f.table.rowOf(rows[3]), 0);
  // Dropping the order brings back record order while the query stays in force. Record 11 leads
  // again because it is also the lowest-numbered matching record.
  f.table.closeIndexes();
  EXPECT_EQ(f.table.count(), 91u);
  EXPECT_EQ(ViewRecnos(f.table, 1), std::vector<uint32_t>{11u});
}

TEST(QueryOracle, MemoFieldsReadThroughTheTable) {
  FixtureCopy f;
  // Both forms find the same 140 records. `$` tests whether the text is contained in the memo,
  // LIKE with % on both sides tests the same thing, and the added NOTE = "" does not reduce the
  // count.
  Query(f.table, Cp949("\"회원\" $ NOTE .AND. NOTE = \"\""));
  EXPECT_EQ(f.table.count(), 140u);
  Query(f.table, Cp949("NOTE like \"%회원%\""));
  EXPECT_EQ(f.table.count(), 140u);
}

// An independent judge: a generated table, the help text's compound form
// computed by Python's dbfread over the same file.
TEST(QueryIndependent, CompoundLikeAgreesWithPython) {
#ifdef _WIN32
  GTEST_SKIP() << "judged by Debian's Python, which the Windows build under Wine cannot start";
#else
  // The generated table has a 40-character address made of a random city (one of them empty) and
  // street parts, a TEL left empty about one record in five, and a DONG. About one record in fifty
  // is written deleted. Seed 7 makes the table the same on every run.
  TempDir dir;
  TestLayout t;
  t.field("ADDR", 'C', 40).field("TEL", 'C', 12).field("DONG", 'C', 12);
  const char* cities[] = {"서울시", "부산시", "서울특별시", "대구시", "", "똠시"};
  const char* parts[] = {"중앙로", "상도동", "중앙동", "강남구", "뷁동", "쀍로", "역삼동"};
  std::mt19937 rng(7);
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i) {
    std::string addr = std::string(cities[rng() % 6]) + " " + parts[rng() % 7] + " " +
                       parts[rng() % 7] + " " + std::to_string(rng() % 100);
    std::string tel = rng() % 5 == 0 ? "" : "02-" + std::to_string(1000 + rng() % 9000);
    records.push_back(t.record({addr, tel, parts[rng() % 7]}, rng() % 50 == 0));
  }
  testing::WriteTable(dir.file("gen.dbf"), t.layout, records);
  Table table;
  table.tableType = TableType::SXNONE;
  table.databaseName = dir.path();
  table.tableName = "gen.dbf";
  table.open();

  // dbfread leaves out records marked deleted, as the view does.
  const std::string script =
      "import sys, dbfread\n"
      "a = b = c = 0\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp949', char_decode_errors='strict'):\n"
      "    if '서울' in r['ADDR'] and '중앙' not in r['ADDR']: a += 1\n"
      "    if r['TEL'] == '': b += 1\n"
      "    if r['DONG'] == '중앙동': c += 1\n"
      "print(a, b, c)\n";
  // The script prints three space-separated counts. With char_decode_errors='strict', any byte
  // sequence that is not valid code page 949 makes Python fail instead of replacing it.
  std::ofstream(dir.file("judge.py")) << script;
  std::string answer =
      testing::RunCommand("/usr/bin/python3 " + dir.file("judge.py") + " " + dir.file("gen.dbf"));
  std::stringstream ss(answer);
  uint32_t a = 0, b = 0, c = 0;
  ss >> a >> b >> c;
  // If Python fails, the stream reads nothing and `a` stays 0, so this check catches the failure
  // and prints what the command returned.
  ASSERT_GT(a, 0u) << answer;

  // Python's rule is "contains 서울 and not 중앙", and the compound LIKE form must count the same
  // records.
  Query(table, Cp949("(addr like \"%서울%\") .and. .not. (addr like \"%중앙%\")"));
  EXPECT_EQ(table.count(), a);
  // Every non-empty TEL starts with "02-", so comparing with a single blank selects only the
  // all-blank fields, which Python counts as ''.
  Query(table, Cp949("tel = \" \""));
  EXPECT_EQ(table.count(), b);
  // `==` is the exact comparison, so TRIM removes the padding of the 12-byte DONG before it is
  // compared with the 6-byte 중앙동.
  Query(table, Cp949("trim(dong) == \"중앙동\""));
  EXPECT_EQ(table.count(), c);
#endif
}

}  // namespace
}  // namespace xbase
