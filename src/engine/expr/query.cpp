#include "engine/expr/query.h"

#include <memory>

#include "engine/expr/expression.h"

namespace xbase {

namespace {

std::string_view TrimControls(std::string_view expression) {
  while (!expression.empty() && uint8_t(expression.front()) <= ' ') expression.remove_prefix(1);
  while (!expression.empty() && uint8_t(expression.back()) <= ' ') expression.remove_suffix(1);
  return expression;
}

// Compiles a query for `table`, its memo reads going to `table`.
std::shared_ptr<Expression> CompileQuery(const Table& table, std::string_view expression) {
  auto compiled = std::make_shared<Expression>(
      Expression::compile(expression, table.layout(), table.codePage(), table.dateFormat));
  if (compiled->type() != ValueType::Logical)
    throw Error(ErrorKind::InvalidArgument,
                std::string("the query gives a ") + ValueTypeName(compiled->type()) +
                    " value; it must give a logical one (.T. or .F.)");
  const Table* t = &table;
  compiled->setMemoReader(
      [t](uint32_t recno, int field, std::string& out) { out = t->memo(recno, field); });
  return compiled;
}

}  // namespace

void Query(Table& table, std::string_view expression) {
  Query(table, expression, nullptr);
}

void Query(Table& table, std::string_view expression,
           std::shared_ptr<std::vector<uint8_t>> known) {
  if (!table.active()) return;
  expression = TrimControls(expression);
  if (expression.empty()) {
    table.setFilter({});
    return;
  }
  // The filter lives in the table, so the table outlives the memo reader.
  auto compiled = CompileQuery(table, expression);
  table.setFilter([compiled, known](uint32_t recno, std::span<const uint8_t> record) {
    if (known && recno < known->size()) return (*known)[recno] != 0;
    return compiled->logical(RecordRef{record, recno});
  });
}

void Query(Table& table, std::string_view expression, WorkedView view) {
  if (!table.active()) return;
  expression = TrimControls(expression);
  if (expression.empty()) {
    table.setFilter({}, std::move(view));
    return;
  }
  auto compiled = CompileQuery(table, expression);
  table.setFilter(
      [compiled](uint32_t recno, std::span<const uint8_t> record) {
        return compiled->logical(RecordRef{record, recno});
      },
      std::move(view));
}

std::vector<uint8_t> AnswerQuery(const Table& table, std::string_view expression,
                                 TaskProgress* progress) {
  std::vector<uint8_t> answers;
  if (!table.active()) return answers;
  expression = TrimControls(expression);
  if (expression.empty()) return answers;
  auto compiled = CompileQuery(table, expression);
  const uint32_t records = table.recordCount();
  answers.assign(size_t(records) + 1, 0);
  for (uint32_t r = 1; r <= records; ++r) {
    StepEvery(progress, r - 1, records);
    answers[r] = compiled->logical(RecordRef{table.recordBytes(r), r}) ? 1 : 0;
  }
  if (progress) progress->throwIfCancelled();
  return answers;
}

}  // namespace xbase
