// AlterTable: matching the new fields to the old ones, then the rewrite
// (table_alter.h, table_rewrite.h).
#include "engine/rewrite/table_alter.h"

#include "common/strings.h"
#include "engine/base/error.h"
#include "engine/rewrite/table_rewrite.h"
#include "engine/table/dbf_header.h"
#include "engine/table/table.h"

namespace xbase {

namespace {

// Uppercases ASCII letters only; other bytes stay as they are, so non-ASCII names compare byte for
// byte.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// Example: type 'N', width 10, decimals 2 gives "N(10,2)". A 'C' field never shows decimals, so
// 'C' width 20 gives "C(20)".
std::string Shape(const FieldDescriptor& f) {
  std::string s = std::string(1, f.type) + "(" + std::to_string(f.width);
  if (f.decimals && f.type != 'C') s += "," + std::to_string(f.decimals);
  return s + ")";
}

// `recnos` holds only the first record numbers and `count` is the full total. Example: {1, 5, 9}
// with count 12 gives "records 1, 5, 9, ...".
std::string RecordList(const std::vector<uint32_t>& recnos, uint32_t count) {
  std::string s = recnos.size() == 1 ? "record " : "records ";
  for (size_t i = 0; i < recnos.size(); ++i) s += (i ? ", " : "") + std::to_string(recnos[i]);
  if (count > recnos.size()) s += ", ...";
  return s;
}

// `expression` with every field name `renames` changes written anew: whole
// names outside string literals, not followed by "(" (a function).
std::string RenameFields(const std::string& expression,
                         const std::vector<std::pair<std::string, std::string>>& renames) {
  std::string out;
  for (size_t i = 0; i < expression.size();) {
    const char c = expression[i];
    // Text quoted with ' or " or in [ ] is copied unchanged. A literal with no closing mark runs
    // to the end of the expression.
    if (c == '"' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = expression.find(close, i + 1);
      const size_t stop = end == std::string::npos ? expression.size() : end + 1;
      out.append(expression, i, stop - i);
      i = stop;
      continue;
    }
    // A name starts with a letter or '_' and may go on with digits. Digits met outside a name are
    // copied one at a time.
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!start) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < expression.size() && ((expression[j] >= 'A' && expression[j] <= 'Z') ||
                                     (expression[j] >= 'a' && expression[j] <= 'z') ||
                                     (expression[j] >= '0' && expression[j] <= '9') || expression[j] == '_'))
      ++j;
    std::string word = expression.substr(i, j - i);
    size_t k = j;
    while (k < expression.size() && expression[k] == ' ') ++k;
    // Only spaces are skipped when looking for "(". A replaced name is written in uppercase; a
    // name no rename matches keeps its case.
    if (k >= expression.size() || expression[k] != '(')
      for (const auto& [from, to] : renames)
        if (Upper(word) == Upper(from)) word = Upper(to);
    out += word;
    i = j;
  }
  return out;
}

}  // namespace

// Gives one line per non-zero count, in the order cut, rounded, not converted. A loss with all
// counts zero gives an empty list.
std::vector<std::string> DescribeLoss(const FieldLoss& loss) {
  std::vector<std::string> lines;
  auto add = [&](uint32_t n, const char* what, const std::vector<uint32_t>& first) {
    if (n) lines.push_back(loss.field + ": " + std::to_string(n) + " " + what + " (" + RecordList(first, n) + ")");
  };
  add(loss.cut, "cut", loss.firstCut);
  add(loss.rounded, "rounded", loss.firstRounded);
  add(loss.notConverted, "not converted", loss.firstNotConverted);
  return lines;
}

AlterResult AlterTable(const std::string& path, const std::vector<NewField>& fields, const AlterOptions& options) {
  Table t;
  SetTableFile(t, path);
  // A dry run only reads: it shares the table with a program that has it open.
  t.exclusive = !options.dryRun;
  t.readOnly = options.dryRun;
  t.fileFaults = options.fileFaults;
  t.indexFiles = options.indexFiles;
  t.open();
  const RecordLayout& old = t.layout();

  // The new fields pass the checks every new table's fields pass.
  TableCreator creator;
  // TableCreator checks each name, type and width the way a new table's fields are checked. Its
  // errors are rethrown with the field's name in front.
  creator.createNew(path, t.tableType, static_cast<int>(fields.size()));
  if (fields.empty()) throw Error(ErrorKind::InvalidArgument, "the new structure has no field");
  for (const NewField& f : fields) {
    try {
      creator.createField(f.name, f.type, f.width, f.decimals);
    } catch (const Error& e) {
      throw Error(ErrorKind::InvalidArgument, "the new structure, field " + f.name + ": " + e.what());
    }
  }
  RewritePlan plan;
  plan.fields = creator.fields();
  // Each field's storage is recomputed from its type and width for the open table's version.
  for (FieldDescriptor& f : plan.fields) f.storage = StorageFor(f.type, f.width, t.version());

  // Every rename must name an existing old field, checked before any matching.
  for (const auto& [from, to] : options.renames)
    if (old.find(from) < 0)
      throw Error(ErrorKind::InvalidArgument, "rename " + from + "=" + to + ": the table has no field " + from);
  AlterResult result;
  std::vector<bool> used(old.fields.size(), false);
  std::string refusals;
  // A field takes the old field whose rename targets its name. Otherwise it takes the old field of
  // the same name, unless that old name is renamed away. Example: with CUST=CLIENT, new CLIENT
  // takes old CUST and a new CUST starts blank. When several renames share a target, the last one
  // wins.
  for (const FieldDescriptor& f : plan.fields) {
    int source = -1;
    bool renamed = false;
    for (const auto& [from, to] : options.renames)
      if (Upper(to) == f.name) source = old.find(from), renamed = true;
    if (source < 0) {
      bool renamedAway = false;
      for (const auto& [from, to] : options.renames) renamedAway |= Upper(from) == f.name;
      if (!renamedAway) source = old.find(f.name);
    }
    // `plan.source` runs parallel to `plan.fields`: the old field's index, or -1 for a blank new
    // field.
    plan.source.push_back(source);
    if (source < 0) {
      result.changes.push_back(f.name + ": added, " + Shape(f));
      continue;
    }
    const FieldDescriptor& o = old.fields[static_cast<size_t>(source)];
    used[static_cast<size_t>(source)] = true;
    const bool reshaped = o.type != f.type || o.width != f.width || o.decimals != f.decimals;
    // Example line: "CUST -> CLIENT: C(20) -> C(30)". A rename that keeps the shape gives "CUST ->
    // CLIENT: C(20)".
    if (renamed || reshaped)
      result.changes.push_back((renamed ? o.name + " -> " : std::string()) + f.name + ": " + Shape(o) +
                               (reshaped ? " -> " + Shape(f) : std::string()));
    // Refusals from all fields are gathered first, so one error names every one. It is thrown
    // before any file is written.
    const std::string why = ConversionRefusal(o, f);
    if (!why.empty()) refusals += (refusals.empty() ? "" : "; ") + why;
  }
  for (size_t i = 0; i < old.fields.size(); ++i)
    if (!used[i]) result.changes.push_back(old.fields[i].name + ": dropped");
  if (!refusals.empty()) throw Error(ErrorKind::InvalidArgument, refusals + "; nothing was changed");

  // Index tags follow their fields' new names.
  if (!options.renames.empty())
    plan.recodeExpression = [renames = options.renames](const std::string& e) { return RenameFields(e, renames); };

  RewriteOptions rewrite;
  rewrite.dryRun = options.dryRun;
  rewrite.force = options.force;
  rewrite.fileFaults = options.fileFaults;
  rewrite.progress = options.progress;
  rewrite.staleIndexOk = options.staleIndexOk;
  // RunRewrite fills `result` further: records, losses, notes, backups, applied and refused.
  RunRewrite(t, path, plan, rewrite, result);
  t.close();
  return result;
}

}  // namespace xbase
