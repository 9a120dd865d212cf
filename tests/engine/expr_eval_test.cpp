// The expression language on records built here: every operator and function,
// the = / == difference, LIKE with Korean text, blanks, dates, the five forms
// the search help teaches, and compile errors with their positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/expr/expression.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Cp949;
using testing::Ref;
using testing::TestLayout;

// Field order is load-bearing: SampleRecord writes COUNT through fields[14], the memo reader
// expects NOTE as field 10, and ShortRecordReadsAsBlankNotPastItsEnd cuts the record inside
// fields[11], ENAME. A new field belongs at the end, or those indexes must move with it.
TestLayout SampleLayout() {
  TestLayout t;
  t.field("NAME", 'C', 20)
      .field("CITY", 'C', 12)
      .field("ADDR", 'C', 40)
      .field("TEL", 'C', 10)
      .field("PRICE", 'N', 10, 2)
      .field("QTY", 'N', 5)
      .field("JOINED", 'D', 8)
      .field("EMPTYD", 'D', 8)
      .field("ACTIVE", 'L', 1)
      .field("FLAG", 'L', 1)
      .field("NOTE", 'M', 10)
      .field("ENAME", 'C', 10)
      .field("UNAME", 'C', 10)
      .field("YEAR", 'N', 4)
      .field("COUNT", 'I', 4);
  return t;
}

// Fourteen texts fill the fields up to YEAR. TEL, QTY, EMPTYD and NOTE stay blank, and FLAG gets a
// single space, so the cases on blanks and empty dates have something to read. COUNT is an 'I'
// field, so it is written below as raw bytes rather than as text.
std::string SampleRecord(const TestLayout& t) {
  std::string r = t.record({"김민준", "서울특별시", "서울시 중구 중앙동 12", "", "-123.45", "",
                            "20000229", "", "T", " ", "", "Kim Minsu", "똠방각하", "1999"});
  // The four bytes of -7 are copied in the host's byte order, with nothing converting them. COUNT
  // * 2 giving -14 and COUNT * 3 / 2 % 4 giving -2.5 both rest on this value.
  int32_t count = -7;
  std::memcpy(&r[t.layout.fields[14].offset], &count, 4);
  return r;
}

// Both texts are UTF-8 so the table stays readable. The test turns the expression and the expected
// result into code page 949 before it compiles and compares them.
struct Case {
  const char* expression;  // UTF-8
  const char* expected;    // UTF-8, as Expression::toString writes it
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.expression << " -> " << c.expected; }

class ExpressionCases : public ::testing::TestWithParam<Case> {};

// Each case is compiled with code page 949 and the American date form, so CTOD here reads
// mm/dd/yyyy.
TEST_P(ExpressionCases, Evaluates) {
  TestLayout t = SampleLayout();
  std::string record = SampleRecord(t);
  // The date cases below are written in the American form (mm/dd/yyyy); the
  // ANSI form the program uses has its own cases in date_format_test.cpp.
  Expression e =
      Expression::compile(Cp949(GetParam().expression), t.layout, 949, DateFormat::American);
  // The stub stands in for the memo file and also checks its caller. Evaluation must pass record
  // number 7, which Ref gives below, and field 10, which is NOTE. The returned text is 15 bytes:
  // seven Korean characters of two bytes each plus one space, which is why LEN(NOTE) expects 15.
  e.setMemoReader([](uint32_t recno, int field, std::string& out) {
    EXPECT_EQ(recno, 7u);
    EXPECT_EQ(field, 10);
    out = Cp949("회원 메모입니다");
  });
  // Comparing in code-page bytes means a Korean result must match byte for byte, and a UTF-8
  // string would never match.
  EXPECT_EQ(e.toString(Ref(record, 7)), Cp949(GetParam().expected)) << GetParam().expression;
}

// Every expected value is traced from SampleRecord. For example, JOINED is 2000-02-29, so JOINED -
// 60 steps back 29 days to 01-31 and then 31 more to 1999-12-31. PRICE is -123.45, so PRICE +
// 23.45 prints as -100. A change to the record means rechecking the rows that read the changed
// field.
const Case kCases[] = {
    // = begins with, == exact, <> and its spellings, blanks
    {"NAME = \"김\"", "T"},
    {"NAME = \"\"", "T"},
    {"NAME = \"김민준수\"", "F"},
    {"NAME == \"김민준\"", "F"},
    {"TRIM(NAME) == \"김민준\"", "T"},
    {"NAME <> \"김\"", "F"},
    {"NAME # \"이\"", "T"},
    {"NAME != \"이\"", "T"},
    {"TEL = \" \"", "T"},
    {"CITY = \" \"", "F"},
    // ordering: bytes up to the shorter side; a longer left side is equal
    {"NAME > \"김\"", "F"},
    {"NAME >= \"김\"", "T"},
    {"NAME < \"김민준수\"", "T"},
    {"NAME <= \"가\"", "F"},
    {"\"a\" < \"b\"", "T"},
    {"\"ab\" < \"a\"", "F"},
    {"\"a\" < \"ab\"", "T"},
    // $ at character boundaries; "" is never contained
    {"\"민\" $ NAME", "T"},
    {"\"\" $ NAME", "F"},
    {"\"c\" $ UNAME", "F"},  // 똠 is 8C 63: its second byte is not a 'c'
    {"\"회원\" $ NOTE", "T"},
    // LIKE
    {"ADDR like \"%서울%\"", "T"},
    {"ADDR LIKE \"%중앙%\"", "T"},
    {"ADDR Like \"%부산%\"", "F"},
    {"ADDR like \"서울%\"", "T"},
    {"ADDR like \"%12\"", "T"},
    {"ADDR like \"%중앙동\"", "F"},
    {"ADDR like \"서울시 __ %\"", "T"},
    {"ADDR like \"서울시 ____ %\"", "F"},
    {"ADDR like \"%중_동%\"", "T"},
    {"ADDR like \"%\"", "T"},
    {"NAME like \"김민준\"", "T"},
    {"NAME like \"김_준\"", "T"},
    {"NAME like \"김__준\"", "F"},
    {"UNAME like \"%c%\"", "F"},
    {"UNAME like \"_방%\"", "T"},
    {"ENAME like \"Kim%\"", "T"},
    {"ENAME like \"kim%\"", "F"},
    {"UPPER(ENAME) like \"KIM M_NSU\"", "T"},
    {"TEL like \"\"", "T"},
    // the search help's five forms and their combinations
    {"addr = \"서울\"", "T"},
    {"addr like \"%서울%\"", "T"},
    {"(addr like \"%서울%\") .and. (addr like \"%중앙%\")", "T"},
    {"(addr like \"%부산%\") .or. (addr like \"%중앙%\")", "T"},
    {".not. (addr like \"%서울%\")", "F"},
    {"(addr like \"%중앙%\") .and. .not. (addr like \"%서울%\")", "F"},
    {"tel = \" \"", "T"},
    {"trim(name) == \"김민준\"", "T"},
    // arithmetic and concatenation
    {"PRICE + 23.45", "-100"},
    {"PRICE * 2", "-246.9"},
    {"-PRICE", "123.45"},
    {"+QTY", "0"},
    {"2 + 3 * 4", "14"},
    {"(2 + 3) * 4", "20"},
    {"10 / 4", "2.5"},
    {"7 % 3", "1"},
    {"1 / 0", "0"},
    {"2 - 3 - 4", "-5"},
    {"QTY = 0.AND.QTY < 1.", "T"},
    {"\"ab  \" + \"cd\"", "ab  cd"},
    {"\"ab  \" - \"cd\"", "abcd  "},
    {"TRIM(CITY) + \"시\"", "서울특별시시"},
    {"COUNT * 2", "-14"},
    // chains of one operator work left to right, the type changing on the way
    {"NAME - \"x\" + \"y\"", "김민준x              y"},
    {"TRIM(CITY) - ENAME + \"!\"", "서울특별시Kim Minsu !"},
    {"JOINED + 1 - 2 + 3", "20000302"},
    {"JOINED - {^2000-01-01} + 1", "60"},
    {"1 + JOINED - JOINED", "1"},
    {"QTY + 2 * 3 - 1 / 4", "5.75"},
    {"COUNT * 3 / 2 % 4", "-2.5"},
    // numbers too large for any integer: held, never undefined
    {"JOINED + 99999999999999999999", "        "},
    {"JOINED - 99999999999999999999", "        "},
    {"99999999999999999999 + JOINED", "        "},
    {"SUBSTR(\"abc\", 99999999999999999999)", ""},
    {"SUBSTR(\"abc\", -99999999999999999999, 99999999999999999999)", "abc"},
    {"LEFT(\"abc\", 99999999999999999999)", "abc"},
    {"RIGHT(\"abc\", -99999999999999999999)", ""},
    {"LEN(SPACE(99999999999999999999))", "65535"},
    {"LEN(REPLICATE(\"ab\", 99999999999999999999))", "65535"},
    {"LEN(STR(99999999999999999999, 99999999999999999999, 99999999999999999999))", "65535"},
    {"ROUND(1234.5, -99999999999999999999)", "0"},
    // blanks
    {"QTY = 0", "T"},
    {"EMPTY(QTY)", "T"},
    {"EMPTY(TEL)", "T"},
    {"EMPTY(NAME)", "F"},
    {"EMPTY(EMPTYD)", "T"},
    {"EMPTY(FLAG)", "T"},
    {"FLAG", "F"},
    {"ACTIVE", "T"},
    // dates
    {"JOINED = CTOD(\"02/29/2000\")", "T"},
    {"JOINED = {^2000-02-29}", "T"},
    {"JOINED", "20000229"},
    {"DTOS(JOINED)", "20000229"},
    {"DTOC(JOINED)", "02/29/2000"},
    {"DTOS(EMPTYD)", "        "},
    {"DTOC(EMPTYD)", "  /  /    "},
    {"EMPTYD < JOINED", "T"},
    {"EMPTYD = CTOD(\"\")", "T"},
    {"YEAR(JOINED)", "2000"},
    {"MONTH(JOINED)", "2"},
    {"DAY(JOINED)", "29"},
    {"JOINED + 1", "20000301"},
    {"1 + JOINED", "20000301"},
    {"JOINED - 60", "19991231"},
    {"JOINED - CTOD(\"01/01/2000\")", "59"},
    {"JOINED - EMPTYD", "0"},
    {"CTOD(\"13/01/2000\")", "        "},
    {"CTOD(\"02/30/2000\")", "        "},
    {"CTOD(\"1/2/99\")", "19990102"},
    {"DATE() > JOINED", "T"},
    {"EMPTYD + 1", "        "},
    // character functions
    {"SUBSTR(NAME, 3, 2)", "민"},
    {"SUBSTR(\"abcdef\", 3)", "cdef"},
    {"SUBSTR(\"abcdef\", -2)", "ef"},
    {"SUBSTR(\"abc\", 5)", ""},
    {"SUBSTR(\"abc\", 2, 0)", ""},
    {"LEFT(\"abc\", 2)", "ab"},
    {"LEFT(\"abc\", 9)", "abc"},
    {"RIGHT(\"abc\", 2)", "bc"},
    {"RIGHT(TRIM(NAME), 2)", "준"},
    {"LEN(NAME)", "20"},
    {"LEN(TRIM(NAME))", "6"},
    {"LEN(NOTE)", "15"},
    {"AT(\"b\", \"abcb\")", "2"},
    {"RAT(\"b\", \"abcb\")", "4"},
    {"AT(\"x\", \"abc\")", "0"},
    {"AT(\"c\", UNAME)", "0"},
    {"AT(\"방\", UNAME)", "3"},
    {"SPACE(3)", "   "},
    {"REPLICATE(\"ab\", 3)", "ababab"},
    {"STR(123.456, 8, 2)", "  123.46"},
    {"STR(5)", "         5"},
    {"STR(PRICE)", "   -123.45"},  // a field's own width and decimals
    {"STR(PRICE, 6)", "  -123"},
    {"STR(PRICE * 1)", "      -123"},
    {"STR(12345, 3)", "***"},
    {"STR(2.5, 1)", "3"},
    {"STR(-0.001, 5, 2)", " 0.00"},
    {"STRZERO(5, 4)", "0005"},
    {"STRZERO(-5, 4)", "-005"},
    {"VAL(\"  12.5abc\")", "12.5"},
    {"VAL(\"   \")", "0"},
    {"VAL(\"-3\")", "-3"},
    {"LTRIM(\"  a \")", "a "},
    {"ALLTRIM(\"  a  \")", "a"},
    {"RTRIM(\"a  \")", "a"},
    {"UPPER(\"abc똠\")", "ABC똠"},
    {"UPPER(UNAME) == UNAME", "T"},
    {"LOWER(\"ABC똠\")", "abc똠"},
    {"UPPER(ENAME)", "KIM MINSU "},
    // IIF, numbers, logical
    {"IIF(ACTIVE, \"예\", \"아니오\")", "예"},
    {"IIF(.F., 1, 2)", "2"},
    {"ABS(-2)", "2"},
    {"INT(-2.7)", "-2"},
    {"ROUND(2.345, 2)", "2.35"},
    {"ROUND(1.005, 2)", "1.01"},
    {"ROUND(-2.5, 0)", "-3"},
    {"ROUND(1234, -2)", "1200"},
    {"MIN(3, 2)", "2"},
    {"MAX(3, 2)", "3"},
    {"MAX(\"a\", \"b\")", "b"},
    {"MIN(JOINED, EMPTYD)", "        "},
    {"DELETED()", "F"},
    {"RECNO()", "7"},
    {".T. .AND. .F.", "F"},
    {".T. .OR. .F.", "T"},
    {"!.F.", "T"},
    {".NOT. .T.", "F"},
    {".Y. .and. !.N.", "T"},
    {"ACTIVE = .T.", "T"},
    {".F. < .T.", "T"},
    // precedence: .NOT. is looser than a relation, .AND. tighter than .OR.
    {".NOT. NAME = \"이\"", "T"},
    {".T. .OR. .T. .AND. .F.", "T"},
    {"(.T. .OR. .T.) .AND. .F.", "F"},
    // names without regard to case; a field and a function of the same name
    {"name = \"김\"", "T"},
    {"Iif(active, 1, 2)", "1"},
    {"YEAR", "1999"},
    {"YEAR(JOINED) - YEAR", "1"},
    // string literal forms
    {"'abc' == [abc]", "T"},
    {"[it's] == \"it's\"", "T"},
    {"NOTE = \"회원\"", "T"},
};

// Named by their place in the table and the expression's ASCII letters.
INSTANTIATE_TEST_SUITE_P(Table, ExpressionCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // The index prefix keeps names unique, because CaseName keeps only
                           // ASCII letters and digits. NAME = "김" and NAME = "" would both reduce
                           // to "NAME" without it.
                           return std::to_string(info.index) + "_" +
                                  testutil::CaseName(info.param.expression);
                         });

// The position is 1-based and points at the offending token. In NAME = 1 the = is character 6, so
// the type mismatch is reported there. The reason only has to appear somewhere in the message.
struct ErrorCase {
  const char* expression;
  int position;
  const char* reason;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.expression << " -> position " << c.position << ": " << c.reason;
}

class ExpressionErrors : public ::testing::TestWithParam<ErrorCase> {};

// No date format is passed here, so the errors must come out the same under the default form.
TEST_P(ExpressionErrors, ReportPositionAndReason) {
  TestLayout t = SampleLayout();
  try {
    Expression::compile(Cp949(GetParam().expression), t.layout, 949);
    // FAIL returns from the test function, so a compile that succeeds never reaches the catch.
    FAIL() << "compiled: " << GetParam().expression;
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidArgument);
    std::string message = e.what();
    EXPECT_NE(message.find("position " + std::to_string(GetParam().position) + ":"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
  }
}

// Positions count bytes of the text. In NAME = "a" x the stray x is byte 12: NAME takes 1 to 4,
// the blank 5, = 6, the blank 7, the quoted a 8 to 10, and the blank 11. The empty expression
// still reports position 1.
const ErrorCase kErrors[] = {
    {"ADDRX = \"a\"", 1, "unknown name \"ADDRX\""},
    {"NAME = 1", 6, "type mismatch"},
    {"SUBSTR(NAME)", 1, "SUBSTR takes 2 to 3 arguments, not 1"},
    {"DATE(1)", 1, "DATE takes 0 arguments"},
    {"LEN(PRICE)", 5, "argument 1 of LEN must be character"},
    {"NAME = \"a\" x", 12, "text left over"},
    {"NAME = \"a\")", 11, ") without its ("},
    {"NAME = \"abc", 8, "not closed"},
    {"(NAME = \"a\"", 12, ") is missing"},
    {"FOO(1)", 1, "unknown function \"FOO\""},
    {".T. .AND.", 10, "ends too early"},
    {"NAME .XOR. NAME", 6, "unknown operator"},
    {"PRICE + \"a\"", 7, "type mismatch"},
    {"{^2000-13-01}", 1, "not a date"},
    {"IIF(.T., 1, \"a\")", 13, "argument 3 of IIF must be numeric"},
    {".NOT. NAME", 1, ".NOT. needs a logical value"},
    {"NAME .AND. .T.", 6, ".AND. needs a logical value"},
    {"ADDR like 1", 6, "LIKE needs a character value"},
    {"1 $ NAME", 3, "$ needs a character value"},
    {"JOINED * 2", 8, "* needs a numeric value"},
    {"NAME = @", 8, "unexpected character"},
    {"주소 = \"a\"", 1, "unknown name"},
    {"", 1, "ends too early"},
};

// Names come from the reason, with the index in front, because two rows share "type mismatch" and
// two share "ends too early".
INSTANTIATE_TEST_SUITE_P(Table, ExpressionErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) {
                           return std::to_string(info.index) + "_" + testutil::CaseName(info.param.reason);
                         });

// The last byte of the text is 0xB1 with nothing after it. It sits at byte 18, after the 17 bytes
// of NAME = "a" .and. and its blank, and the error must point exactly there.
TEST(Expression, LeadByteAloneAtTheEndIsAnError) {
  TestLayout t = SampleLayout();
  try {
    Expression::compile("NAME = \"a\" .and. \xB1", t.layout);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("position 18: unexpected character"), std::string::npos)
        << e.what();
  }
}

// Five thousand levels of ( or of ! must come back as an Error rather than overrun the stack
// during compilation. Any kind of Error is accepted.
TEST(Expression, DeepNestingIsAnErrorNotACrash) {
  TestLayout t = SampleLayout();
  std::string text(5000, '(');
  EXPECT_THROW(Expression::compile(text + "1", t.layout), Error);
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "!";
  EXPECT_THROW(Expression::compile(nots + ".T.", t.layout), Error);
}

// This checks the search help's advice for an exact match. Of the five values, only "중앙동" equals
// itself once trimmed with ==. The = prefix form also accepts the three values that begin with 중앙동
// and rejects 중앙1동, so it counts 4. logical returns a bool, and each one adds 0 or 1.
TEST(Expression, TheExactMatchFormExcludesLongerValues) {
  TestLayout t;
  t.field("DONG", 'C', 12);
  Expression e = Expression::compile(Cp949("trim(dong) == \"중앙동\""), t.layout);
  Expression begins = Expression::compile(Cp949("dong = \"중앙동\""), t.layout);
  const char* values[] = {"중앙1동", "중앙동상가", "중앙동 빌딩", "중앙동 1가", "중앙동"};
  int exact = 0, prefix = 0;
  for (const char* v : values) {
    std::string r = t.record({v});
    exact += e.logical(Ref(r));
    prefix += begins.logical(Ref(r));
  }
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(prefix, 4);
}

// The record is cut 3 bytes into the 10-byte ENAME. The field must then read as empty, not as the
// partial "Kim" or as bytes past the end. The full record gives the padded "Kim Minsu ".
TEST(Expression, ShortRecordReadsAsBlankNotPastItsEnd) {
  TestLayout t = SampleLayout();
  std::string record = SampleRecord(t);
  Expression e = Expression::compile("ENAME", t.layout);
  std::string shortRecord = record.substr(0, t.layout.fields[11].offset + 3);
  EXPECT_EQ(e.text(Ref(shortRecord)), "");
  EXPECT_EQ(e.text(Ref(record)), "Kim Minsu ");
}

// The type follows the field type. isMemoField holds only for a bare memo field, so a function of
// one no longer counts. Asking a character expression for a logical result throws Error.
TEST(Expression, TypeAndMemoKey) {
  TestLayout t = SampleLayout();
  EXPECT_EQ(Expression::compile("NAME", t.layout).type(), ValueType::Character);
  EXPECT_EQ(Expression::compile("PRICE", t.layout).type(), ValueType::Numeric);
  EXPECT_EQ(Expression::compile("JOINED", t.layout).type(), ValueType::Date);
  EXPECT_EQ(Expression::compile("ACTIVE", t.layout).type(), ValueType::Logical);
  EXPECT_TRUE(Expression::compile("NOTE", t.layout).isMemoField());
  EXPECT_FALSE(Expression::compile("LEFT(NOTE, 5)", t.layout).isMemoField());
  Expression e = Expression::compile("NAME", t.layout);
  std::string record = SampleRecord(t);
  EXPECT_THROW(e.logical(Ref(record)), Error);
}

// The second argument of t.record sets the record's deleted flag, and DELETED() must read that
// flag rather than any field.
TEST(Expression, DeletedReadsTheFlag) {
  TestLayout t = SampleLayout();
  Expression e = Expression::compile("DELETED()", t.layout);
  EXPECT_TRUE(e.logical(Ref(t.record({"a"}, true))));
  EXPECT_FALSE(e.logical(Ref(t.record({"a"}, false))));
}

// LikeMatch and FindAligned are called directly with code page 949's CharSteps. % must backtrack:
// in a%b%d the first b is followed by c, so the match has to retry from the later b. The pattern
// __ counts characters, so it matches two double-byte Korean characters but ___ does not.
// FindAligned returns byte offset 2 for c and skips the c-valued trail byte of 똠 at offset 1.
TEST(Expression, LikeMatchBacktracksOverCharacters) {
  const ravolin::CharSteps steps(949);
  const ravolin::CharSteps* lead = &steps;
  EXPECT_TRUE(LikeMatch("abcabd", "%ab_", lead));
  EXPECT_TRUE(LikeMatch("abcabd", "a%b%d", lead));
  EXPECT_FALSE(LikeMatch("abcabd", "a%b%e", lead));
  EXPECT_TRUE(LikeMatch("", "%%", lead));
  EXPECT_FALSE(LikeMatch("", "_", lead));
  EXPECT_TRUE(LikeMatch(Cp949("똠방"), "__", lead));
  EXPECT_FALSE(LikeMatch(Cp949("똠방"), "___", lead));
  EXPECT_EQ(FindAligned(Cp949("똠c"), "c", lead), 2u);
}

}  // namespace
}  // namespace xbase
