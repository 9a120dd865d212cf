// The Excel export of tables written by other programs: UTF-8 text named by
// a .cpg file, dates stored as 00000000, memos cut in UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/table/table.h"
#include "excel_read_back.h"
#include "export/excel_export.h"
#include "export_test_support.h"

namespace {

using namespace ravolin::excel;

class ExcelForeignTables : public excel_test::TempFolderTest {
 protected:
  ExcelForeignTables() : TempFolderTest("excel_foreign", "openpyxl") {}
  void TearDown() override {
    table_.close();
    TempFolderTest::TearDown();
  }
  xbase::Table table_;
};

TEST(ExcelExportRules, MemoCutKeepsWholeUtf8Characters) {
  const std::string ga = "\xEA\xB0\x80";  // 가, three bytes
  // 905 + 3 bytes would end at byte 908: left out; at 904 it ends at 907: kept.
  EXPECT_EQ(CutMemo(std::string(905, 'a') + ga + "bbbb", 65001), std::string(905, 'a') + "...");
  EXPECT_EQ(CutMemo(std::string(904, 'a') + ga + "bbbb", 65001), std::string(904, 'a') + ga + "...");
}

TEST_F(ExcelForeignTables, Utf8TextAndZeroDates) {
  xbase::TableCreator c;
  c.createNew(path("shape.dbf"), xbase::TableType::SXFOX, 2);
  c.createField("NAME", "C", 12, 0);
  c.createField("DAY", "D", 8, 0);
  c.createExec();
  std::ofstream(path("shape.cpg")) << "UTF-8";
  table_.databaseName = dir_.string();
  table_.tableName = "shape.dbf";
  table_.open();
  ASSERT_EQ(table_.codePage(), 65001);
  table_.append();
  table_.setField(0, "\xEB\x98\xA0\xEB\xB0\xA9");  // 똠방
  table_.post();
  table_.close();
  {
    // 00000000 cannot be set through the engine (it is no date); patch it in.
    std::fstream f(path("shape.dbf"), std::ios::in | std::ios::out | std::ios::binary);
    char head[10];
    f.read(head, sizeof head);
    const int headerLength = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
    f.seekp(headerLength + 1 + 12);
    f.write("00000000", 8);
  }
  table_.open();
  const std::string file = path("out.xlsx");
  EXPECT_EQ(ExportToExcel(table_, file, ExcelFormat::Xlsx).outcome, ExcelOutcome::Done);
  auto book = excel_test::ReadBack(file);
  ASSERT_TRUE(book.ok) << book.output;
  ASSERT_NE(book.at(1, 0), nullptr);
  EXPECT_EQ(book.at(1, 0)->value, "똠방");
  EXPECT_EQ(book.at(1, 1), nullptr);  // the empty date leaves its cell empty
}

}  // namespace
