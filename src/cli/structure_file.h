// Reading a structure text file for create and alter: UTF-8 (what
// `structure` writes) or the table's code page (what the structure window
// saves), given back in `codePage`.
#pragma once

#include <string>

namespace cli {

// Throws CliError when the file cannot be read.
std::string ReadStructureFile(const std::string& path, int codePage);

}  // namespace cli
