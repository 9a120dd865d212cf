// convert TABLE --to CODEPAGE [--dry-run] [--force]: moves every text of a
// table (C and M values, field names) from its code page to another. Lists
// each character the target lacks (record, field, character) and each value
// that would no longer fit its field; either refuses the change unless
// --force (then '?' and a cut). Sets the language-driver byte, or writes a
// .cpg where the target has none; the old files stay as backups.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "common/codepage.h"
#include "engine/rewrite/table_convert.h"

namespace cli {

namespace {

constexpr char kConvertUsage[] = "convert TABLE --to CODEPAGE [--dry-run] [--force]";

int RunConvert(CommandArgs& args) {
  const std::string to = args.takeOption("to");
  xbase::ConvertOptions options;
  options.dryRun = args.takeFlag("dry-run");
  options.force = args.takeFlag("force");
  options.staleIndexOk = args.staleIndexOk;
  options.indexFiles = args.indexFiles;
  options.fromCodePage = args.codePage;
  args.expectPositional(1, kConvertUsage);
  if (to.empty()) throw CliError(std::string("usage: ") + kConvertUsage);
  const int target = ravolin::CodePageFromName(to);
  if (target == 0) throw CliError("--to " + to + ": not a code page this program knows");

  const xbase::ConvertResult r = xbase::ConvertTable(args.words[0], target, options);
  auto say = [&](const std::string& utf8) { std::printf("%s\n", utf8.c_str()); };
  auto fromTable = [&](const std::string& bytes) { return ravolin::ToUtf8(bytes, r.fromCodePage); };
  for (const auto& u : r.unconvertible)
    say((u.recno ? "record " + std::to_string(u.recno) + ", field " : std::string("field name ")) +
        ravolin::ToUtf8(u.field, target) + ": '" + u.character + "' has no place in code page " + std::to_string(target));
  if (r.unconvertibleCount > r.unconvertible.size())
    say("... " + std::to_string(r.unconvertibleCount - r.unconvertible.size()) + " more");
  for (const auto& loss : r.rewrite.losses)
    for (const auto& line : xbase::DescribeLoss(loss)) say(ravolin::ToUtf8(line, target));
  for (const auto& n : r.rewrite.notes) say(fromTable(n));
  if (r.rewrite.refused)
    throw CliError("the text does not convert whole (listed above); nothing was changed. Give --force to write '?' and cut");
  if (r.rewrite.applied) {
    std::string backups;
    for (const auto& b : r.rewrite.backups) backups += " " + b;
    say("converted " + std::to_string(r.rewrite.records) + " records from code page " + std::to_string(r.fromCodePage) +
        " to " + std::to_string(target) + "; backups:" + backups);
  } else {
    say(std::string("dry run: ") +
        (r.unconvertibleCount || r.rewrite.lossy() ? "the text would not convert whole" : "every text converts whole") +
        "; nothing was changed");
  }
  return 0;
}

const CommandRegistrar kConvert{"convert", kConvertUsage, RunConvert};

}  // namespace

}  // namespace cli
