/*
 * Turns a query expression into a table filter or into answers worked out ahead of time. Each
 * entry point trims control bytes and blanks, treats empty text as no query, and compiles through
 * CompileQuery, which insists on a logical result and sends memo reads back to the table. The
 * Query overloads install a closure on the Table. AnswerQuery and QueryRows evaluate every record
 * in parallel ranges through QueryPass, with one compiled Expression per slot, and collect the
 * results in record order.
 */
#include "engine/expr/query.h"

#include <functional>
#include <memory>

#include "engine/base/record_ranges.h"
#include "engine/expr/expression.h"
#include "engine/table/dbf_header.h"
#include "engine/table/read_faults.h"
#include "engine/table/records_ahead.h"
#include "engine/table/view_rows.h"

namespace xbase {

namespace {

std::string_view TrimControls(std::string_view expression) {
  while (!expression.empty() && uint8_t(expression.front()) <= ' ') expression.remove_prefix(1);
  while (!expression.empty() && uint8_t(expression.back()) <= ' ') expression.remove_suffix(1);
  return expression;
}

// Compiles a query for `table`, its memo reads going to `table`.
std::shared_ptr<Expression> CompileQuery(const Table& table, std::string_view expression) {
  // Errors from compile come out before the type check, so both kinds of bad expression throw from
  // here.
  auto compiled = std::make_shared<Expression>(
      Expression::compile(expression, table.layout(), table.codePage(), table.dateFormat));
  if (compiled->type() != ValueType::Logical)
    throw Error(ErrorKind::InvalidArgument,
                std::string("the query gives a ") + ValueTypeName(compiled->type()) +
                    " value; it must give a logical one (.T. or .F.)");
  // The reader holds a raw pointer to the table, so it is valid only while the table lives.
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
  // Without an open table the filter is left untouched.
  if (!table.active()) return;
  expression = TrimControls(expression);
  if (expression.empty()) {
    table.setFilter({});
    return;
  }
  // The filter lives in the table, so the table outlives the memo reader.
  auto compiled = CompileQuery(table, expression);
  table.setFilter([compiled, known](uint32_t recno, std::span<const uint8_t> record) {
    // known is shared with the caller, so emptying it makes every later call evaluate. With
    // answers for records 1..100 (size 101), record 101, appended later, is evaluated.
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
  // Same order as the first overload: compile first, so a failure leaves the filter and the view
  // untouched.
  auto compiled = CompileQuery(table, expression);
  table.setFilter(
      [compiled](uint32_t recno, std::span<const uint8_t> record) {
        return compiled->logical(RecordRef{record, recno});
      },
      std::move(view));
}

namespace {

// A pass of a compiled query over every record, on every core: `work`
// evaluates a range with its slot's own copy of the expression (evaluation
// keeps scratch values in it), `join` takes the ranges in record order.
void QueryPass(const Table& table, std::string_view expression, TaskProgress* progress,
               const std::function<void(unsigned slots)>& prepare,
               const std::function<void(Expression& e, unsigned slot, uint32_t first, uint32_t last)>& work,
               const std::function<bool(unsigned slot)>& join) {
  // The pass covers records up to the count taken now; records appended during the pass are not
  // visited.
  RecordPass pass;
  pass.last = table.recordCount();
  pass.progress = progress;
  std::vector<std::shared_ptr<Expression>> compiled(pass.slots());
  // Each slot's expression is compiled before prepare runs, so a bad expression throws before any
  // output is sized.
  for (auto& c : compiled) c = CompileQuery(table, expression);
  prepare(pass.slots());
  RunRecordPass(
      pass, [&](unsigned slot, uint32_t first, uint32_t last) { work(*compiled[slot], slot, first, last); },
      join);
  // Cancellation is checked once the pass has ended.
  if (progress) progress->throwIfCancelled();
}

}  // namespace

// Ranges write disjoint indexes of one shared vector, so join has nothing to gather. The vector is
// sized recordCount + 1 so that it can be indexed by record number, with answers[0] left 0.
std::vector<uint8_t> AnswerQuery(const Table& table, std::string_view expression,
                                 TaskProgress* progress) {
  std::vector<uint8_t> answers;
  if (!table.active()) return answers;
  expression = TrimControls(expression);
  if (expression.empty()) return answers;
  // Every range writes its own answers.
  QueryPass(
      table, expression, progress, [&](unsigned) { answers.assign(size_t(table.recordCount()) + 1, 0); },
      [&](Expression& e, unsigned, uint32_t first, uint32_t last) {
        const RecordsAhead ahead(table, last);
        // The loop stops on r == last rather than testing r <= last, so it runs at least once and
        // never wraps when last is the largest uint32_t.
        for (uint32_t r = first;; ++r) {
          // RecordsAhead, set up for this range's last record, is told about each record before
          // its bytes are read.
          ahead.at(r);
          answers[r] = e.logical(RecordRef{table.recordBytes(r), r}) ? 1 : 0;
          if (r == last) break;
        }
      },
      [](unsigned) { return true; });
  return answers;
}

// Each slot gathers its range's rows in its own vector, and join appends them in range order. This
// keeps the result ascending without sorting.
std::vector<uint32_t> QueryRows(const Table& table, std::string_view expression, bool hideDeleted,
                                TaskProgress* progress) {
  std::vector<uint32_t> rows;
  if (!table.active()) return rows;
  expression = TrimControls(expression);
  if (expression.empty()) return ViewRowsInRecordOrder(table, hideDeleted, {}, progress);
  std::vector<OwnLine<std::vector<uint32_t>>> found;
  QueryPass(
      table, expression, progress, [&](unsigned slots) { found.resize(slots); },
      [&](Expression& e, unsigned slot, uint32_t first, uint32_t last) {
        std::vector<uint32_t>& out = found[slot].value;
        // Each range starts from an empty list, so the vector holds only the rows join is about to
        // append.
        out.clear();
        const RecordsAhead ahead(table, last);
        for (uint32_t r = first;; ++r) {
          ahead.at(r);
          const std::span<const uint8_t> record = table.recordBytes(r);
          // The deletion flag is the record's first byte. A hidden deleted record is skipped
          // without evaluating the expression.
          if (!(hideDeleted && record[0] == kDeleted) && e.logical(RecordRef{record, r})) out.push_back(r);
          if (r == last) break;
        }
      },
      [&](unsigned slot) {
        rows.insert(rows.end(), found[slot].value.begin(), found[slot].value.end());
        return true;
      });
  // Flags and values read past a cut by another program were zeros, not records.
  RequireRecordsStillInFile(table, table.recordCount());
  return rows;
}

}  // namespace xbase
