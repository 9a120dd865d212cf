// The table's Query: a filter given as an xBase expression.
#pragma once

#include <string_view>

#include "engine/table.h"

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

}  // namespace xbase
