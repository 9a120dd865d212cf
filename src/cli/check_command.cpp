// check TABLE: the integrity check, changing nothing. Prints "ok" and exits 0
// when the table is sound; otherwise one line per fault on standard output
// and exit status 1. Warnings (blemishes every reader lives with) go to
// standard error either way.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "engine/check/integrity_check.h"

namespace cli {

namespace {

int RunCheck(CommandArgs& args) {
  args.expectPositional(1, "check TABLE");
  // CheckTable walks every tag of the structural index too.
  const xbase::IntegrityReport report = xbase::CheckTable(args.words[0]);
  std::string out, err;
  for (const auto& issue : report.issues) {
    if (issue.severity == xbase::IntegrityIssue::Severity::Warning)
      err += "warning: " + issue.text() + "\n";
    else
      out += issue.text() + "\n";
  }
  if (report.omitted > 0) out += "(" + std::to_string(report.omitted) + " more issues not listed)\n";
  if (report.sound()) out += "ok\n";
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return report.sound() ? 0 : 1;
}

const CommandRegistrar kCheck{"check", "check TABLE", RunCheck};

}  // namespace

}  // namespace cli
