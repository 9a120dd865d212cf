#include "cli/dat_command.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/view_options.h"
#include "export/dat_export.h"

namespace cli {

namespace {

bool EndsWithDat(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".dat";
}

}  // namespace

bool IsDatExport(const CommandArgs& args) {
  CommandArgs copy = args;
  try {
    TakeViewOptions(copy);
    copy.takeOption("no");
    while (!copy.takeOption("index").empty()) {
    }
  } catch (const std::exception&) {
    // A malformed option: the command that runs reports it.
  }
  return copy.words.size() >= 2 && EndsWithDat(copy.words[1]);
}

int RunDatExport(CommandArgs& args) {
#ifndef RAVOLIN_HAS_DAT
  // Built without SQLite (the Windows cross build): the option is known,
  // the format is not available.
  (void)args;
  throw CliError("this build of ravolin-cli cannot write .dat files (it was built without SQLite)");
#else
  const ViewOptions view = TakeViewOptions(args);
  ravolin::dat::DatExportOptions options;
  // An empty --no value still asks for the column; the export refuses the
  // empty name with its own message.
  const bool hasNo = std::any_of(args.words.begin(), args.words.end(), [](const std::string& w) {
    return w == "--no" || w.rfind("--no=", 0) == 0;
  });
  options.noText = args.takeOption("no");
  options.addNo = hasNo;
  while (true) {
    const bool more = std::any_of(args.words.begin(), args.words.end(), [](const std::string& w) {
      return w == "--index" || w.rfind("--index=", 0) == 0;
    });
    if (!more) break;
    options.indexLines.push_back(args.takeOption("index"));
  }
  args.expectPositional(2, kDatExportUsage);

  xbase::Table table;
  OpenForReading(table, args.words[0], args.codePage);
  AppliedView applied(table, view);
  options.path = args.words[1];
  const ravolin::dat::DatExportResult result = ravolin::dat::ExportToDat(table, options);
  if (result.outcome != ravolin::dat::DatOutcome::Done) throw CliError(result.message);
  std::string indexes;
  for (const std::string& name : result.indexes) indexes += (indexes.empty() ? "" : ", ") + name;
  std::printf("%s: %u records, indexes: %s\n", options.path.c_str(), result.copied,
              indexes.empty() ? "none" : indexes.c_str());
  return ReportReadFaults(result.damaged, table.codePage());
#endif
}

}  // namespace cli
