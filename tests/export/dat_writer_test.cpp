// The SQLite side of the DAT export: the file's schema, values, indexes, and
// that no failure leaves a file behind.
#include "export/dat_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "dat_test_support.h"

namespace fs = std::filesystem;
using ravolin::dat::ColumnType;
using ravolin::dat::DatColumn;
using ravolin::dat::DatIndex;
using ravolin::dat::DatWriter;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using dat_test::Query;
using dat_test::TempDir;

namespace {

// Four columns, one of each type. A length of 20 on a text column shows in the schema as TEXT(20),
// while a length of 0 gives plain TEXT.
std::vector<DatColumn> SampleColumns() {
  return {{"NO", ColumnType::Integer, 0},
          {"NAME", ColumnType::Text, 20},
          {"PRICE", ColumnType::Real, 0},
          {"NOTE", ColumnType::Text, 0}};
}

// Row 2 gets a NULL price, and every row gets an empty NOTE, which must still be stored as text.
// The index list names NAME twice, and commit returns each built index once, in order.
TEST(DatWriter, WritesSchemaRowsAndIndexes) {
  TempDir dir;
  std::string target = dir.file("sales.dat");
  {
    DatWriter w(target, "sales", SampleColumns());
    ASSERT_TRUE(w.isOpen());
    std::string name = "가나다";
    for (int i = 1; i <= 3; ++i) {
      w.setInteger(0, i);
      w.setText(1, name);
      if (i == 2) w.setNull(2);
      else w.setReal(2, i * 1.5);
      w.setText(3, "");
      w.insertRow(i);
    }
    // Rows go to a temporary file until commit, so the target name does not exist yet.
    EXPECT_THAT(fs::exists(target), false) << "only a complete file gets the name";
    auto built = w.commit({{"NO", 0, false}, {"NAME", 1, true}, {"NAME", 1, true}});
    EXPECT_THAT(built, ElementsAre("NO", "NAME"));
  }
  EXPECT_THAT(dir.entries(), ElementsAre("sales.dat"));
  // Setting the umask is the only way to read it, so it is set and then restored at once. With a
  // mask of 022, the expected mode is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the mode of any new file, not a private one";
  // RecordID is added as the first column and is the INTEGER primary key (pk 1). The given columns
  // follow in order.
  EXPECT_THAT(Query(target, "SELECT name, type, pk FROM pragma_table_info('sales')"),
              ElementsAre("RecordID|INTEGER|1", "NO|INTEGER|0", "NAME|TEXT(20)|0",
                          "PRICE|REAL|0", "NOTE|TEXT|0"));
  // PRICE is i * 1.5, so row 1 holds 1.5 and row 3 holds 4.5. The empty NOTE reads back as typeof
  // text, not null.
  EXPECT_THAT(Query(target, "SELECT RecordID, NO, NAME, typeof(PRICE), PRICE, typeof(NOTE) "
                            "FROM sales ORDER BY RecordID"),
              ElementsAre("1|1|가나다|real|1.5|text", "2|2|가나다|null|NULL|text",
                          "3|3|가나다|real|4.5|text"));
  // Each index takes the name of its column and belongs to the exported table.
  EXPECT_THAT(Query(target, "SELECT name, tbl_name FROM sqlite_master WHERE type='index' "
                            "ORDER BY name"),
              ElementsAre("NAME|sales", "NO|sales"));
  EXPECT_THAT(Query(target, "SELECT sql FROM sqlite_master WHERE name='sales'")[0],
              ::testing::HasSubstr("CONSTRAINT rec_id PRIMARY KEY"));
  EXPECT_THAT(Query(target, "PRAGMA integrity_check"), ElementsAre("ok"));
}

// The table name is a keyword, and one column holds a double quote. Reading them back needs quoted
// identifiers with the inner quote doubled.
TEST(DatWriter, QuotesNamesSqlWouldReadAsSyntax) {
  TempDir dir;
  std::string target = dir.file("select.dat");
  {
    DatWriter w(target, "select", {{"a\"b", ColumnType::Integer, 0}, {"ORDER", ColumnType::Text, 4}});
    w.setInteger(0, 7);
    w.setText(1, "x");
    w.insertRow(1);
    EXPECT_THAT(w.commit({{"ORDER", 1, true}}), ElementsAre("ORDER"));
  }
  EXPECT_THAT(Query(target, "SELECT \"a\"\"b\", \"ORDER\" FROM \"select\""), ElementsAre("7|x"));
}

// An index name SQLite cannot take: the table's own name (names of tables and
// indexes share one namespace, ASCII case folded) or a reserved name.
TEST(DatWriter, IndexNameClashes) {
  // skippable is the third member of the index entry given to commit. An unskippable clash makes
  // commit throw, and then no file may remain.
  struct Case {
    const char* index;
    bool skippable;
    bool expectBuilt;
    bool expectError;
  } cases[] = {
      {"ITEMS", true, false, false},       // the table's name, other case: skipped
      {"SQLITE_X", true, false, false},    // reserved: skipped
      {"ITEMS", false, false, true},       // the NO index may not be dropped
  };
  // Each case gets its own folder, so entries() sees only that case's output.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TempDir dir;
    std::string target = dir.file("items.dat");
    bool threw = false;
    try {
      DatWriter w(target, "items", {{c.index, ColumnType::Integer, 0}});
      w.setInteger(0, 1);
      w.insertRow(1);
      auto built = w.commit({{c.index, 0, c.skippable}});
      EXPECT_EQ(built.empty(), !c.expectBuilt);
    } catch (const xbase::Error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.expectError);
    if (c.expectError) EXPECT_THAT(dir.entries(), IsEmpty());
    else EXPECT_THAT(dir.entries(), ElementsAre("items.dat"));
  }
}

// Four kinds of failure, each of which must leave the folder empty.
TEST(DatWriter, NoFailureLeavesAFile) {
  // A definition SQLite refuses.
  {
    TempDir dir;
    // SQLite folds the ASCII case of column names, so X and x are the same name. An empty column
    // name is refused as well.
    EXPECT_THROW(DatWriter(dir.file("a.dat"), "a",
                           {{"X", ColumnType::Integer, 0}, {"x", ColumnType::Text, 0}}),
                 xbase::Error);
    EXPECT_THROW(DatWriter(dir.file("a.dat"), "a", {{"", ColumnType::Integer, 0}}),
                 xbase::Error);
    EXPECT_THAT(dir.entries(), IsEmpty());
  }
  // A row refused part-way (a repeated RecordID).
  {
    TempDir dir;
    try {
      DatWriter w(dir.file("a.dat"), "a", {{"X", ColumnType::Integer, 0}});
      w.setInteger(0, 1);
      w.insertRow(1);
      // The second row reuses RecordID 1 and throws. The error message names the target file.
      w.insertRow(1);
      ADD_FAILURE() << "a repeated RecordID was taken";
    } catch (const xbase::Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("a.dat"));
    }
    EXPECT_THAT(dir.entries(), IsEmpty());
  }
  // Given up before commit (an error of the caller).
  {
    TempDir dir;
    {
      // The writer is destroyed without commit. The temporary file exists while the writer lives
      // and is gone afterwards.
      DatWriter w(dir.file("a.dat"), "a", {{"X", ColumnType::Integer, 0}});
      w.setInteger(0, 1);
      w.insertRow(1);
      EXPECT_TRUE(fs::exists(w.temporaryPath()));
    }
    EXPECT_THAT(dir.entries(), IsEmpty());
  }
  // A folder that does not exist or cannot be written.
  {
    TempDir dir;
    EXPECT_THROW(DatWriter(dir.file("none/a.dat"), "a", {}), xbase::Error);
    // Root ignores permission bits, so the read-only folder case runs only for other users.
    // Without write permission nothing can be created; read and exec still let entries() list the
    // folder.
    if (geteuid() != 0) {
      fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
      EXPECT_THROW(DatWriter(dir.file("a.dat"), "a", {}), xbase::Error);
      fs::permissions(dir.path(), fs::perms::owner_all);
    }
    EXPECT_THAT(dir.entries(), IsEmpty());
  }
}

TEST(DatWriter, NeverReplacesAFileThatAppearedDuringTheCopy) {
  TempDir dir;
  std::string target = dir.file("a.dat");
  DatWriter w(target, "a", {{"X", ColumnType::Integer, 0}});
  w.setInteger(0, 1);
  w.insertRow(1);
  // A file appears at the target after the rows are written but before commit. Commit must throw
  // and leave that file byte for byte as it was.
  std::ofstream(target) << "someone else's";
  EXPECT_THROW(w.commit({}), xbase::Error);
  EXPECT_THAT(dir.entries(), ElementsAre("a.dat"));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "someone else's");
}

}  // namespace
