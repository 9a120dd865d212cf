/*
 * Appends a row source's rows to a table in two passes over the same source. Columns are matched
 * to field indexes once, and the `rowOp` lambda turns one row into an append `EditOp`, collecting
 * faults from `FieldValue` and from `TableEditor::check` when asked to. The first pass reads every
 * row, lists faults and marks each row good or bad. The second pass rewinds the source and appends
 * only the good rows, with per-operation syncing turned off. `good` is indexed by row position, so
 * the source must give the same rows in the same order after `rewind()`.
 */
#include "cli/import_rows.h"

#include <algorithm>

#include "cli/commands.h"
#include "cli/edit_script.h"
#include "cli/structure_guess.h"
#include "common/codepage.h"
#include "engine/rewrite/value_conversion.h"

namespace cli {

namespace {

// The number of appends between two `syncFiles` calls while `syncEachOperation` is off; 2500
// appends sync after the 1000th, after the 2000th and once at the end.
constexpr size_t kSyncEvery = 1000;

// Uppercases ASCII letters only; every other byte, including those of UTF-8 sequences, passes
// unchanged, so column and map names match without case only in their ASCII letters.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Strips spaces and tabs at both ends only; text of nothing but these gives "".
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Takes an optional sign, digits, then an optional point and digits, needing one digit anywhere:
// "-.5" and "3." pass, while "+", ".", "1e5" and "1 000" fail.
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
  // A null cell passes through as it is, so an empty CSV cell blanks its field whatever the
  // field's type.
  if (cell.kind == K::Null) return cell;
  JsonValue v;
  // A boolean cell becomes "T" or "F" so that character fields store it as text; other cells keep
  // their own text.
  const std::string text = cell.kind == K::Bool ? (cell.boolean ? "T" : "F") : cell.text;
  switch (f.storage) {
    case Storage::Numeric:
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double: {
      // A JSON number is returned as it is, without the `IsNumberText` check, so an exponent form
      // such as 1e5 reaches the editor.
      if (cell.kind == K::Number) return cell;
      const std::string t = Trimmed(text);
      if (t.empty()) return v;
      if (!IsNumberText(t)) throw CliError("'" + text + "' is not a number");
      v.kind = K::Number;
      // A leading '+' is dropped and a '-' kept: "+12.5" becomes 12.5.
      v.text = t[0] == '+' ? t.substr(1) : t;
      return v;
    }
    case Storage::Date: {
      const std::string t = Trimmed(text);
      if (t.empty()) return v;
      // The result is sliced as eight digits, year, month and day, so "20241118" becomes
      // "2024-11-18"; an empty result means the text was not read as a date.
      const std::string d = xbase::ParseDateText(t);
      if (d.empty()) throw CliError("'" + text + "' is not a date");
      v.kind = K::String;
      v.text = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
      return v;
    }
    case Storage::Logical: {
      if (cell.kind == K::Bool) return cell;
      const std::string u = Upper(Trimmed(text));
      // Blank text and "?" give the value as it was default-constructed.
      if (u.empty() || u == "?") return v;
      v.kind = K::Bool;
      // The comparisons run on uppercased text, so "yes", "Yes" and "YES" all give true.
      if (u == "T" || u == "Y" || u == "TRUE" || u == "YES" || u == ".T." || u == "1") v.boolean = true;
      else if (u == "F" || u == "N" || u == "FALSE" || u == "NO" || u == ".F." || u == "0") v.boolean = false;
      else throw CliError("'" + text + "' is not true or false");
      return v;
    }
    // Every other storage takes the cell text unchanged; `TableEditor::check` judges its length
    // and its characters.
    default:
      v.kind = K::String;
      v.text = text;
      return v;
  }
}

}  // namespace

ImportResult ImportRows(xbase::Table& t, RowReader& source, const ImportOptions& options) {
  const std::vector<std::string>& columns = source.columns();
  TableEditor editor(t);
  ImportResult result;

  // Columns to fields.
  std::vector<int> fieldOf(columns.size(), -1);
  // A column's target is its own name unless a map names that column (case ignored); when two maps
  // name it, the later one wins.
  for (size_t c = 0; c < columns.size(); ++c) {
    std::string target = columns[c];
    for (const auto& [col, field] : options.maps)
      if (Upper(col) == Upper(columns[c])) target = field;
    // The name is looked up after conversion to the table's code page; -1 means no field has it.
    fieldOf[c] = t.fieldIndex(ravolin::FromUtf8(target, t.codePage()));
    // A table made by create --like names its fields after the columns.
    if (fieldOf[c] < 0 && target == columns[c]) fieldOf[c] = t.fieldIndex(FieldNameFor(target, c + 1));
  }
  // The maps are validated before any row is read, so a bad map fails with nothing read or
  // written.
  for (const auto& [col, field] : options.maps) {
    bool found = false;
    for (const auto& c : columns) found |= Upper(c) == Upper(col);
    if (!found) throw CliError("--map " + col + "=" + field + ": the file has no column " + col);
    if (t.fieldIndex(field) < 0) throw CliError("--map " + col + "=" + field + ": " + t.tableName + " has no field " + field);
  }
  // `any` is true once any column has a field; unmatched columns are listed but do not stop the
  // import.
  bool any = false;
  for (size_t c = 0; c < fieldOf.size(); ++c) {
    any |= fieldOf[c] >= 0;
    if (fieldOf[c] < 0) result.leftOutColumns.push_back(columns[c]);
  }
  if (!any) throw CliError("no column of the file names a field of " + t.tableName + "; nothing was appended");

  // The values of a row as an append of them; `faults` gets (column,
  // reason) for each value that does not fit.
  auto rowOp = [&](const SourceRow& row, std::vector<std::pair<size_t, std::string>>* faults) {
    EditOp op;
    // `columnOf[i]` is the source column of `op.values[i]`, so a fault that `check` reports by
    // value index can be named by its column. A cell that failed conversion has no entry, so the
    // two indexes can differ.
    std::vector<size_t> columnOf;
    for (size_t c = 0; c < row.cells.size(); ++c) {
      if (fieldOf[c] < 0) continue;
      try {
        // `fieldName` is called with `fieldOf + 1`, one more than the index kept in `fieldOf`.
        op.values.emplace_back(t.fieldName(fieldOf[c] + 1), FieldValue(row.cells[c], t.field(fieldOf[c])));
        columnOf.push_back(c);
      } catch (const CliError& e) {
        // In the second pass `faults` is null, so a conversion failure is dropped there; the first
        // pass has already marked such a row as not good.
        if (faults) faults->emplace_back(c, e.what());
      }
    }
    if (faults) editor.check(op, [&](size_t i, const std::string& why) { faults->emplace_back(columnOf[i], why); });
    return op;
  };

  // Every row checked before the first write; the file is read again for
  // the appends, so that no more than one row is held at a time.
  std::vector<bool> good;
  for (SourceRow row; source.next(row);) {
    // The progress is stepped by the count of rows read so far.
    xbase::StepEvery(options.progress, good.size(), 0);
    std::vector<std::pair<size_t, std::string>> faults;  // column, reason
    rowOp(row, &faults);
    // The stable sort puts a row's faults in column order and keeps, within one column, the
    // conversion fault ahead of any fault from `check`.
    std::stable_sort(faults.begin(), faults.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [c, why] : faults)
      if (result.badValueCount++ < ImportResult::kListed) result.badValues.push_back({row.line, columns[c], why});
    result.badRows += !faults.empty();
    good.push_back(faults.empty());
  }
  result.rows = good.size();
  result.refused = result.badRows > 0 && !options.skipBad;
  // A refused or dry run returns after the check pass with `appended` still 0 and the table
  // untouched.
  if (result.refused || options.dryRun) return result;

  // Per-operation syncing is off for the appends; both the normal and the error path turn it back
  // on.
  t.syncEachOperation = false;
  try {
    source.rewind();
    SourceRow row;
    // `i` counts every row read, good or not, so it indexes `good` as the first pass filled it.
    for (size_t i = 0; source.next(row); ++i) {
      if (!good[i]) continue;
      xbase::StepEvery(options.progress, i, good.size());
      editor.run(rowOp(row, nullptr));
      // The record count just after the first append is taken as that record's number.
      if (!result.firstRecno) result.firstRecno = t.recordCount();
      // The thousandth, two-thousandth and later appends each make everything so far durable at
      // once.
      if (++result.appended % kSyncEvery == 0) t.syncFiles();
    }
  } catch (const std::exception& e) {
    // The rows appended before the failure are made durable before the error goes up.
    t.syncFiles();
    t.syncEachOperation = true;
    // When nothing was appended, the error is rethrown unchanged.
    if (result.appended == 0) throw;
    const std::string told =
        std::string(e.what()) + " (" + std::to_string(result.appended) + " rows were appended before it)";
    // An engine error keeps its kind, with the count of appended rows added to its text; any other
    // exception becomes a `CliError`.
    if (const auto* engine = dynamic_cast<const xbase::Error*>(&e)) throw xbase::Error(engine->kind(), told);
    throw CliError(told);
  }
  t.syncFiles();
  t.syncEachOperation = true;
  result.lastRecno = t.recordCount();
  return result;
}

}  // namespace cli
