// The table's Query: a filter given as an xBase expression.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace xbase {

// Sets the query of `table`: the view becomes the records, in the current
// order, that are not deleted and for which `expression` (bytes in the
// table's code page) is true; count() gives how many. The view is built once
// and built again when the table is refreshed or the order changes. An empty
// (or all-blank) expression releases the query. A non-empty expression that
// does not compile or does not give a logical value throws Error
// (InvalidArgument) and leaves the current query as it was. Without an open
// table nothing happens.
void Query(Table& table, std::string_view expression);

// The query's answer for every record, worked out ahead of time (on a worker,
// over its own read-only handle of the file): answers[recno] is 1 when the
// record passes, 0 when not; answers[0] is unused. Deleted records get their
// answer too (the view leaves them out anyway). Throws like Query for a bad
// expression, Error(Cancelled) when `progress` is cancelled. An empty
// expression gives no answers.
std::vector<uint8_t> AnswerQuery(const Table& table, std::string_view expression,
                                 TaskProgress* progress);

// The records (ascending) that pass the query and, with `hideDeleted`, are
// not deleted: the view of the query in record-number order, worked out on
// every core in one pass (each record's deletion flag read while the record
// is at hand). Throws like AnswerQuery; an empty expression gives every
// record shown.
std::vector<uint32_t> QueryRows(const Table& table, std::string_view expression, bool hideDeleted,
                                TaskProgress* progress);

// Query with answers already known: while `known` holds answers, the views
// built take each record's answer from it instead of evaluating the
// expression (records past its end are evaluated). The caller empties
// `known` once the views it needed are built (it describes the file as it
// was when answered); from then on every view evaluates the expression, so
// records written later are judged by what they hold.
void Query(Table& table, std::string_view expression,
           std::shared_ptr<std::vector<uint8_t>> known);

// Query with the view under it worked out on a worker (records 1..view.last,
// Table::setFilter with a WorkedView): the window's table takes the rows as
// they are; records past view.last, and every view built later, evaluate the
// expression. Throws like Query for a bad expression (the filter then stays
// as it was).
void Query(Table& table, std::string_view expression, WorkedView view);

}  // namespace xbase
