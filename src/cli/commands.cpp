/*
 * The shared command-line plumbing lives here: a registry that static registrars fill, option
 * takers that erase the words they consume from CommandArgs::words, and helpers that open a table
 * and print its warnings. Because each taker removes what it used, a command takes all its options
 * first and calls expectPositional last, where any "--" word still left is refused as unknown. The
 * warning printers flush standard output first, so lines already printed there come out before the
 * warnings when both streams share one terminal.
 */
#include "cli/commands.h"

#include <algorithm>
#include <cstdio>

#include "common/codepage.h"
#include "engine/base/platform_file.h"

namespace cli {

std::vector<Command>& CommandRegistry() {
  // A function-local static is built on first use, so registrars running in other files' static
  // initializers can push into it before main whatever order those files are initialized in.
  static std::vector<Command> registry;
  return registry;
}

// Only the first occurrence is taken; a repeated option needs another call. Example: words
// {"t","--to","866"} gives "866" and leaves {"t"}; {"t","--to=866"} does the same. An explicit
// "--to=" also gives "", which the caller cannot tell from absence.
std::string CommandArgs::takeOption(const std::string& name) {
  const std::string flag = "--" + name;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == flag) {
      // A flag given as the last word has no value to take, so it fails rather than returning "".
      if (i + 1 >= words.size()) throw CliError(flag + " needs a value");
      std::string value = words[i + 1];
      words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
      return value;
    }
    // rfind at position 0 is a prefix test: true only when the word starts with "--name=".
    if (words[i].rfind(flag + "=", 0) == 0) {
      std::string value = words[i].substr(flag.size() + 1);
      words.erase(words.begin() + static_cast<long>(i));
      return value;
    }
  }
  return {};
}

void CommandArgs::takeIndexFiles() {
  auto isIndexFile = [](const std::string& word) {
    const std::string ext = xbase::LowerExtension(word);
    // A word that starts with "--" never counts as an index file, so a following option ends the
    // list even if it ends in an index extension.
    return word.rfind("--", 0) != 0 && (ext == ".ntx" || ext == ".ndx" || ext == ".idx");
  };
  // After an erase, i is not advanced because the next word has moved into slot i. Example:
  // {"t","--index","a.ntx","b.ndx","x"} leaves {"t","x"} with both files in indexFiles.
  for (size_t i = 0; i < words.size();) {
    if (words[i] != "--index") {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < words.size() && isIndexFile(words[end])) indexFiles.push_back(words[end++]);
    // `--index FIELD` without an index file is the .dat export's own option.
    if (end == i + 1) {
      ++i;
      continue;
    }
    words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(end));
  }
}

bool CommandArgs::takeFlag(const std::string& name) {
  auto it = std::find(words.begin(), words.end(), "--" + name);
  if (it == words.end()) return false;
  words.erase(it);
  return true;
}

void CommandArgs::expectPositional(size_t n, const std::string& usage) const {
  // Words of two characters or fewer ("--", "-") pass as positional and are then counted.
  for (const auto& w : words)
    if (w.size() > 2 && w.rfind("--", 0) == 0) throw CliError("unknown option " + w + "; usage: " + usage);
  if (words.size() != n) throw CliError("usage: " + usage);
}

int ReportReadFaults(const std::vector<xbase::ReadFault>& faults, int codePage) {
  std::fflush(stdout);
  for (const auto& f : faults) {
    // Engine messages may quote stored bytes, in the table's code page.
    const std::string line = "ravolin-cli: warning: " + ravolin::ToUtf8(f.text(), codePage) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  // Any fault at all, even one, turns a successful run into status 3.
  return faults.empty() ? 0 : kExitDamageReported;
}

void OpenForReading(xbase::Table& table, const std::string& path, int codePage) {
  xbase::SetTableFile(table, path);
  // Shared and read-only, so reading commands can run beside another program that has the table
  // open.
  table.exclusive = false;
  table.readOnly = true;
  table.codePageOverride = codePage;
  table.open();
  ReportInterruptedWrites(table);
}

void OpenForWriting(xbase::Table& table, const CommandArgs& args, bool exclusive) {
  xbase::SetTableFile(table, args.words[0]);
  table.exclusive = exclusive;
  table.readOnly = false;
  table.codePageOverride = args.codePage;
  table.indexFiles = args.indexFiles;
  table.staleIndexOk = args.staleIndexOk;
  // Deleted records stay addressable by their numbers (recall, update).
  table.hideDeleted = false;
  table.open();
  ReportInterruptedWrites(table);
  // When the open leaves the table in an edit state, that edit is dropped so the command's own
  // append or edit starts from browsing.
  if (table.editing()) table.cancel();
}

void ReportInterruptedWrites(const xbase::Table& table) {
  std::fflush(stdout);
  for (const auto& note : table.interruptedWrites()) {
    // Notes are converted with the table's own code page because they can quote stored bytes.
    const std::string line = "ravolin-cli: warning: " + ravolin::ToUtf8(note, table.codePage()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

}  // namespace cli
