// info, dump and blob: reading a table from the command line.
#include <charconv>
#include <optional>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/index_info.h"
#include "cli/text_output.h"
#include "cli/view_options.h"
#include "common/strings.h"
#include "engine/base/record_ranges.h"
#include "engine/table/field_values.h"
#include "engine/table/read_faults.h"
#include "engine/table/view_rows.h"
#include "export/text_export.h"

namespace cli {

namespace {

// Maps the header's version byte to a description; any byte not listed gives "unknown".
const char* VersionName(uint8_t v) {
  switch (v) {
    case 0x03: return "dBASE III / FoxPro, no memo";
    case 0x07: return "dBASE III with ANSI code page, no memo";
    case 0x30: return "Visual FoxPro";
    case 0x31: return "Visual FoxPro with autoincrement";
    case 0x32: return "Visual FoxPro 9 with varchar/varbinary";
    case 0x43: return "dBASE IV SQL table";
    case 0x63: return "dBASE IV SQL system file";
    case 0x83: return "dBASE III with .dbt memo";
    case 0x84: case 0x8B: return "dBASE IV with .dbt memo";
    case 0x87: return "dBASE III with .dbt memo, ANSI code page";
    case 0xCB: return "dBASE IV SQL table with memo";
    case 0xE5: return "table with .smt memo";
    case 0xF5: return "FoxPro 2.x with .fpt memo";
    case 0xFB: return "FoxBASE";
    default: return "unknown";
  }
}

// Builds the whole report in one string and writes it with a single fwrite at the end.
int RunInfo(CommandArgs& args) {
  args.expectPositional(1, "info TABLE");
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  Utf8Converter utf8(t.codePage());
  std::string out;
  char buf[64];
  out += "Table: " + t.path() + "\n";
  // The version byte is printed as two hex digits, for example 0x30.
  std::snprintf(buf, sizeof buf, "0x%02X", t.version());
  out += std::string("Version: ") + buf + " (" + VersionName(t.version()) + ")\n";
  out += "Last update: " + t.lastUpdate() + "\n";
  out += "Code page: " + std::to_string(t.codePage()) + " (from " +
         xbase::DescribeCodePageSource(t.codePageChoice()) + ")\n";
  out += "Records: " + std::to_string(t.recordCount()) + "\n";
  out += "Header length: " + std::to_string(t.headerLength()) + "\n";
  out += "Record length: " + std::to_string(t.layout().recordLength) + "\n";
  out += "Memo file: " + (t.memoPath().empty() ? std::string("(none)") : t.memoPath()) + "\n";
  out += "Tags:";
  // Tag names are read from 1 upward until the first empty name.
  for (int i = 1; !t.tagName(i).empty(); ++i) out += " " + t.tagName(i);
  out += "\n" + DescribeTags(t);
  out += DescribeSingleIndexes(t, args.indexFiles);
  out += "Fields: " + std::to_string(t.fieldCount()) + "\n";
  for (int i = 0; i < t.fieldCount(); ++i) {
    const auto& f = t.field(i);
    std::snprintf(buf, sizeof buf, "%3d  ", i + 1);
    out += buf;
    // The name is converted from the table code page to UTF-8 before padding. Padding counts UTF-8
    // bytes, and a name of 11 bytes or more gets none.
    std::string name;
    utf8.append(name, f.name);
    out += name;
    if (name.size() < 11) out.append(11 - name.size(), ' ');
    // Type letter, then width in 5 columns and decimals in 3.
    std::snprintf(buf, sizeof buf, "%c %5u %3u\n", f.type, unsigned{f.width}, unsigned{f.decimals});
    out += buf;
  }
  for (const auto& w : t.warnings()) {
    out += "Warning: ";
    utf8.append(out, w);
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Options are taken before expectPositional, so that only TABLE remains as a positional word.
int RunDump(CommandArgs& args) {
  std::string format = args.takeOption("format");
  const bool all = args.takeFlag("all");
  if (format.empty()) format = "csv";
  if (format != "csv" && format != "jsonl") throw CliError("--format must be csv or jsonl, not " + format);
  const ViewOptions view = TakeViewOptions(args);
  args.expectPositional(1, "dump TABLE [--format csv|jsonl] [--all] [--filter EXPR] [--order EXPR [--descending]]");
  xbase::Table t;
  // --all keeps deleted records: they are not hidden here, and withDeleted is set for the export
  // below.
  t.hideDeleted = !all;
  OpenForReading(t, args.words[0], args.codePage);
  AppliedView applied(t, view);
  Utf8Converter utf8(t.codePage());  // refuses a code page this system cannot convert
  // Without a view option, record-number order straight from the file;
  // with one, the rows of the view (filter and order applied).
  ravolin::exports::TextRowsOptions options;
  options.format = format == "jsonl" ? ravolin::exports::TextFormat::JsonLines : ravolin::exports::TextFormat::Csv;
  options.withDeleted = all;
  // Rows follow the view only when a filter or order was given.
  options.byView = view.any();
  Output output;
  // Rows arrive from the export as byte chunks and are passed to output in the order they come.
  const auto result =
      ravolin::exports::WriteTextRows(t, options, [&](std::string_view bytes) { output.write(bytes); });
  output.flush();
  // The exit status comes from ReportReadFaults on the damaged records the export met.
  return ReportReadFaults(result.damaged, t.codePage());
}

// Gives a memo's bytes with no code page conversion, so binary fields work too. Unlike memo, it
// does not refuse B, G or P fields.
int RunBlob(CommandArgs& args) {
  args.expectPositional(3, "blob TABLE RECNO FIELD");
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  const std::string& recText = args.words[1];
  uint32_t recno = 0;
  auto r = std::from_chars(recText.data(), recText.data() + recText.size(), recno);
  // from_chars must consume the whole word: "12a", "", "0" and any number above the record count
  // are refused.
  if (r.ec != std::errc() || r.ptr != recText.data() + recText.size() || recno < 1 || recno > t.recordCount())
    throw CliError("record " + recText + " is not in " + t.tableName + " (1-" + std::to_string(t.recordCount()) + ")");
  const int index = t.fieldIndex(args.words[2]);
  if (index < 0) throw CliError(t.tableName + " has no field " + args.words[2]);
  if (!t.field(index).isMemo()) throw CliError("field " + args.words[2] + " is not a memo or blob field");
  std::string bytes = t.memo(recno, index);
  Output output;
  // The raw bytes are moved into the output buffer and written out as they are.
  output.buffer() = std::move(bytes);
  output.flush();
  return 0;
}

// Each registrar pairs the name that main matches with the usage line that --help prints and the
// function that runs.
const CommandRegistrar kInfo{"info", "info TABLE", RunInfo};
const CommandRegistrar kDump{"dump",
                             "dump TABLE [--format csv|jsonl] [--all] [--filter EXPR] [--order EXPR [--descending]]",
                             RunDump};
const CommandRegistrar kBlob{"blob", "blob TABLE RECNO FIELD", RunBlob};

}  // namespace

}  // namespace cli
