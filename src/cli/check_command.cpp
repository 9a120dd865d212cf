// check TABLE: the integrity check. Prints "ok" and exits 0
// when the table is sound; otherwise one line per fault on standard output
// and exit status 1. Warnings (blemishes every reader lives with) go to
// standard error either way. It changes nothing, except that a write left
// part-way by a stopped program is first settled (and said on standard
// error) as the next writable open would settle it.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "engine/check/integrity_check.h"
#include "engine/table/write_intent.h"

namespace cli {

namespace {

int RunCheck(CommandArgs& args) {
  args.expectPositional(1, "check TABLE");
  // A write stopped part-way is settled first, as the next writable open
  // would, so that the check judges a whole operation; when the table
  // cannot be opened for writing the check reports the write instead.
  if (xbase::PeekWriteIntent(args.words[0]).state == xbase::WriteIntent::State::Pending) {
    try {
      xbase::Table table;
      xbase::SetTableFile(table, args.words[0]);
      table.codePageOverride = args.codePage;
      table.indexFiles = args.indexFiles;
      table.open();
      ReportInterruptedWrites(table);
    } catch (const xbase::Error&) {
    }
  }
  // CheckTable walks every tag of the structural index too, and every
  // single-index file that belongs to the table.
  xbase::IntegrityOptions options;
  options.indexFiles = args.indexFiles;
  const xbase::IntegrityReport report = xbase::CheckTable(args.words[0], options);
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
