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
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/edit_script.h"
#include "cli/import_source.h"
#include "cli/structure_guess.h"
#include "common/codepage.h"
#include "engine/rewrite/value_conversion.h"

namespace cli {

namespace {

constexpr char kImportUsage[] =
    "import TABLE FILE.csv|FILE.jsonl|FILE.xlsx|FILE.xls [--sheet NAME] [--encoding CP] [--map COL=FIELD]... [--dry-run] "
    "[--skip-bad]";
constexpr size_t kSyncEvery = 1000;
constexpr size_t kListed = 100;  // bad values listed before the rest are counted

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

bool IsNumberText(const std::string& s) {
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digits;
  return digits > 0 && i == s.size();
}

// A cell as the value its field takes (edit_script.h's value kinds); throws
// CliError with the reason when it cannot be one.
JsonValue FieldValue(const JsonValue& cell, const xbase::FieldDescriptor& f) {
  using K = JsonValue::Kind;
  using xbase::Storage;
  if (cell.kind == K::Null) return cell;
  JsonValue v;
  const std::string text = cell.kind == K::Bool ? (cell.boolean ? "T" : "F") : cell.text;
  switch (f.storage) {
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double: {
      if (cell.kind == K::Number) return cell;
      const std::string t = Trimmed(text);
      if (t.empty()) return v;
      if (!IsNumberText(t)) throw CliError("'" + text + "' is not a number");
      v.kind = K::Number;
      v.text = t[0] == '+' ? t.substr(1) : t;
      return v;
    }
    case Storage::Date: {
      const std::string t = Trimmed(text);
      if (t.empty()) return v;
      const std::string d = xbase::ParseDateText(t);
      if (d.empty()) throw CliError("'" + text + "' is not a date");
      v.kind = K::String;
      v.text = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
      return v;
    }
    case Storage::Logical: {
      if (cell.kind == K::Bool) return cell;
      const std::string u = Upper(Trimmed(text));
      if (u.empty() || u == "?") return v;
      v.kind = K::Bool;
      if (u == "T" || u == "Y" || u == "TRUE" || u == "YES" || u == ".T." || u == "1") v.boolean = true;
      else if (u == "F" || u == "N" || u == "FALSE" || u == "NO" || u == ".F." || u == "0") v.boolean = false;
      else throw CliError("'" + text + "' is not true or false");
      return v;
    }
    default:
      v.kind = K::String;
      v.text = text;
      return v;
  }
}

int RunImport(CommandArgs& args) {
  const std::string sheet = args.takeOption("sheet");
  const std::string encoding = args.takeOption("encoding");
  std::vector<std::pair<std::string, std::string>> maps;
  for (std::string m; !(m = args.takeOption("map")).empty();) {
    const size_t eq = m.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == m.size()) throw CliError("--map takes COL=FIELD, not " + m);
    maps.emplace_back(m.substr(0, eq), m.substr(eq + 1));
  }
  const bool dryRun = args.takeFlag("dry-run");
  const bool skipBad = args.takeFlag("skip-bad");
  args.expectPositional(2, kImportUsage);
  int codePage = 0;
  if (!encoding.empty() && (codePage = ravolin::CodePageFromName(encoding)) == 0)
    throw CliError("--encoding " + encoding + ": not a code page this program knows");
  const std::unique_ptr<RowReader> source = OpenSource(args.words[1], codePage, sheet);
  const std::vector<std::string>& columns = source->columns();

  xbase::Table t;
  OpenForWriting(t, args, false);
  TableEditor editor(t);

  // Columns to fields.
  std::vector<int> fieldOf(columns.size(), -1);
  for (size_t c = 0; c < columns.size(); ++c) {
    std::string target = columns[c];
    for (const auto& [col, field] : maps)
      if (Upper(col) == Upper(columns[c])) target = field;
    fieldOf[c] = t.fieldIndex(ravolin::FromUtf8(target, t.codePage()));
    // A table made by create --like names its fields after the columns.
    if (fieldOf[c] < 0 && target == columns[c]) fieldOf[c] = t.fieldIndex(FieldNameFor(target, c + 1));
  }
  for (const auto& [col, field] : maps) {
    bool found = false;
    for (const auto& c : columns) found |= Upper(c) == Upper(col);
    if (!found) throw CliError("--map " + col + "=" + field + ": the file has no column " + col);
    if (t.fieldIndex(field) < 0) throw CliError("--map " + col + "=" + field + ": " + t.tableName + " has no field " + field);
  }
  bool any = false;
  for (size_t c = 0; c < fieldOf.size(); ++c) {
    any |= fieldOf[c] >= 0;
    if (fieldOf[c] < 0)
      std::fprintf(stderr, "ravolin-cli: warning: column %s has no field of that name; it is left out\n", columns[c].c_str());
  }
  if (!any) throw CliError("no column of " + args.words[1] + " names a field of " + t.tableName + "; nothing was appended");

  // The values of a row as an append of them; `faults` gets (column,
  // reason) for each value that does not fit.
  auto rowOp = [&](const SourceRow& row, std::vector<std::pair<size_t, std::string>>* faults) {
    EditOp op;
    std::vector<size_t> columnOf;
    for (size_t c = 0; c < row.cells.size(); ++c) {
      if (fieldOf[c] < 0) continue;
      try {
        op.values.emplace_back(t.fieldName(fieldOf[c] + 1), FieldValue(row.cells[c], t.field(fieldOf[c])));
        columnOf.push_back(c);
      } catch (const CliError& e) {
        if (faults) faults->emplace_back(c, e.what());
      }
    }
    if (faults) editor.check(op, [&](size_t i, const std::string& why) { faults->emplace_back(columnOf[i], why); });
    return op;
  };

  // Every row checked before the first write; the file is read again for
  // the appends, so that no more than one row is held at a time.
  std::vector<bool> good;
  size_t badValues = 0, badRows = 0;
  for (SourceRow row; source->next(row);) {
    std::vector<std::pair<size_t, std::string>> faults;  // column, reason
    rowOp(row, &faults);
    std::stable_sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [c, why] : faults)
      if (badValues++ < kListed) std::printf("line %zu, column %s: %s\n", row.line, columns[c].c_str(), why.c_str());
    badRows += !faults.empty();
    good.push_back(faults.empty());
  }
  if (badValues > kListed) std::printf("... %zu more values that do not fit\n", badValues - kListed);
  if (badRows && !skipBad)
    throw CliError(std::to_string(badRows) + " of " + std::to_string(good.size()) +
                   " rows have values that do not fit (listed above); nothing was appended. Give --skip-bad to leave them out");
  const size_t toAppend = good.size() - badRows;
  if (dryRun) {
    std::printf("dry run: %zu rows would be appended%s; nothing was changed\n", toAppend,
                badRows ? (", " + std::to_string(badRows) + " left out").c_str() : "");
    return 0;
  }

  t.syncEachOperation = false;
  size_t done = 0;
  uint32_t first = 0;
  try {
    source->rewind();
    SourceRow row;
    for (size_t i = 0; source->next(row); ++i) {
      if (!good[i]) continue;
      editor.run(rowOp(row, nullptr));
      if (!first) first = t.recordCount();
      if (++done % kSyncEvery == 0) t.syncFiles();
    }
  } catch (...) {
    t.syncFiles();
    std::fprintf(stderr, "ravolin-cli: %zu rows were appended before the failure\n", done);
    throw;
  }
  t.syncFiles();
  if (done) std::printf("appended %zu records (%u-%u)%s\n", done, first, t.recordCount(),
                        badRows ? (", " + std::to_string(badRows) + " rows left out").c_str() : "");
  else std::printf("nothing to append\n");
  return 0;
}

const CommandRegistrar kImport{"import", kImportUsage, RunImport};

}  // namespace

}  // namespace cli
