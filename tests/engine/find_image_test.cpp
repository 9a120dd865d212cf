// Find support: the byte test on a record image and the walk over the view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/table/find.h"
#include "engine/expr/query.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Cp949;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(FindImage, ByteTestStopsAtTheFirstZeroAndTheRecordEnd) {
  struct Case {
    std::string image, text;
    bool holds;
  };
  const Case cases[] = {
      {" ABC def", "ABC", true},
      {" ABC def", "abc", false},                       // case counts
      {" ABC def", "", false},                          // an empty text matches nothing
      {std::string(" ab\0cd", 6), "cd", false},         // after the first zero byte
      {std::string(" ab\0cd", 6), "ab", true},
      {" 20001231", "1231", true},                      // stored form of a date
      {Cp949(" 똠방"), "c", true},                       // no regard to character boundaries
      {" abc", "abcd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageHolds(Bytes(c.image), c.text), c.holds) << c.image;
  // A text running past the image's end is not read there: the image is a
  // heap block of exactly its size, so a read past it is caught by ASan.
  auto block = std::make_unique<uint8_t[]>(4);
  std::memcpy(block.get(), " xyz", 4);
  EXPECT_FALSE(ImageHolds({block.get(), 4}, "xyzw"));
  EXPECT_TRUE(ImageHolds({block.get(), 4}, "yz"));
}

TEST(FindImage, WalksTheViewFromTheNextRow) {
  testing::TempDir dir;
  testing::TestLayout t;
  t.field("NAME", 'C', 10).field("CITY", 'C', 10);
  std::vector<std::string> records = {
      t.record({"가", "서울"}), t.record({"나", "부산"}), t.record({"다", "서울"}),
      t.record({"라", "서울"}, true), t.record({"마", "서울"})};
  testing::WriteTable(dir.file("f.dbf"), t.layout, records);
  Table table;
  table.tableType = TableType::SXNONE;
  table.databaseName = dir.path();
  table.tableName = "f.dbf";
  table.open();
  const std::string seoul = Cp949("서울");
  EXPECT_EQ(FindNextRow(table, -1, seoul), 0);
  EXPECT_EQ(FindNextRow(table, 0, seoul), 2);
  EXPECT_EQ(FindNextRow(table, 2, seoul), 3);  // row 3 is record 5: 4 is deleted
  EXPECT_EQ(FindNextRow(table, 3, seoul), -1);
  EXPECT_EQ(FindNextRow(table, -1, ""), -1);
  // Within the query and in the current order.
  Query(table, Cp949("CITY = \"서울\""));
  Index(table, dir.file("i.idx"), "NAME", 0, true, "");
  EXPECT_EQ(FindNextRow(table, -1, Cp949("다")), 1);  // 마, 다, 가
  EXPECT_EQ(FindNextRow(table, -1, Cp949("나")), -1);
}

}  // namespace
}  // namespace xbase
