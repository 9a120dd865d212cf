#include "engine/expr/query.h"

#include <memory>

#include "engine/base/record_ranges.h"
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
  RecordPass pass;
  pass.last = table.recordCount();
  pass.progress = progress;
  // Each slot evaluates with its own compiled copy: evaluation keeps
  // scratch values in the expression. Every range writes its own answers.
  std::vector<std::shared_ptr<Expression>> compiled(pass.slots());
  for (auto& c : compiled) c = CompileQuery(table, expression);
  answers.assign(size_t(pass.last) + 1, 0);
  RunRecordPass(
      pass,
      [&](unsigned slot, uint32_t first, uint32_t last) {
        Expression& e = *compiled[slot];
        for (uint32_t r = first;; ++r) {
          answers[r] = e.logical(RecordRef{table.recordBytes(r), r}) ? 1 : 0;
          if (r == last) break;
        }
      },
      [](unsigned) { return true; });
  if (progress) progress->throwIfCancelled();
  return answers;
}

}  // namespace xbase
