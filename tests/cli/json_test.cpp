// The edit scripts' JSON reader: what it accepts, exactly, and a table of
// inputs it must refuse (each with the reason it gives).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/json.h"

using cli::JsonError;
using cli::JsonValue;
using cli::ParseJson;

namespace {

// The input has a leading space and a trailing CR LF, so both kinds of surrounding whitespace are
// skipped. Numbers keep their source text: the trailing zero of -8425.870 and the form 1E+3 both
// survive unchanged.
TEST(Json, ReadsEveryKindAndKeepsNumbersAsWritten) {
  JsonValue v = ParseJson(
      " {\"n\": -8425.870, \"e\": 1E+3, \"z\": 0, \"s\": \"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00똠\","
      " \"t\": true, \"f\": false, \"x\": null, \"a\": [1, [], {}]}\r\n");
  ASSERT_EQ(v.kind, JsonValue::Kind::Object);
  EXPECT_EQ(v.find("n")->text, "-8425.870");
  EXPECT_EQ(v.find("e")->text, "1E+3");
  EXPECT_EQ(v.find("z")->text, "0");
  EXPECT_EQ(v.find("s")->text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80똠");
  EXPECT_TRUE(v.find("t")->boolean);
  EXPECT_EQ(v.find("f")->kind, JsonValue::Kind::Bool);
  EXPECT_FALSE(v.find("f")->boolean);
  EXPECT_EQ(v.find("x")->kind, JsonValue::Kind::Null);
  ASSERT_EQ(v.find("a")->items.size(), 3u);
  EXPECT_EQ(v.find("a")->items[2].kind, JsonValue::Kind::Object);
  // find answers nullptr for an absent key instead of throwing.
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(v.members[0].key, "n");  // input order kept
}

// One row of the refusal table: reason only has to occur somewhere in the error text, so the
// message may carry a column or more detail around it.
struct Bad {
  const char* input;
  const char* reason;
};

// The input as a C string literal (it may hold control bytes and broken
// UTF-8), and the reason expected.
void PrintTo(const Bad& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.input)) << " -> " << c.reason;
}

// A case's name: its place in the table, then the reason's ASCII letters
// and digits, every other run of bytes one '_'.
std::string CaseName(size_t index, std::string_view reason) {
  // The index keeps names unique when reasons repeat. For index 5 and "expected ':'": the space
  // becomes '_', the quote and colon are dropped because the name already ends in '_', and the
  // trailing '_' is popped, giving 5_expected. The digits mean back() never meets an empty string.
  std::string name = std::to_string(index) + "_";
  for (const char c : reason) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) name.push_back(c);
    else if (name.back() != '_') name.push_back('_');
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

class JsonRefuses : public ::testing::TestWithParam<Bad> {};

// Passes only when ParseJson throws a JsonError whose text holds the reason. An accepted input
// reaches FAIL, and any other exception type escapes the catch and fails the case.
TEST_P(JsonRefuses, WithItsReason) {
  try {
    ParseJson(GetParam().input);
    FAIL() << "accepted " << GetParam().input;
  } catch (const JsonError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
  }
}

// CaseName names each case, since test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefuses,
    ::testing::Values(Bad{"", "a value is missing"}, Bad{"   ", "a value is missing"},
                      Bad{"{\"a\":1,}", "expected a member name"}, Bad{"[1,]", "not a JSON value"},
                      Bad{"{'a':1}", "expected a member name"}, Bad{"{\"a\" 1}", "expected ':'"},
                      Bad{"{\"a\":1 \"b\":2}", "expected '}'"}, Bad{"{\"a\":1,\"a\":2}", "appears twice"},
                      Bad{"01", "may not start with 0"}, Bad{"-", "not a JSON value"}, Bad{"1.", "decimal point"},
                      Bad{".5", "not a JSON value"}, Bad{"1e", "exponent"}, Bad{"+1", "not a JSON value"},
                      Bad{"NaN", "not a JSON value"}, Bad{"Infinity", "not a JSON value"},
                      Bad{"tru", "not a JSON value"}, Bad{"nul", "not a JSON value"},
                      Bad{"1 2", "after the value"}, Bad{"{} x", "after the value"},
                      Bad{"// c\n1", "not a JSON value"}, Bad{"\"abc", "no closing quote"},
                      Bad{"\"a\tb\"", "control character"}, Bad{"\"\\x\"", "unknown escape"},
                      Bad{"\"\\u12\"", "four hex digits"}, Bad{"\"\\ud800\"", "high surrogate without a low"},
                      Bad{"\"\\udc00\"", "low surrogate without a high"},
                      Bad{"\"\\ud800\\u0041\"", "high surrogate without a low"},
                      Bad{"\"\xC3\"", "invalid UTF-8"}, Bad{"\"\xC0\xAF\"", "invalid UTF-8"},
                      Bad{"\"\xE0\x80\xAF\"", "invalid UTF-8"}, Bad{"\"\xED\xA0\x80\"", "invalid UTF-8"},
                      Bad{"\"\xF4\x90\x80\x80\"", "invalid UTF-8"}, Bad{"\"\xFF\"", "invalid UTF-8"},
                      Bad{"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]"
                          "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
                          "nested too deeply"}),
    [](const auto& info) { return CaseName(info.index, info.param.reason); });

// Columns count from 1 and point at the start of the bad value: in {"op": tru} the t is the eighth
// character.
TEST(Json, ErrorsSayTheColumn) {
  try {
    ParseJson("{\"op\": tru}");
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(std::string(e.what()), "column 8: not a JSON value");
  }
}

}  // namespace
