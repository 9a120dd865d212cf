// The commands of ravolin-cli. Each command lives in its own file and
// registers itself with a static CommandRegistrar:
//
//   static int RunCount(CommandArgs& args);
//   static const CommandRegistrar kCount{"count", "count TABLE [--for EXPR]", RunCount};
//
// A command returns the exit status (0 success). It reports failure by
// throwing (xbase::Error, CliError or any std::exception): main prints the
// message on one line on standard error and exits with 1.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/table/read_faults.h"
#include "engine/table/table.h"

namespace cli {

// A wrong command line or another failure of the tool itself.
class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words after the command name, with the options every command shares
// (--codepage, --index, --stale-index-ok) already taken out.
struct CommandArgs {
  std::vector<std::string> words;
  int codePage = 0;  // --codepage as a number, 0 when not given
  // --index FILE...: single-index files (.ntx, .ndx, .idx) named as the
  // table's, besides those found beside it (Table::indexFiles).
  std::vector<std::string> indexFiles;
  // --stale-index-ok: writes go on past an index this program cannot keep
  // up to date (Table::staleIndexOk).
  bool staleIndexOk = false;

  // Takes out every `--index FILE...` (the index files that follow each;
  // an `--index` followed by no index file is left for the command).
  void takeIndexFiles();

  // Takes out `--name VALUE` (or --name=VALUE); "" when absent.
  std::string takeOption(const std::string& name);
  // Takes out the flag `--name`; true when present.
  bool takeFlag(const std::string& name);
  // After the options: exactly `n` positional words, else CliError(usage).
  void expectPositional(size_t n, const std::string& usage) const;
};

using CommandFunction = int (*)(CommandArgs& args);

struct Command {
  const char* name;
  const char* usage;
  CommandFunction run;
};

std::vector<Command>& CommandRegistry();

struct CommandRegistrar {
  CommandRegistrar(const char* name, const char* usage, CommandFunction run) {
    CommandRegistry().push_back({name, usage, run});
  }
};

// Exit status of a command that finished but met damaged fields on the
// way: it wrote them empty and listed them on standard error.
inline constexpr int kExitDamageReported = 3;

// Prints one "warning: record N, field F: what" line per fault on standard
// error; gives 0 when there are none, else kExitDamageReported.
int ReportReadFaults(const std::vector<xbase::ReadFault>& faults, int codePage);

// Opens a table for reading the way the tool does: the table type from the
// files beside it, shared, read-only; `codePage` overrides the table's.
// A write found interrupted is said on standard error.
void OpenForReading(xbase::Table& table, const std::string& path, int codePage);

// Opens a table for writing the way the write commands do (deleted records
// stay addressable; `exclusive` for the commands that need the table to
// themselves); a write found interrupted is said on standard error.
void OpenForWriting(xbase::Table& table, const CommandArgs& args, bool exclusive);

// One "warning: ..." line on standard error for each note of the open
// table about a write stopped part-way (Table::interruptedWrites): what was
// settled, or that a write was interrupted.
void ReportInterruptedWrites(const xbase::Table& table);

}  // namespace cli
