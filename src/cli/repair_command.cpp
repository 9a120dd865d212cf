// repair TABLE [--dry-run] [--force]: mends what `check` reports where the
// bytes say what is right (engine/rewrite/table_repair.h), one line per
// mend; lists what it left and why; names the backups it made. Runs the
// check afterwards: exit 0 when the table is sound, 1 otherwise.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "engine/check/integrity_check.h"
#include "engine/rewrite/table_repair.h"

namespace cli {

namespace {

constexpr char kRepairUsage[] = "repair TABLE [--dry-run] [--force]";

int RunRepair(CommandArgs& args) {
  xbase::RepairOptions options;
  options.dryRun = args.takeFlag("dry-run");
  options.force = args.takeFlag("force");
  args.expectPositional(1, kRepairUsage);
  const std::string& path = args.words[0];
  const xbase::RepairResult r = xbase::RepairTable(path, options);
  for (const auto& f : r.fixes) std::printf("%s%s\n", options.dryRun ? "would mend: " : "mended: ", f.c_str());
  for (const auto& n : r.notMended) std::printf("not mended: %s\n", n.c_str());
  if (!r.backups.empty()) {
    std::string backups;
    for (const auto& b : r.backups) backups += " " + b;
    std::printf("backups:%s\n", backups.c_str());
  }
  if (options.dryRun) {
    if (r.fixes.empty() && r.notMended.empty()) std::printf("nothing to mend\n");
    return 0;
  }
  const xbase::IntegrityReport check = xbase::CheckTable(path);
  if (check.sound()) {
    std::printf("%s\n", r.fixes.empty() ? "nothing to mend; check: ok" : "check: ok");
    return 0;
  }
  std::fflush(stdout);
  throw CliError("the table still has faults; run check to list them");
}

const CommandRegistrar kRepair{"repair", kRepairUsage, RunRepair};

}  // namespace

}  // namespace cli
