// CTOD and DTOC in the table environment's date format: ANSI yyyy.mm.dd with
// the century, as the grid shows dates. Two-digit years, blank and malformed
// texts (the empty date, never an error), the round trip, and filters on a
// small table that went wrong while CTOD read only mm/dd/yyyy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/calendar.h"
#include "engine/base/date_format.h"
#include "engine/expr/expression.h"
#include "engine/expr/query.h"
#include "engine/table/table.h"
#include "expr_test_support.h"

namespace xbase {
namespace {

using testing::Ref;
using testing::TempDir;
using testing::TestLayout;
using testing::WriteTable;

TestLayout DatesLayout() {
  TestLayout t;
  t.field("NAME", 'C', 10).field("JOINED", 'D', 8).field("EMPTYD", 'D', 8).field("TYPED", 'C', 12);
  return t;
}

struct DateCase {
  const char* name;
  const char* expression;
  const char* expected;  // as Expression::toString writes it (dates yyyymmdd)
};

void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

class AnsiDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(AnsiDates, Evaluates) {
  TestLayout t = DatesLayout();
  // TYPED holds a date as a user would type it, so CTOD reads a field and
  // not only a constant the compiler folds.
  const std::string record = t.record({"kim", "19980101", "", "2001.02.03"});
  Expression e = Expression::compile(GetParam().expression, t.layout, 949, DateFormat::Ansi);
  EXPECT_EQ(e.toString(Ref(record)), GetParam().expected) << GetParam().expression;
}

const DateCase kAnsiCases[] = {
    {"CtodReadsAnsi", "CTOD(\"2010.01.01\")", "20100101"},
    {"CtodReadsAField", "CTOD(TYPED)", "20010203"},
    {"CtodTakesAnySeparator", "CTOD(\"2010-1-5\")", "20100105"},
    {"CtodSkipsLeadingBlanks", "CTOD(\"  2010/01/05\")", "20100105"},
    {"CtodIgnoresTextAfterTheDay", "CTOD(\"2010.01.05 12:30\")", "20100105"},
    {"TwoDigitYearBelowFiftyIsThe2000s", "CTOD(\"10.01.01\")", "20100101"},
    {"TwoDigitYear49IsTheLastOfThe2000s", "CTOD(\"49.12.31\")", "20491231"},
    {"TwoDigitYear50IsTheFirstOfThe1900s", "CTOD(\"50.01.01\")", "19500101"},
    {"TwoDigitYear98IsThe1900s", "CTOD(\"98.01.02\")", "19980102"},
    {"OneDigitYear", "CTOD(\"5.3.4\")", "20050304"},
    {"FourDigitYearAsWritten", "CTOD(\"0098.01.02\")", "00980102"},
    {"EmptyTextIsTheEmptyDate", "CTOD(\"\")", "        "},
    {"BlanksAreTheEmptyDate", "CTOD(\"          \")", "        "},
    {"DtocsBlankFormIsTheEmptyDate", "CTOD(\"    .  .  \")", "        "},
    {"NoMonth13", "CTOD(\"2010.13.01\")", "        "},
    {"NoFebruary30", "CTOD(\"2010.02.30\")", "        "},
    {"LeapDay", "CTOD(\"2000.02.29\")", "20000229"},
    {"NoLeapDayIn1900", "CTOD(\"1900.02.29\")", "        "},
    {"WordsAreTheEmptyDate", "CTOD(\"hello\")", "        "},
    {"TwoNumbersAreTheEmptyDate", "CTOD(\"2010.01\")", "        "},
    {"DigitsWithoutSeparatorsAreTheEmptyDate", "CTOD(\"20100101\")", "        "},
    {"AnEmptyNumberIsTheEmptyDate", "CTOD(\"2010..01\")", "        "},
    {"FiveDigitYearIsTheEmptyDate", "CTOD(\"02010.01.01\")", "        "},
    {"ThreeDigitMonthIsTheEmptyDate", "CTOD(\"2010.001.01\")", "        "},
    {"AmericanTextIsNotMisread", "CTOD(\"01/02/2010\")", "        "},
    {"DtocWritesAnsi", "DTOC(JOINED)", "1998.01.01"},
    {"DtocOfTheEmptyDate", "DTOC(EMPTYD)", "    .  .  "},
    {"DtosStaysDigits", "DTOS(JOINED)", "19980101"},
    {"DtocComparesWithAnsiText", "DTOC(JOINED) = \"1998.01.01\"", "T"},
    {"FieldComparesWithCtod", "JOINED < CTOD(\"2010.01.01\")", "T"},
    {"RoundTripOfADate", "CTOD(DTOC(JOINED)) = JOINED", "T"},
    {"RoundTripOfTheEmptyDate", "EMPTY(CTOD(DTOC(EMPTYD)))", "T"},
    {"RoundTripOfText", "DTOC(CTOD(\"2010.1.5\"))", "2010.01.05"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AnsiDates, ::testing::ValuesIn(kAnsiCases),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                           return std::string(info.param.name);
                         });

// A day written and read back is the same day, in both formats: every day
// of 1899-2101 (the two-digit-year window and the century turns) and every
// 29th day from the first day of the calendar to the last.
TEST(DateFormat, WrittenDatesReadBackAsThemselves) {
  std::vector<int32_t> days;
  for (int32_t d = DayNumber(1899, 1, 1); d <= DayNumber(2101, 12, 31); ++d) days.push_back(d);
  for (int32_t d = DayNumber(1, 1, 1); d <= DayNumber(9999, 12, 31); d += 29) days.push_back(d);
  days.push_back(DayNumber(9999, 12, 31));
  for (DateFormat format : {DateFormat::Ansi, DateFormat::American}) {
    int wrong = 0;
    for (int32_t day : days) {
      char text[kDateTextLength];
      WriteDate(day, format, text);
      if (ReadDate(std::string_view(text, kDateTextLength), format) != day && wrong++ == 0)
        ADD_FAILURE() << "day " << day << " written as " << std::string(text, kDateTextLength);
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The filters of the fault report on a table of four members: a CTOD that
// read nothing kept every record, and a DTOC in the other form matched none.
struct FilterCase {
  const char* name;
  const char* filter;
  std::vector<uint32_t> kept;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class AnsiDateFilters : public ::testing::TestWithParam<FilterCase> {
 protected:
  void SetUp() override {
    TestLayout t = DatesLayout();
    WriteTable(dir_.file("members.dbf"), t.layout,
               {t.record({"old", "19980101"}), t.record({"eve", "20091231"}),
                t.record({"new", "20100101"}), t.record({"none", ""})});
    table_.tableType = TableType::SXFOX;
    table_.databaseName = dir_.path();
    table_.tableName = "members.dbf";
    table_.open();
  }
  TempDir dir_;
  Table table_;
};

TEST_P(AnsiDateFilters, KeepsTheRecordsTheDateNames) {
  Query(table_, GetParam().filter);
  std::vector<uint32_t> kept;
  for (uint32_t row = 0; row < table_.count(); ++row) kept.push_back(table_.recnoAt(row));
  EXPECT_EQ(kept, GetParam().kept) << GetParam().filter;
}

const FilterCase kFilterCases[] = {
    {"FromADate", "JOINED >= CTOD(\"2010.01.01\")", {3}},
    {"BeforeATwoDigitYear", "JOINED < CTOD(\"10.01.01\")", {1, 2, 4}},
    {"DtocEqualsAnsiText", "DTOC(JOINED) = \"1998.01.01\"", {1}},
    {"NoSuchDayIsTheEmptyDate", "JOINED = CTOD(\"2010.02.30\")", {4}},
    {"AmericanTextIsTheEmptyDate", "JOINED = CTOD(\"01/01/2010\")", {4}},
};

INSTANTIATE_TEST_SUITE_P(Filters, AnsiDateFilters, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace xbase
