// Expressions at the edges of their size: chains of hundreds of thousands of
// terms compile, evaluate and free without deep recursion; concatenation is
// linear; nesting past the limit and text past kMaxExpressionLength are
// compile errors with a position, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/expr/expression.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Ref;
using testing::TestLayout;

// Four fields for every test here: NAME text of 20 bytes, PRICE numeric of width 10 with 2
// decimals, and two logicals, which the records below set to ACTIVE "T" and FLAG "F".
TestLayout ChainLayout() {
  TestLayout t;
  t.field("NAME", 'C', 20).field("PRICE", 'N', 10, 2).field("ACTIVE", 'L', 1).field("FLAG", 'L', 1);
  return t;
}

// Repeats `term` count times with `op` between, so Joined("A", "+", 3) gives "A+A+A" and a count
// of 0 gives an empty string; reserve asks for one `op` more than is used.
std::string Joined(const std::string& term, const std::string& op, size_t count) {
  std::string out;
  out.reserve(count * (term.size() + op.size()));
  for (size_t i = 0; i < count; ++i) {
    if (i) out += op;
    out += term;
  }
  return out;
}

TEST(ExpressionLimits, LongNumericChainAddsLeftToRight) {
  TestLayout t = ChainLayout();
  std::string record = t.record({"kim", "12.34", "T", "F"});
  const size_t terms = 300000;
  Expression e = Expression::compile(Joined("PRICE", "+", terms), t.layout);
  double expected = 0;
  // The expected sum is built by adding 12.34 once per term from the left, so exact equality holds
  // only if the engine adds in that same order and rounds the same way.
  for (size_t i = 0; i < terms; ++i) expected += 12.34;
  EXPECT_EQ(e.number(Ref(record)), expected);
  // 1000 factors of 12.34 pass the double range, so the product becomes infinity, and dividing
  // that by PRICE leaves it infinite rather than raising an error.
  Expression product = Expression::compile(Joined("PRICE", "*", 1000) + "/PRICE", t.layout);
  EXPECT_TRUE(std::isinf(product.number(Ref(record))));
}

TEST(ExpressionLimits, MillionTermLogicalChainsShortCircuit) {
  TestLayout t = ChainLayout();
  std::string record = t.record({"kim", "1", "T", "F"});
  const size_t terms = 1000000;
  Expression all = Expression::compile(Joined("ACTIVE", ".AND.", terms), t.layout);
  EXPECT_TRUE(all.logical(Ref(record)));
  // Lower case and blanks around the operator also compile; the one false term is the very last,
  // so the whole chain must be walked.
  Expression lastFails = Expression::compile(Joined("ACTIVE", " .and. ", terms) + ".AND.FLAG",
                                             t.layout);
  EXPECT_FALSE(lastFails.logical(Ref(record)));
  // Every FLAG term is false, so only the final ACTIVE makes the result true.
  Expression any = Expression::compile(Joined("FLAG", ".OR.", terms) + ".OR.ACTIVE", t.layout);
  EXPECT_TRUE(any.logical(Ref(record)));
  Expression none = Expression::compile(Joined("FLAG", ".OR.", terms), t.layout);
  EXPECT_FALSE(none.logical(Ref(record)));
}

TEST(ExpressionLimits, LongConcatenationIsCutAtTheTextLimit) {
  TestLayout t = ChainLayout();
  std::string record = t.record({"abc", "1", "T", "F"});
  // Each NAME is "abc" and 17 blanks, so 10000 copies make 200000 bytes, which the result cuts to
  // kMaxExpressionText; the first 23 bytes are one whole NAME and the start of the next.
  Expression e = Expression::compile(Joined("NAME", "+", 10000), t.layout);
  std::string_view text = e.text(Ref(record));
  ASSERT_EQ(text.size(), kMaxExpressionText);
  EXPECT_EQ(text.substr(0, 23), "abc                 abc");
  // "-" moves the blanks of everything before it to the end, also at the limit.
  Expression moved = Expression::compile(Joined("NAME", "-", 5000), t.layout);
  std::string_view m = moved.text(Ref(record));
  ASSERT_EQ(m.size(), kMaxExpressionText);
  EXPECT_EQ(m.substr(0, 9), "abcabcabc");
  EXPECT_EQ(m.back(), ' ');
}

TEST(ExpressionLimits, NestingPastTheLimitIsAnErrorWithAPosition) {
  TestLayout t = ChainLayout();
  // Relations chain into a deeper tree at every step: a = b = c is (a = b) = c.
  const std::string relations = Joined("ACTIVE", " = ", 5000);
  try {
    // 5000 relations make a left tree 4999 levels deep, which compile must refuse with an Error
    // instead of recursing.
    Expression::compile(relations, t.layout);
    FAIL() << "compiled a 5000-level tree";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
    EXPECT_NE(std::string(e.what()).find("Expression error at position "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
  }
  // A 500-term chain stays under the nesting limit and compiles.
  EXPECT_NO_THROW(Expression::compile(Joined("ACTIVE", " = ", 500), t.layout));
}

TEST(ExpressionLimits, TextPastTheLengthLimitIsRefused) {
  TestLayout t = ChainLayout();
  // Exactly kMaxExpressionLength bytes: "NAME" is 4 and the blanks fill the rest.
  std::string text = "NAME" + std::string(kMaxExpressionLength - 4, ' ');
  EXPECT_NO_THROW(Expression::compile(text, t.layout));
  text += ' ';
  try {
    Expression::compile(text, t.layout);
    FAIL() << "compiled text over the limit";
  } catch (const Error& e) {
    // One byte over is refused, and the position reported is the first byte past the limit,
    // counted from 1.
    EXPECT_NE(std::string(e.what()).find("position " + std::to_string(kMaxExpressionLength + 1) +
                                         ": the expression is longer than"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace xbase
