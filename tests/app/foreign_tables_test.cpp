// Tables written by other programs in the window: UTF-8 text named by a .cpg
// file, a table with no fields, dates stored as 00000000.
#include <QFile>

#include <cstdio>
#include <string>

#include "app/table_model.h"
#include "app_test_support.h"

namespace ravolin::app::testing {
namespace {

using ForeignTables = WindowTest;

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes.data(), qint64(bytes.size()));
}

// Runs /usr/bin/python3 with `script`; its standard output.
std::string Python(const QString& script) {
  const std::string cmd = "/usr/bin/python3 -c '" + script.toStdString() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST_F(ForeignTables, Utf8TableNamedByCpgShowsAndStoresUtf8) {
  MakeTable(Path("shape.dbf"), xbase::TableType::SXFOX, {{"NAME", "C", 12, 0}}, {});
  WriteBytes(Path("shape.cpg"), "UTF-8\n");
  {
    xbase::Table t;
    t.databaseName = dir_.path().toStdString();
    t.tableName = "shape.dbf";
    t.open();
    ASSERT_EQ(t.codePage(), 65001);
    t.append();
    t.setField(0, "\xEB\x98\xA0\xEB\xB0\xA9");  // 똠방 in UTF-8
    t.post();
  }
  MainWindow& w = OpenInWindow("shape.dbf");
  TableModel* m = w.model();
  EXPECT_EQ(m->index(0, 0).data().toString(), QString::fromUtf8("똠방"));
  // An edit is stored as UTF-8: 12 bytes hold four Hangul syllables, not five.
  Ui(w).editModeBox->click();
  EXPECT_FALSE(m->setData(m->index(0, 0), QString::fromUtf8("가나다라마")));
  EXPECT_TRUE(m->setData(m->index(0, 0), QString::fromUtf8("가나다라")));
  w.close();
  const std::string read = Python(
      "import dbfread; t = dbfread.DBF(\"" + Path("shape.dbf") +
      "\", encoding=\"utf-8\"); print([r[\"NAME\"] for r in t])");
  EXPECT_EQ(read, "['가나다라']\n");
}

TEST_F(ForeignTables, TableWithoutFieldsShowsItsRecordsAndNoColumns) {
  // dBASE III header of 33 bytes, record length 1, three live records.
  std::string bytes(32, '\0');
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = bytes[3] = 1;
  bytes[4] = 3;
  bytes[8] = 33;
  bytes[10] = 1;
  bytes += "\x0D   \x1A";
  WriteBytes(Path("geometry.dbf"), bytes);
  MainWindow& w = OpenInWindow("geometry.dbf");
  ASSERT_TRUE(w.openTable().active());
  EXPECT_EQ(w.model()->columnCount(), 0);
  EXPECT_EQ(w.model()->rowCount(), 3);
  EXPECT_EQ(w.windowTitle(), "geometry.dbf - Ravolin");
  // The commands that need a column do nothing; the window stays usable.
  w.show();
  Ui(w).grid->setFocus();
  w.repaint();
  Ui(w).sortButton->click();  // "정렬" without a current column
  EXPECT_EQ(w.model()->rowCount(), 3);
}

TEST_F(ForeignTables, AllZeroDateIsTheEmptyDate) {
  MakeTable(Path("dates.dbf"), xbase::TableType::SXFOX, {{"DAY", "D", 8, 0}}, {{""}, {"20111117"}});
  {
    // Patch record 1's date to 00000000 as some writers store "no date".
    QFile f(Path("dates.dbf"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray all = f.readAll();
    const int headerLength = uchar(all[8]) | (uchar(all[9]) << 8);
    f.seek(headerLength + 1);
    f.write("00000000");
  }
  MainWindow& w = OpenInWindow("dates.dbf");
  EXPECT_EQ(w.model()->index(0, 0).data().toString(), "");
  EXPECT_EQ(w.model()->index(1, 0).data().toString(), "2011.11.17");
}

}  // namespace
}  // namespace ravolin::app::testing
