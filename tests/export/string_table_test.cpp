#include "export/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace ravolin::excel {
namespace {

// Numbers follow first appearance; the same bytes get the same number, and
// texts that differ only in length, a trailing NUL or a prefix stay apart.
TEST(StringTable, NumbersTextsInTheOrderFirstMet) {
  StringTable t;
  const std::string withNul("a\0", 2);
  const std::pair<std::string_view, uint32_t> given[] = {
      {"서울", 0}, {"", 1}, {"a", 2}, {withNul, 3}, {"서울", 0}, {"ab", 4}, {"", 1}, {"a", 2}, {"서울특별시", 5}};
  for (const auto& [text, number] : given) EXPECT_EQ(t.intern(text), number) << text;
  EXPECT_EQ(t.size(), 6u);
  EXPECT_EQ(t.at(0), "서울");
  EXPECT_EQ(t.at(1), "");
  EXPECT_EQ(t.at(3), withNul);
  EXPECT_EQ(t.at(5), "서울특별시");
}

// Through many growths of the table, checked against a map.
TEST(StringTable, KeepsEveryNumberAsItGrows) {
  StringTable t;
  std::unordered_map<std::string, uint32_t> expected;
  for (uint32_t i = 0; i < 200000; ++i) {
    const std::string text = "v" + std::to_string((i * 7919u) % 60000u);
    const auto [it, added] = expected.emplace(text, static_cast<uint32_t>(expected.size()));
    ASSERT_EQ(t.intern(text), it->second) << i;
  }
  ASSERT_EQ(t.size(), expected.size());
  for (const auto& [text, number] : expected) EXPECT_EQ(t.at(number), text);
}

}  // namespace
}  // namespace ravolin::excel
