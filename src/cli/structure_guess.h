// A table's structure guessed from the rows of a file to import (create
// --like): one field per column, named after it (upper-cased, letters,
// digits and '_' only, a letter first, at most 10 bytes, made unique), typed
// by what every non-empty cell of the column holds:
//   L  true/false (or T/F, Y/N, yes/no) everywhere
//   D  dates written yyyy-mm-dd, yyyy.mm.dd or yyyy/mm/dd (a sheet's date
//      cells are such strings)
//   N  numbers, width from the longest, decimals from the most (at most 20
//      wide; wider numbers stay text)
//   C  anything else, as wide as the longest value in the code page
//   M  text longer than 254 bytes
// A column with no value at all is C 1 wide.
#pragma once

#include <string>
#include <vector>

#include "cli/import_source.h"
#include "structure/structure_text.h"

namespace cli {

// The field name column `number` (1-based) is given before it is made
// unique; import matches a column to it when no field has the column's name.
std::string FieldNameFor(const std::string& column, size_t number);

std::vector<ravolin::structure::FieldDefinition> GuessStructure(RowReader& source, int codePage);

}  // namespace cli
