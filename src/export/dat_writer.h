// DatWriter — writes one new `.dat` file: an SQLite 3 database holding one
// table, filled row by row and indexed at the end.
//
// The file, as other programs see it:
//   CREATE TABLE "<table>" (
//     RecordID INTEGER CONSTRAINT rec_id PRIMARY KEY,  -- 1, 2, 3... in copy order
//     "<column>" <TEXT(width) | TEXT | REAL | INTEGER>, ...
//   );
//   CREATE INDEX "<index>" ON "<table>" ("<column>");  -- one per index, built last
// RecordID is the table's rowid, so the "rec_id" primary index costs nothing.
//
// All or nothing: the rows go into a temporary file beside the target, and only
// a complete database is given the target's name (never replacing a file that
// exists by then). Whatever fails, and a writer destroyed before commit(),
// leaves no file behind.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ravolin::dat {

enum class ColumnType {
  Text,     // TEXT(width) when width > 0, else TEXT (memo text of any length)
  Real,     // 8-byte floating point
  Integer,  // 64-bit signed integer
};

struct DatColumn {
  std::string name;  // UTF-8
  ColumnType type = ColumnType::Text;
  int width = 0;     // declared width of a Text column; 0 = none
};

struct DatIndex {
  std::string name;    // UTF-8
  int column = 0;      // index into the writer's columns
  // When the name is already taken (by the table or an earlier index; SQLite
  // compares names without regard to ASCII case) or reserved, the index is
  // left out instead of failing the whole file.
  bool skipWhenNameTaken = false;
};

class DatWriter {
 public:
  // Creates the database at a temporary name in `targetPath`'s folder, defines
  // the table and starts the one transaction of the copy. Throws xbase::Error
  // when the folder cannot be written or SQLite refuses the definition (an
  // empty, reserved or repeated name). `isOpen()` tells whether the table can
  // take rows.
  DatWriter(const std::string& targetPath, const std::string& tableName,
            std::vector<DatColumn> columns);
  ~DatWriter();  // without a successful commit(): closes and removes the file
  DatWriter(const DatWriter&) = delete;
  DatWriter& operator=(const DatWriter&) = delete;

  bool isOpen() const { return insert_ != nullptr; }
  const std::vector<DatColumn>& columns() const { return columns_; }

  // Values of the next row, by column number (0-based, RecordID not counted).
  // Text must stay valid until insertRow() returns. A column not set since the
  // last row holds the previous row's value, so set every column of each row.
  void setNull(int column);
  void setInteger(int column, int64_t value);
  void setReal(int column, double value);
  void setText(int column, std::string_view utf8);

  // Appends the row with RecordID `recordId`. Throws xbase::Error (a full disk,
  // a repeated RecordID).
  void insertRow(int64_t recordId);

  // Builds the indexes in order, ends the transaction, closes the database and
  // gives the file its target name. Throws xbase::Error, removing the file, when
  // any step fails or the target name exists by then. Returns the names of the
  // indexes built.
  // `whileBuilding` (may be empty) runs every few thousand steps of SQLite's
  // work on the indexes and the end of the transaction; an exception it
  // throws stops the commit, removes the file and is thrown again (a cancel
  // during a long index build).
  std::vector<std::string> commit(const std::vector<DatIndex>& indexes,
                                  const std::function<void()>& whileBuilding = {});

  // Where the rows go until commit() (for tests).
  const std::string& temporaryPath() const { return tempPath_; }

 private:
  void create();
  [[noreturn]] void fail(const std::string& what);
  void exec(const std::string& sql);
  void discard() noexcept;

  std::string targetPath_;
  std::string tempPath_;
  std::string tableName_;
  std::vector<DatColumn> columns_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  bool committed_ = false;
  const std::function<void()>* whileBuilding_ = nullptr;  // during commit()
  std::exception_ptr stopped_;  // what whileBuilding_ threw
  static int OnProgress(void* writer);
};

// `name` as an SQL identifier in double quotes ("a""b" for a"b).
std::string QuoteIdentifier(std::string_view name);

}  // namespace ravolin::dat
