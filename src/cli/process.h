// The tool's seam to its process: the command line and the standard
// streams. process_posix.cpp (Linux) and process_win.cpp (Windows), chosen
// by CMake, keep the system out of the commands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// The words of the command line after the program's name, in UTF-8.
// Windows: taken from the UTF-16 command line (argv would hold them in the
// ANSI code page, where Korean may not fit).
std::vector<std::string> CommandWords(int argc, char** argv);

// Makes standard output and error carry the tool's UTF-8 bytes unchanged:
// on Windows in binary mode (no CR added before LF, so output redirected to
// a file is byte for byte the Linux one) and, on a console, shown as UTF-8
// (the console's output code page is set back when the tool ends).
void PrepareStandardStreams();

// Writes `length` bytes to standard output; throws CliError when refused.
void WriteStandardOutput(const char* bytes, size_t length);

}  // namespace cli
