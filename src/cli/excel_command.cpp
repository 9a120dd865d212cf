// ravolin-cli export TABLE OUT.xls|OUT.xlsx [--filter EXPR] [--order EXPR [--descending]]
// Writes the table's view into a spreadsheet; the format follows the
// extension of OUT (.xlsx, else .xls).
#include <cstdio>

#include "cli/commands.h"
#include "cli/dat_command.h"
#include "cli/view_options.h"
#include "export/excel_export.h"

namespace cli {
namespace {

constexpr const char* kUsage =
    "export TABLE OUT.xls|OUT.xlsx|OUT.dat [--filter EXPR] [--order EXPR [--descending]] "
    "(.dat: [--no NAME] [--index FIELD]...)";

int RunExport(CommandArgs& args) {
  if (IsDatExport(args)) return RunDatExport(args);  // OUT.dat: dat_command.cpp
  const ViewOptions view = TakeViewOptions(args);
  args.expectPositional(2, kUsage);
  xbase::Table table;
  OpenForReading(table, args.words[0], args.codePage);
  AppliedView applied(table, view);
  const std::string& out = args.words[1];
  const auto format = ravolin::excel::ExcelFormatForPath(out);
  const auto result = ravolin::excel::ExportToExcel(table, out, format);
  std::printf("%s: %u records, %u columns\n", out.c_str(), result.records, result.columns);
  return ReportReadFaults(result.damaged, table.codePage());
}

const CommandRegistrar kExport{"export", kUsage, RunExport};

}  // namespace
}  // namespace cli
