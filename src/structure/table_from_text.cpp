#include "structure/table_from_text.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/strings.h"
#include "common/utf8_path.h"

namespace fs = std::filesystem;

namespace ravolin::structure {

std::vector<ListedField> FieldsOf(const xbase::Table& table) {
  std::vector<ListedField> fields;
  const int n = table.fieldCount();
  fields.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int i = 1; i <= n; ++i) {
    // By position rather than by name: a damaged table may hold two fields
    // of the same name, and each line must still describe its own field.
    const xbase::FieldDescriptor& d = table.field(i - 1);
    ListedField f;
    f.name = table.fieldName(i);
    f.type = std::string(1, d.type);
    f.width = d.width;
    f.decimals = d.decimals;
    fields.push_back(std::move(f));
  }
  return fields;
}

xbase::TableType TableTypeFor(const CreationPlan& plan) {
  return plan.needsMemo ? xbase::TableType::SXNSX : xbase::TableType::SXFOX;
}

namespace {

// A new, empty folder beside the target that the engine writes into.
fs::path MakeStagingFolder(const fs::path& dir, const std::string& shownPath) {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = dir / (".ravolin-new-" + std::to_string(rng() % 1000000007ULL));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec && ec != std::errc::file_exists)
      throw xbase::Error(xbase::ErrorKind::IOError,
                         "cannot create " + shownPath + ": " + ec.message());
  }
  throw xbase::Error(xbase::ErrorKind::IOError,
                     "cannot create " + shownPath + ": no free temporary name in " +
                         ravolin::Utf8FromPath(dir));
}

// Removes the staging folder on every path out of CreateTable.
struct StagingGuard {
  fs::path folder;
  ~StagingGuard() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Refuses to replace a table that is open anywhere, this program's main
// window included: the engine's exclusive open fails while anyone holds it.
// A file that does not open as a table for any other reason may be replaced.
void RefuseIfOpenElsewhere(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(ravolin::PathFromUtf8(path), ec)) return;
  xbase::Table probe;
  probe.tableType = xbase::TableTypeForFile(path);
  const fs::path p = ravolin::PathFromUtf8(path);
  probe.databaseName = p.has_parent_path() ? ravolin::Utf8FromPath(p.parent_path()) : ".";
  probe.tableName = ravolin::Utf8FromPath(p.filename());
  probe.exclusive = true;
  probe.readOnly = true;
  try {
    probe.open();
  } catch (const xbase::Error& e) {
    if (e.kind() == xbase::ErrorKind::Locked) throw;
  }
  probe.close();
}

std::string AsciiLowerName(const fs::path& p) { return AsciiLower(ravolin::Utf8FromPath(p.filename()), 0); }

// Companion files of an earlier table of this name: its index files, whose
// keys point at records that are gone, and memo files the new table did not
// write. Left beside the new table they would open with it — an old .smt
// beside a new table with an .fpt memo would even be taken as its memo file,
// since an .smt is looked for first.
void RemoveStaleCompanions(const fs::path& dir, const fs::path& table,
                           const std::vector<std::string>& written) {
  const std::string base = AsciiLowerName(table.stem());
  std::error_code ec;
  std::vector<fs::path> stale;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = AsciiLowerName(entry.path());
    const std::string exact = ravolin::Utf8FromPath(entry.path().filename());
    // Another table whose name differs only in case owns them as much as
    // the new one does: leave everything alone.
    if (name == AsciiLowerName(table) && exact != ravolin::Utf8FromPath(table.filename())) return;
    if (std::find(written.begin(), written.end(), exact) != written.end()) continue;
    for (const char* ext : {".cdx", ".nsx", ".smt", ".fpt", ".dbt"})
      if (name == base + ext) stale.push_back(entry.path());
  }
  for (const fs::path& p : stale) fs::remove(p, ec);
}

}  // namespace

CreateOutcome CreateTable(const std::string& path, const CreationPlan& plan) {
  xbase::TableCreator creator;
  return CreateTable(creator, path, plan);
}

CreateOutcome CreateTable(xbase::TableCreator& creator, const std::string& path,
                          const CreationPlan& plan) {
  if (plan.fields.empty()) return CreateOutcome::NoFieldLines;

  const fs::path target = ravolin::PathFromUtf8(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (!target.has_filename())
    throw xbase::Error(xbase::ErrorKind::InvalidArgument, "not a file name: " + path);

  RefuseIfOpenElsewhere(path);
  StagingGuard staging{MakeStagingFolder(dir, path)};
  const fs::path staged = staging.folder / target.filename();
  try {
    creator.createNew(ravolin::Utf8FromPath(staged), TableTypeFor(plan), static_cast<int>(plan.fields.size()));
    for (const FieldDefinition& f : plan.fields)
      creator.createField(f.name, f.type, f.width, f.decimals);
    creator.createExec();
  } catch (const xbase::Error& e) {
    // The user chose `path`; the staging folder is no concern of theirs.
    throw xbase::Error(e.kind(), ReplaceStr(e.what(), ravolin::Utf8FromPath(staged), path));
  }

  // Memo (and any other companion) files first, the table last: until the
  // table itself is moved, an existing table of that name stays as it was.
  std::vector<fs::path> written;
  for (const fs::directory_entry& entry : fs::directory_iterator(staging.folder))
    if (entry.path().filename() != target.filename()) written.push_back(entry.path());
  written.push_back(staged);
  for (const fs::path& from : written) {
    std::error_code ec;
    fs::rename(from, dir / from.filename(), ec);
    if (ec)
      throw xbase::Error(xbase::ErrorKind::IOError,
                         "cannot write " + ravolin::Utf8FromPath(dir / from.filename()) + ": " +
                             ec.message());
  }
  std::vector<std::string> names;
  for (const fs::path& p : written) names.push_back(ravolin::Utf8FromPath(p.filename()));
  RemoveStaleCompanions(dir, target.filename(), names);
  return CreateOutcome::Created;
}

CreateOutcome CreateTableFromText(const std::string& path, std::string_view text,
                                  int codePage) {
  return CreateTable(path, PlanFromText(text, codePage));
}

}  // namespace ravolin::structure
