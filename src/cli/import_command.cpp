// import TABLE FILE.csv|FILE.jsonl|FILE.xlsx|FILE.xls [--sheet NAME] [--encoding CP]
//        [--map COL=FIELD]... [--dry-run] [--skip-bad]
// appends the file's rows as records. Columns are matched to fields by name
// (case ignored, or the name create --like gives it), then by --map; a column without a field is left out and
// said so. Every row is checked before the first is written: each value
// that does not fit its field (too long, not a number, not a date, a
// character the table's code page lacks) is listed as
// "line N, column C: reason" and nothing is appended, unless --skip-bad
// (those rows are then listed and left out). The appends keep the indexes
// up to date as every append does, and are made durable together every
// thousand rows and at the end.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/import_rows.h"
#include "cli/import_source.h"
#include "common/codepage.h"

namespace cli {

namespace {

constexpr char kImportUsage[] =
    "import TABLE FILE.csv|FILE.jsonl|FILE.xlsx|FILE.xls [--sheet NAME] [--encoding CP] [--map COL=FIELD]... [--dry-run] "
    "[--skip-bad]";

int RunImport(CommandArgs& args) {
  const std::string sheet = args.takeOption("sheet");
  const std::string encoding = args.takeOption("encoding");
  ImportOptions options;
  for (std::string m; !(m = args.takeOption("map")).empty();) {
    const size_t eq = m.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == m.size()) throw CliError("--map takes COL=FIELD, not " + m);
    options.maps.emplace_back(m.substr(0, eq), m.substr(eq + 1));
  }
  options.dryRun = args.takeFlag("dry-run");
  options.skipBad = args.takeFlag("skip-bad");
  args.expectPositional(2, kImportUsage);
  int codePage = 0;
  if (!encoding.empty() && (codePage = ravolin::CodePageFromName(encoding)) == 0)
    throw CliError("--encoding " + encoding + ": not a code page this program knows");
  const std::unique_ptr<RowReader> source = OpenSource(args.words[1], codePage, sheet);

  xbase::Table t;
  OpenForWriting(t, args, false);
  const ImportResult r = ImportRows(t, *source, options);
  for (const std::string& column : r.leftOutColumns)
    std::fprintf(stderr, "ravolin-cli: warning: column %s has no field of that name; it is left out\n", column.c_str());
  for (const BadValue& bad : r.badValues)
    std::printf("line %zu, column %s: %s\n", bad.line, bad.column.c_str(), bad.reason.c_str());
  if (r.badValueCount > r.badValues.size())
    std::printf("... %zu more values that do not fit\n", r.badValueCount - r.badValues.size());
  if (r.refused)
    throw CliError(std::to_string(r.badRows) + " of " + std::to_string(r.rows) +
                   " rows have values that do not fit (listed above); nothing was appended. Give --skip-bad to leave them out");
  const std::string leftOut = r.badRows ? ", " + std::to_string(r.badRows) + " rows left out" : std::string();
  if (options.dryRun)
    std::printf("dry run: %zu rows would be appended%s; nothing was changed\n", r.rows - r.badRows,
                r.badRows ? (", " + std::to_string(r.badRows) + " left out").c_str() : "");
  else if (r.appended)
    std::printf("appended %zu records (%u-%u)%s\n", r.appended, r.firstRecno, r.lastRecno, leftOut.c_str());
  else
    std::printf("nothing to append\n");
  return 0;
}

const CommandRegistrar kImport{"import", kImportUsage, RunImport};

}  // namespace

}  // namespace cli
