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

namespace cli {

namespace {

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

int RunInfo(CommandArgs& args) {
  args.expectPositional(1, "info TABLE");
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  Utf8Converter utf8(t.codePage());
  std::string out;
  char buf[64];
  out += "Table: " + t.path() + "\n";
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
  for (int i = 1; !t.tagName(i).empty(); ++i) out += " " + t.tagName(i);
  out += "\n" + DescribeTags(t);
  out += DescribeSingleIndexes(t, args.indexFiles);
  out += "Fields: " + std::to_string(t.fieldCount()) + "\n";
  for (int i = 0; i < t.fieldCount(); ++i) {
    const auto& f = t.field(i);
    std::snprintf(buf, sizeof buf, "%3d  ", i + 1);
    out += buf;
    std::string name;
    utf8.append(name, f.name);
    out += name;
    if (name.size() < 11) out.append(11 - name.size(), ' ');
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

bool IsTextMemo(const xbase::FieldDescriptor& f) { return f.type == 'M'; }

// A N/F field's stored text as a JSON number, or false when it is blank or
// not a number.
bool AppendJsonNumber(std::string& out, std::string_view t) {
  if (t.empty()) return false;
  if (t.front() == '+') t.remove_prefix(1);
  double v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  // JSON wants a digit before the point and none of 1. / leading zeros.
  while (t.size() > 1 && t[0] == '0' && t[1] != '.') t.remove_prefix(1);
  if (negative) out.push_back('-');
  if (t.front() == '.') out.push_back('0');
  out.append(t);
  if (out.back() == '.') out.push_back('0');
  return true;
}

struct DumpContext {
  const xbase::Table& table;
  const xbase::RecordLayout& layout;  // the table's
  Utf8Converter& utf8;
  std::string scratch;
  // Fields that could not be read: written as null (CSV: empty), listed
  // on standard error at the end.
  std::vector<xbase::ReadFault> faults;
};

void AppendJsonField(std::string& out, DumpContext& c, uint32_t recno, const uint8_t* rec, int index) {
  const auto& f = c.table.field(index);
  const auto& layout = c.table.layout();
  using xbase::Storage;
  if (xbase::FieldIsNull(rec, f, layout)) {
    out += "null";
    return;
  }
  c.scratch.clear();
  switch (f.storage) {
    case Storage::Text:
    case Storage::VarText: {
      xbase::AppendFieldText(c.scratch, rec, f, layout);
      size_t n = c.scratch.size();
      while (n > 0 && (c.scratch[n - 1] == ' ' || c.scratch[n - 1] == '\0')) --n;
      std::string utf;
      c.utf8.append(utf, std::string_view(c.scratch).substr(0, n));
      AppendJsonString(out, utf);
      return;
    }
    case Storage::Numeric: {
      const std::string_view t = xbase::TrimmedField(rec, f);
      if (!AppendJsonNumber(out, t)) {
        xbase::NumericTextOrFault(t, recno, f.name, c.faults);
        out += "null";
      }
      return;
    }
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double:
      xbase::AppendFieldText(c.scratch, rec, f, layout);
      if (!AppendJsonNumber(out, c.scratch)) out += "null";
      return;
    case Storage::Date: {
      std::string d = xbase::FieldDate(rec, f, layout);
      if (d.empty()) {
        out += "null";
      } else {
        out += '"';
        out.append(d, 0, 4);
        out += '-';
        out.append(d, 4, 2);
        out += '-';
        out.append(d, 6, 2);
        out += '"';
      }
      return;
    }
    case Storage::DateTime:
      xbase::AppendFieldText(c.scratch, rec, f, layout);
      if (c.scratch.size() != 19) {
        out += "null";
      } else {
        c.scratch[4] = c.scratch[7] = '-';
        c.scratch[10] = 'T';
        AppendJsonString(out, c.scratch);
      }
      return;
    case Storage::Logical: {
      int v = xbase::FieldLogical(rec, f);
      out += v < 0 ? "null" : v ? "true" : "false";
      return;
    }
    case Storage::MemoPointer: {
      std::optional<std::string> read = xbase::ReadMemoOrFault(c.table, recno, index, c.faults);
      if (!read) {
        out += "null";
        return;
      }
      const std::string& bytes = *read;
      if (IsTextMemo(f)) {
        std::string utf;
        c.utf8.append(utf, bytes);
        AppendJsonString(out, utf);
      } else if (bytes.empty()) {
        out += "null";
      } else {
        out += "{\"size\":" + std::to_string(bytes.size()) + ",\"sha256\":\"" + Sha256Hex(bytes) + "\"}";
      }
      return;
    }
  }
}

void AppendCsvField(std::string& out, DumpContext& c, uint32_t recno, const uint8_t* rec, int index) {
  const auto& layout = c.layout;
  const auto& f = layout.fields[static_cast<size_t>(index)];
  const size_t start = out.size();
  switch (f.storage) {
    case xbase::Storage::Text:
    case xbase::Storage::VarText: {
      // Shown text without the trailing blanks, converted straight into out.
      const char* p = reinterpret_cast<const char*>(rec + f.offset);
      size_t n = f.width;
      if (f.storage == xbase::Storage::VarText || xbase::FieldIsNull(rec, f, layout)) {
        c.scratch.clear();
        xbase::AppendFieldText(c.scratch, rec, f, layout);
        p = c.scratch.data();
        n = c.scratch.size();
      }
      n = ravolin::LengthWithoutTrailingBlanks(p, n);
      c.utf8.append(out, std::string_view(p, n));
      break;
    }
    case xbase::Storage::MemoPointer: {
      std::optional<std::string> read = xbase::ReadMemoOrFault(c.table, recno, index, c.faults);
      if (!read) break;
      const std::string& bytes = *read;
      if (IsTextMemo(f)) {
        c.utf8.append(out, bytes);
      } else if (!bytes.empty()) {
        out += "<" + std::to_string(bytes.size()) + " bytes>";
      }
      break;
    }
    case xbase::Storage::Numeric: {
      // The stored text as it is shown (ASCII only), checked once.
      const std::string_view text = xbase::TrimmedField(rec, f);
      if (xbase::NumericTextOrFault(text, recno, f.name, c.faults) && !xbase::FieldIsNull(rec, f, layout))
        out.append(text);
      return;
    }
    default:
      xbase::AppendFieldText(out, rec, f, layout);  // ASCII only
      return;
  }
  QuoteCsvTail(out, start);
}

// What one range of the dump writes: its lines, where each starts (to cut
// the output at a record the file no longer holds) and the fields it could
// not read. Each thread of the walk fills its own.
struct DumpSlot {
  DumpSlot(const xbase::Table& table, int codePage) : utf8(codePage), c{table, table.layout(), utf8, {}, {}} {}
  Utf8Converter utf8;
  DumpContext c;
  std::string out;
  std::vector<std::pair<uint32_t, size_t>> lines;  // record, where its line starts
};

int RunDump(CommandArgs& args) {
  std::string format = args.takeOption("format");
  const bool all = args.takeFlag("all");
  if (format.empty()) format = "csv";
  if (format != "csv" && format != "jsonl") throw CliError("--format must be csv or jsonl, not " + format);
  const ViewOptions view = TakeViewOptions(args);
  args.expectPositional(1, "dump TABLE [--format csv|jsonl] [--all] [--filter EXPR] [--order EXPR [--descending]]");
  xbase::Table t;
  t.hideDeleted = !all;
  OpenForReading(t, args.words[0], args.codePage);
  AppliedView applied(t, view);
  Utf8Converter utf8(t.codePage());
  Output output;
  std::string& head = output.buffer();
  const int fields = t.fieldCount();
  const bool json = format == "jsonl";
  // The JSON keys: the field names in UTF-8, quoted, with their colon.
  std::vector<std::string> keys(static_cast<size_t>(fields));
  for (int i = 0; i < fields; ++i) {
    std::string name;
    utf8.append(name, t.field(i).name);
    keys[size_t(i)] += ',';
    AppendJsonString(keys[size_t(i)], name);
    keys[size_t(i)] += ':';
  }
  if (!json) {
    if (all) head += "_deleted,";
    for (int i = 0; i < fields; ++i) {
      if (i > 0) head += ',';
      size_t start = head.size();
      utf8.append(head, t.field(i).name);
      QuoteCsvTail(head, start);
    }
    head += "\r\n";
  }
  // Without a view option, record-number order straight from the file;
  // with one, the rows of the view (filter and order applied). The walk is
  // split into ranges of rows written on several threads and joined in row
  // order (engine/base/record_ranges.h).
  const bool byView = view.any();
  xbase::RecordPass pass;
  pass.last = byView ? t.count() : t.recordCount();
  pass.rangeRecords = 4096;  // about half a megabyte of output a range
  std::optional<xbase::ViewWindow> window;
  if (byView) window.emplace(t, pass);
  std::vector<std::unique_ptr<DumpSlot>> slots;
  for (unsigned i = 0; i < pass.slots(); ++i) slots.push_back(std::make_unique<DumpSlot>(t, t.codePage()));
  auto work = [&](unsigned slot, uint32_t first, uint32_t last) {
    DumpSlot& s = *slots[slot];
    std::string& out = s.out;
    out.clear();
    s.lines.clear();
    for (uint32_t i = first; i <= last; ++i) {
      const uint32_t r = byView ? window->recno(i) : i;
      s.lines.emplace_back(r, out.size());
      const uint8_t* rec = t.recordBytes(r).data();
      const bool deleted = rec[0] == 0x2A;
      if (deleted && !all) continue;
      if (json) {
        out += "{\"_recno\":";
        out += std::to_string(r);
        out += deleted ? ",\"_deleted\":true" : ",\"_deleted\":false";
        for (int f = 0; f < fields; ++f) {
          out += keys[size_t(f)];
          AppendJsonField(out, s.c, r, rec, f);
        }
        out += "}\n";
      } else {
        if (all) out += deleted ? "T," : "F,";
        for (int f = 0; f < fields; ++f) {
          if (f > 0) out += ',';
          AppendCsvField(out, s.c, r, rec, f);
        }
        out += "\r\n";
      }
    }
  };
  // Another program may cut the table under the walk: records past the new
  // end then read as zeros (never fatally, see PlatformFile::data). Before
  // a range's output leaves, its records are compared with the file's
  // size; from the first one that is gone, its output is dropped, the cut
  // reported and the walk ended.
  std::vector<xbase::ReadFault> faults;
  auto join = [&](unsigned slot) {
    DumpSlot& s = *slots[slot];
    faults.insert(faults.end(), s.c.faults.begin(), s.c.faults.end());
    s.c.faults.clear();
    const uint32_t inFile = t.recordsInFile();
    for (const auto& [recno, start] : s.lines)
      if (recno > inFile) {
        s.out.resize(start);
        faults.push_back({recno, t.field(0).name, t.tableName + ": the file was cut while it was read (it holds " +
                                                  std::to_string(inFile) + " records now)"});
        output.write(s.out);
        return false;
      }
    output.write(s.out);
    return true;
  };
  xbase::RunRecordPass(pass, work, join);
  output.flush();
  return ReportReadFaults(faults, t.codePage());
}

int RunBlob(CommandArgs& args) {
  args.expectPositional(3, "blob TABLE RECNO FIELD");
  xbase::Table t;
  OpenForReading(t, args.words[0], args.codePage);
  const std::string& recText = args.words[1];
  uint32_t recno = 0;
  auto r = std::from_chars(recText.data(), recText.data() + recText.size(), recno);
  if (r.ec != std::errc() || r.ptr != recText.data() + recText.size() || recno < 1 || recno > t.recordCount())
    throw CliError("record " + recText + " is not in " + t.tableName + " (1-" + std::to_string(t.recordCount()) + ")");
  const int index = t.fieldIndex(args.words[2]);
  if (index < 0) throw CliError(t.tableName + " has no field " + args.words[2]);
  if (!t.field(index).isMemo()) throw CliError("field " + args.words[2] + " is not a memo or blob field");
  std::string bytes = t.memo(recno, index);
  Output output;
  output.buffer() = std::move(bytes);
  output.flush();
  return 0;
}

const CommandRegistrar kInfo{"info", "info TABLE", RunInfo};
const CommandRegistrar kDump{"dump",
                             "dump TABLE [--format csv|jsonl] [--all] [--filter EXPR] [--order EXPR [--descending]]",
                             RunDump};
const CommandRegistrar kBlob{"blob", "blob TABLE RECNO FIELD", RunBlob};

}  // namespace

}  // namespace cli
