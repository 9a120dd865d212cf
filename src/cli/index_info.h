// The tags of a table's structural index as `info` lists them: one line a
// tag with its name, key expression, key type and length, FOR condition,
// descending and unique flags ("" when the table has no structural index).
#pragma once

#include <string>

#include "engine/table/table.h"

namespace cli {

std::string DescribeTags(const xbase::Table& table);

}  // namespace cli
