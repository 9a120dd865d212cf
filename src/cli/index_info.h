// The tags of a table's structural index as `info` lists them: one line a
// tag with its name, key expression, key type and length, FOR condition,
// descending and unique flags ("" when the table has no structural index).
#pragma once

#include <string>
#include <vector>

#include "engine/table/table.h"

namespace cli {

std::string DescribeTags(const xbase::Table& table);

// One "Index file: PATH" line for each single-index file that belongs to the
// table (found beside it or `named`), with why it is not kept up to date
// when it is not, followed by its order's line as DescribeTags gives it.
std::string DescribeSingleIndexes(const xbase::Table& table, const std::vector<std::string>& named);

}  // namespace cli
