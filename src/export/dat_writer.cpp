#include "export/dat_writer.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "common/utf8_path.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"

namespace ravolin::dat {

namespace {

using xbase::Error;
using xbase::ErrorKind;

// SQLite's name comparison for schema objects: ASCII letters fold, every
// other byte compares exactly.
bool SameSqlName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool ReservedSqlName(std::string_view name) {
  return name.size() >= 7 && SameSqlName(name.substr(0, 7), "sqlite_");
}

std::string DeclaredType(const DatColumn& c) {
  switch (c.type) {
    case ColumnType::Real: return "REAL";
    case ColumnType::Integer: return "INTEGER";
    case ColumnType::Text: break;
  }
  return c.width > 0 ? "TEXT(" + std::to_string(c.width) + ")" : "TEXT";
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

DatWriter::DatWriter(const std::string& targetPath, const std::string& tableName,
                     std::vector<DatColumn> columns)
    : targetPath_(targetPath), tableName_(tableName), columns_(std::move(columns)) {
  try {
    create();
  } catch (const Error&) {
    throw;  // fail() has removed the file already
  } catch (...) {
    discard();
    throw;
  }
}

void DatWriter::create() {
  // The new file has the mode any new file of the user gets.
  tempPath_ = xbase::CreateFileBeside(targetPath_);

  // An empty file is an empty database to SQLite. A failed open is not an
  // error of its own: the table is then simply not open (isOpen() false).
  if (sqlite3_open_v2(tempPath_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    return;
  }
  // A brand-new file nobody else sees: no journal to roll back to, no syncs,
  // one writer. Pages of 8 KiB suit rows of a few hundred bytes. A larger page
  // cache and in-memory temporary storage were measured slower for the copy
  // and the index builds (bench/bench_dat_export.cpp), so they stay default.
  exec("PRAGMA page_size=8192");
  exec("PRAGMA journal_mode=OFF");
  exec("PRAGMA synchronous=OFF");
  exec("PRAGMA locking_mode=EXCLUSIVE");

  std::string sql = "CREATE TABLE " + QuoteIdentifier(tableName_) +
                    " (RecordID INTEGER CONSTRAINT rec_id PRIMARY KEY";
  std::string insert = "INSERT INTO " + QuoteIdentifier(tableName_) + " VALUES (?";
  for (const DatColumn& c : columns_) {
    if (c.name.empty()) fail("Invalid field name: a field has no name");
    sql += ", " + QuoteIdentifier(c.name) + " " + DeclaredType(c);
    insert += ",?";
  }
  sql += ")";
  insert += ")";
  exec(sql);
  exec("BEGIN");
  if (sqlite3_prepare_v3(db_, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_,
                         nullptr) != SQLITE_OK) {
    insert_ = nullptr;
  }
}

DatWriter::~DatWriter() {
  if (!committed_) discard();
}

void DatWriter::discard() noexcept {
  if (insert_) sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  if (!tempPath_.empty()) {
    std::error_code ec;
    std::filesystem::remove(ravolin::PathFromUtf8(tempPath_), ec);
    // Journal files cannot exist with journal_mode=OFF, except when the
    // pragma itself failed.
    std::filesystem::remove(ravolin::PathFromUtf8(tempPath_ + "-journal"), ec);
  }
}

void DatWriter::fail(const std::string& what) {
  std::string message = what;
  if (db_ && what.empty()) message = sqlite3_errmsg(db_);
  discard();
  committed_ = true;  // nothing left to remove
  throw Error(ErrorKind::IOError, targetPath_ + ": " + message);
}

void DatWriter::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    if (stopped_) {  // interrupted from OnProgress: the caller's exception
      discard();
      committed_ = true;
      std::rethrow_exception(std::exchange(stopped_, nullptr));
    }
    fail(message);
  }
}

// SQLite calls this between steps of its work; a non-zero return interrupts
// the statement. The caller's function may throw, which must not cross
// SQLite's C frames: the exception is kept and thrown again by exec().
int DatWriter::OnProgress(void* writer) {
  auto* self = static_cast<DatWriter*>(writer);
  try {
    (*self->whileBuilding_)();
    return 0;
  } catch (...) {
    self->stopped_ = std::current_exception();
    return 1;
  }
}

void DatWriter::setNull(int column) { sqlite3_bind_null(insert_, column + 2); }

void DatWriter::setInteger(int column, int64_t value) {
  sqlite3_bind_int64(insert_, column + 2, value);
}

void DatWriter::setReal(int column, double value) {
  sqlite3_bind_double(insert_, column + 2, value);
}

void DatWriter::setText(int column, std::string_view utf8) {
  sqlite3_bind_text64(insert_, column + 2, utf8.data(), utf8.size(), SQLITE_STATIC,
                      SQLITE_UTF8);
}

void DatWriter::insertRow(int64_t recordId) {
  if (!insert_) fail("the table is not open");
  sqlite3_bind_int64(insert_, 1, recordId);
  int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
}

std::vector<std::string> DatWriter::commit(const std::vector<DatIndex>& indexes,
                                           const std::function<void()>& whileBuilding) {
  if (!insert_) fail("the table is not open");
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (whileBuilding) {
    whileBuilding_ = &whileBuilding;
    // About every millisecond of index building.
    sqlite3_progress_handler(db_, 10000, &DatWriter::OnProgress, this);
  }

  std::vector<std::string> taken{tableName_};
  std::vector<std::string> built;
  for (const DatIndex& ix : indexes) {
    bool clash = ReservedSqlName(ix.name);
    for (const std::string& t : taken) clash = clash || SameSqlName(t, ix.name);
    if (clash && ix.skipWhenNameTaken) continue;
    exec("CREATE INDEX " + QuoteIdentifier(ix.name) + " ON " + QuoteIdentifier(tableName_) +
         " (" + QuoteIdentifier(columns_.at(static_cast<size_t>(ix.column)).name) + ")");
    taken.push_back(ix.name);
    built.push_back(ix.name);
  }
  exec("COMMIT");
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  whileBuilding_ = nullptr;
  if (sqlite3_close(db_) != SQLITE_OK) fail(sqlite3_errmsg(db_));
  db_ = nullptr;
  try {
    xbase::MoveWithoutReplacing(tempPath_, targetPath_);
  } catch (const Error&) {
    discard();
    committed_ = true;
    throw;
  }
  committed_ = true;
  return built;
}

}  // namespace ravolin::dat
