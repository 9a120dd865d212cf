// ravolin-cli COMMAND ARGS... : see commands.h for how commands are added.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/process.h"
#include "common/codepage.h"

namespace {

// Writes one line per registered command, in registry order, after the fixed usage line. The same
// usage strings appear in error messages.
void PrintUsage(std::FILE* out) {  // --help
  std::fprintf(out, "usage: ravolin-cli COMMAND ARGS... [--codepage N|NAME] [--index FILE...] [--stale-index-ok]\ncommands:\n");
  for (const auto& c : cli::CommandRegistry()) std::fprintf(out, "  %s\n", c.usage);
}

// Error messages may hold line breaks. Turning each CR and LF into a space keeps every failure on
// the single stderr line that main prefixes with "ravolin-cli: ".
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  cli::PrepareStandardStreams();
  const std::vector<std::string> words = cli::CommandWords(argc, argv);
  if (words.empty()) {
    std::fprintf(stderr, "ravolin-cli: no command given (try ravolin-cli --help)\n");
    return 1;
  }
  const std::string& name = words[0];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  try {
    cli::CommandArgs args;
    args.words.assign(words.begin() + 1, words.end());
    // The options that every command shares are taken out of the words here, before the command's
    // own parsing sees what is left.
    args.takeIndexFiles();
    args.staleIndexOk = args.takeFlag("stale-index-ok");
    std::string cp = args.takeOption("codepage");
    if (!cp.empty()) {
      args.codePage = ravolin::CodePageFromName(cp);
      // A result of 0 means the name was not recognised. Without --codepage, args.codePage keeps
      // its default.
      if (args.codePage == 0)
        throw cli::CliError("--codepage needs a code page this system knows, as a number (949, 1251, 65001) "
                            "or a name (utf-8, cp1251, euc-kr, windows-949), not '" + cp + "'");
    }
    // The first registered command whose name matches runs, and its return value becomes the exit
    // status.
    for (const auto& c : cli::CommandRegistry())
      if (name == c.name) return c.run(args);
    throw cli::CliError("unknown command '" + name + "' (try ravolin-cli --help)");
  } catch (const std::exception& e) {
    // Flushing stdout first puts output that is already buffered ahead of the message when both
    // streams go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "ravolin-cli: %s\n", OneLine(e.what()).c_str());
    return 1;
  }
}
