#include "engine/table/field.h"

#include <gtest/gtest.h>

namespace xbase {
namespace {

TEST(RecordLayout, FindsNamesWithoutRegardToAsciiCaseOnly) {
  RecordLayout layout;
  for (const char* name : {"NAME", "CITY", "\x8C\x63X"})  // 똠X
    layout.fields.push_back(FieldDescriptor{.name = name});
  EXPECT_EQ(layout.find("name"), 0);
  EXPECT_EQ(layout.find("City  "), 1);  // trailing blanks ignored
  EXPECT_EQ(layout.find("\x8C\x63x"), 2);
  EXPECT_EQ(layout.find("\x8C\x43X"), -1);  // another syllable, not 똠 in upper case
  EXPECT_EQ(layout.find("NAMES"), -1);
  EXPECT_EQ(layout.find(""), -1);
}

}  // namespace
}  // namespace xbase
