// One stream read out of a compound file (the container of .xls
// workbooks): header, FAT (through the header's DIFAT entries and the DIFAT
// sector chain), directory, and the mini stream with its mini-FAT for
// streams below the cutoff.
//
// Every offset, sector number and length is checked against the file
// before it is used, and every chain is walked at most once per sector, so
// a damaged file (a chain that loops, a sector past the end, a stream
// longer than its chain) ends in a SheetError saying what is wrong, never in
// a read past the bytes or an endless walk.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/sheet_cells.h"

namespace cli {

// True when `bytes` start with the compound file's signature.
bool IsCompoundFile(std::string_view bytes);

// The bytes of the first stream whose name is one of `names` (compared
// without case). Throws SheetError when the file is not a sound compound
// file or has no such stream.
std::string ReadCompoundStream(std::string_view bytes, std::initializer_list<std::u16string_view> names);

}  // namespace cli
