// alter TABLE --to STRUCTURE.txt [--rename OLD=NEW]... [--dry-run] [--force]:
// gives a table that holds records the structure a structure text
// describes, keeping every value the new fields can hold. Prints what
// changes per field, then the values that would be cut, rounded or not
// converted (counts and first record numbers). Any such loss refuses the
// change unless --force; --dry-run changes nothing. The old files stay as
// backups (named on the last lines).
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/structure_file.h"
#include "common/codepage.h"
#include "engine/rewrite/table_alter.h"
#include "structure/structure_text.h"

namespace cli {

namespace {

constexpr char kAlterUsage[] = "alter TABLE --to STRUCTURE.txt [--rename OLD=NEW]... [--dry-run] [--force]";

int RunAlter(CommandArgs& args) {
  const std::string to = args.takeOption("to");
  xbase::AlterOptions options;
  for (std::string r; !(r = args.takeOption("rename")).empty();) {
    const size_t eq = r.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == r.size()) throw CliError("--rename takes OLD=NEW, not " + r);
    options.renames.emplace_back(r.substr(0, eq), r.substr(eq + 1));
  }
  options.dryRun = args.takeFlag("dry-run");
  options.force = args.takeFlag("force");
  options.staleIndexOk = args.staleIndexOk;
  options.indexFiles = args.indexFiles;
  args.expectPositional(1, kAlterUsage);
  if (to.empty()) throw CliError(std::string("usage: ") + kAlterUsage);
  const std::string& path = args.words[0];

  int codePage = args.codePage;
  if (codePage == 0) {
    xbase::Table t;
    OpenForReading(t, path, 0);
    codePage = t.codePage();
  }
  const auto plan = ravolin::structure::PlanFromText(ReadStructureFile(to, codePage), codePage);
  if (plan.fields.empty()) throw CliError(to + " describes no field; nothing was changed");
  std::vector<xbase::NewField> fields;
  for (const auto& f : plan.fields) fields.push_back({f.name, f.type, f.width, f.decimals});

  const xbase::AlterResult r = xbase::AlterTable(path, fields, options);
  auto say = [&](const std::string& line) { std::printf("%s\n", ravolin::ToUtf8(line, codePage).c_str()); };
  for (const auto& c : r.changes) say(c);
  for (const auto& loss : r.losses)
    for (const auto& line : xbase::DescribeLoss(loss)) say(line);
  for (const auto& n : r.notes) say(n);
  if (r.refused)
    throw CliError("values would be lost (listed above); nothing was changed. Give --force to accept the losses");
  if (r.applied) {
    std::string backups;
    for (const auto& b : r.backups) backups += " " + b;
    say("altered " + std::to_string(r.records) + " records; backups:" + backups);
  } else {
    say(std::string("dry run: ") + (r.lossy() ? "values would be lost; --force would accept it" : "no value would be lost") +
        "; nothing was changed");
  }
  return 0;
}

const CommandRegistrar kAlter{"alter", kAlterUsage, RunAlter};

}  // namespace

}  // namespace cli
