// Speed of the DAT export against the floor SQLite itself sets.
//
//   bench_dat_export [TABLE.dbf] [--records N]
//
// Exports a table (by default the benchmark table of big_table.h, generated
// when missing, N records, 1,000,000 unless told) to a `.dat` file with every
// mapped field and two indexes (ID and NAME), and in the same run has a
// minimal SQLite program insert the same rows, already converted and held in
// memory, with one prepared statement in one transaction and build the same
// two indexes. The figures are the best of three rounds; what matters is the
// ratio export / floor, measured on the same machine in the same run.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "common/codepage.h"
#include "engine/table/table.h"
#include "export/dat_export.h"

namespace fs = std::filesystem;

namespace {

using bench::Seconds;

// The rows the floor program inserts: the export's values, converted
// beforehand and held in memory (text in one arena).
struct Value {
  enum Kind : uint8_t { Null, Integer, Real, Text } kind = Null;
  int64_t i = 0;
  double d = 0;
  uint32_t offset = 0, length = 0;
};

struct Rows {
  std::vector<std::string> names;     // column names
  std::vector<std::string> types;     // declared types
  std::vector<Value> values;          // row-major
  std::string arena;
};

Rows ReadRows(xbase::Table& t) {
  Rows rows;
  std::vector<int> fields;
  for (int f = 0; f < t.fieldCount(); ++f) {
    const xbase::FieldDescriptor& d = t.field(f);
    std::string type;
    if (d.type == 'C') type = "TEXT(" + std::to_string(d.width) + ")";
    else if (d.type == 'M') type = "TEXT";
    else if (d.type == 'N' || d.type == 'I') type = d.decimals > 0 ? "REAL" : "INTEGER";
    else continue;
    fields.push_back(f);
    rows.names.push_back(d.name);
    rows.types.push_back(type);
  }
  const int cp = t.codePage();
  rows.values.reserve(size_t{t.count()} * fields.size());
  for (uint32_t row = 0; row < t.count(); ++row) {
    const uint32_t r = t.recnoAt(row);
    for (size_t k = 0; k < fields.size(); ++k) {
      Value v;
      if (rows.types[k] == "REAL" || rows.types[k] == "INTEGER") {
        bool isNull = false;
        double x = t.asNumber(r, fields[k], &isNull);
        if (!isNull && rows.types[k] == "REAL") v.kind = Value::Real, v.d = x;
        if (!isNull && rows.types[k] == "INTEGER") v.kind = Value::Integer, v.i = static_cast<int64_t>(x);
      } else {
        std::string s = t.asString(r, fields[k]);
        if (rows.types[k] != "TEXT")
          while (!s.empty() && s.back() == ' ') s.pop_back();
        s = ravolin::ToUtf8(s, cp);
        v.kind = Value::Text;
        v.offset = static_cast<uint32_t>(rows.arena.size());
        v.length = static_cast<uint32_t>(s.size());
        rows.arena += s;
      }
      rows.values.push_back(v);
    }
  }
  return rows;
}

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The floor: a plain SQLite program writing the same table and indexes.
double Floor(const Rows& rows, const std::string& file, bool tuned) {
  auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  Check(sqlite3_open(file.c_str(), &db), db, "open");
  if (tuned)
    Check(sqlite3_exec(db,
                       "PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                       "PRAGMA locking_mode=EXCLUSIVE",
                       nullptr, nullptr, nullptr),
          db, "pragmas");
  std::string create = "CREATE TABLE t (RecordID INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO t VALUES (?";
  for (size_t k = 0; k < rows.names.size(); ++k) {
    create += ", " + rows.names[k] + " " + rows.types[k];
    insert += ",?";
  }
  Check(sqlite3_exec(db, (create + "); BEGIN").c_str(), nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* st = nullptr;
  Check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), db, "prepare");
  const size_t columns = rows.names.size();
  int64_t id = 0;
  for (size_t at = 0; at < rows.values.size(); at += columns) {
    sqlite3_bind_int64(st, 1, ++id);
    for (size_t k = 0; k < columns; ++k) {
      const Value& v = rows.values[at + k];
      const int n = static_cast<int>(k) + 2;
      switch (v.kind) {
        case Value::Null: sqlite3_bind_null(st, n); break;
        case Value::Integer: sqlite3_bind_int64(st, n, v.i); break;
        case Value::Real: sqlite3_bind_double(st, n, v.d); break;
        case Value::Text:
          sqlite3_bind_text(st, n, rows.arena.data() + v.offset, static_cast<int>(v.length),
                            SQLITE_STATIC);
          break;
      }
    }
    Check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Check(sqlite3_exec(db, "CREATE INDEX ID ON t (ID); CREATE INDEX NAME ON t (NAME); COMMIT",
                     nullptr, nullptr, nullptr),
        db, "index");
  Check(sqlite3_close(db), db, "close");
  return Seconds(start);
}

double Export(xbase::Table& t, const std::string& file) {
  auto start = std::chrono::steady_clock::now();
  ravolin::dat::DatExportOptions o;
  o.path = file;
  o.indexLines = {"ID", "NAME"};
  auto r = ravolin::dat::ExportToDat(t, o);
  if (r.outcome != ravolin::dat::DatOutcome::Done) {
    std::fprintf(stderr, "export: %s\n", r.message.c_str());
    std::exit(1);
  }
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string tablePath;
  uint32_t records = bench::kBigTableRecords;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--records" && i + 1 < argc) records = static_cast<uint32_t>(std::stoul(argv[++i]));
    else tablePath = a;
  }
  fs::path work = fs::temp_directory_path() / ("bench_dat_" + std::to_string(getpid()));
  fs::create_directories(work);
  if (tablePath.empty()) {
    tablePath = records == bench::kBigTableRecords ? bench::DefaultBigTablePath()
                                                   : (work / "bench.dbf").string();
    bench::EnsureBigTable(tablePath, records);
  }
  xbase::Table table;
  table.databaseName = fs::path(tablePath).parent_path().string();
  table.tableName = fs::path(tablePath).filename().string();
  table.open();
  const Rows rows = ReadRows(table);
  std::printf("table %s: %u records\n", tablePath.c_str(), table.count());

  double best[3] = {1e9, 1e9, 1e9};  // floor (defaults), floor (same settings), export
  for (int round = 0; round < 3; ++round) {
    std::string files[3];
    for (int k = 0; k < 3; ++k) {
      files[k] = (work / ("out" + std::to_string(k) + ".dat")).string();
      fs::remove(files[k]);
    }
    best[0] = std::min(best[0], Floor(rows, files[0], false));
    best[1] = std::min(best[1], Floor(rows, files[1], true));
    best[2] = std::min(best[2], Export(table, files[2]));
  }
  std::printf("floor, SQLite defaults:        %.3f s\n", best[0]);
  std::printf("floor, same settings:          %.3f s\n", best[1]);
  std::printf("export (all fields, 2 indexes): %.3f s\n", best[2]);
  std::printf("ratio export / floor (defaults): %.2f\n", best[2] / best[0]);
  std::printf("ratio export / floor (same settings): %.2f\n", best[2] / best[1]);
  table.close();
  fs::remove_all(work);
  return 0;
}
