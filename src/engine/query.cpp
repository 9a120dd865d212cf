/*
 * Compiles a query expression into the table's filter; the filter captures the compiled expression
 * through a shared pointer, which keeps it alive.
 */
#include "engine/query.h"

#include <memory>

#include "engine/expr.h"

namespace xbase {

void Query(Table& table, std::string_view expression) {
  if (!table.active()) return;
  while (!expression.empty() && uint8_t(expression.front()) <= ' ') expression.remove_prefix(1);
  while (!expression.empty() && uint8_t(expression.back()) <= ' ') expression.remove_suffix(1);
  // Trimming drops every byte up to the space character, control bytes included, so an all-blank
  // text clears the filter.
  if (expression.empty()) {
    table.setFilter({});
    return;
  }
  auto compiled = std::make_shared<Expression>(
      Expression::compile(expression, table.layout(), table.codePage()));
  // The type is checked before setFilter, so a rejected query leaves the current filter in place.
  if (compiled->type() != ValueType::Logical)
    throw Error(ErrorKind::InvalidArgument,
                std::string("the query gives a ") + ValueTypeName(compiled->type()) +
                    " value; it must give a logical one (.T. or .F.)");
  // The filter lives in the table, so the table outlives the reader.
  const Table* t = &table;
  compiled->setMemoReader(
      [t](uint32_t recno, int field, std::string& out) { out = t->memo(recno, field); });
  table.setFilter([compiled](uint32_t recno, std::span<const uint8_t> record) {
    return compiled->logical(RecordRef{record, recno});
  });
}

}  // namespace xbase
