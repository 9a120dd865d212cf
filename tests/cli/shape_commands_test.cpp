// The commands that change a table's shape, run as a user runs them:
// alter, convert and repair on fixture copies, import of CSV files (quotes,
// line breaks, byte-order mark, separators), JSON lines and an .xlsx sheet,
// and create --like.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_test_support.h"

namespace {

using clitest::CliRun;
using clitest::Slurp;
namespace fs = std::filesystem;

void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }

// `text` with CR LF line ends, as dump writes them (a CR LF kept as it is).
std::string Crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An .xlsx as LibreOffice Calc lays one out: shared strings (one of them
// rich text with a phonetic run), a date style, booleans, an inline string,
// a formula's cached value, and the wanted sheet second in the workbook.
const char* kMakeXlsx = R"PY(import sys, zipfile
out = sys.argv[1]
ct = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>'''
rels = '''<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'''
wb = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Other" sheetId="1" state="visible" r:id="rId3"/><sheet name="고객" sheetId="2" state="visible" r:id="rId2"/></sheets></workbook>'''
wbrels = '''<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>'''
styles = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="YYYY\\-MM\\-DD"/></numFmts><cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" applyNumberFormat="true"/><xf numFmtId="4" fontId="0" fillId="0" borderId="0" applyNumberFormat="true"/></cellXfs></styleSheet>'''
ss = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="6" uniqueCount="6"><si><t xml:space="preserve">NAME</t></si><si><t>QTY</t></si><si><t>JOINED</t></si><si><t>ACTIVE</t></si><si><r><rPr><b val="true"/></rPr><t>홍길</t></r><r><t>동 &amp; Co</t></r><rPh sb="0" eb="1"><t>ホン</t></rPh></si><si><t>Lee</t></si></sst>'''
sheet = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row><row r="2"><c r="A2" t="s"><v>4</v></c><c r="B2" s="2"><v>1234.5</v></c><c r="C2" s="1"><v>45292</v></c><c r="D2" t="b"><v>1</v></c></row><row r="3"><c r="A3" t="s"><v>5</v></c><c r="C3" s="1"><v>36526</v></c><c r="D3" t="b"><v>0</v></c></row><row r="4"><c r="A4" t="inlineStr"><is><t>inline</t></is></c><c r="B4" t="str"><f>1+1</f><v>2</v></c></row></sheetData></worksheet>'''
other = '''<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>X</t></is></c></row></sheetData></worksheet>'''
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', ct)
    z.writestr('_rels/.rels', rels)
    z.writestr('xl/workbook.xml', wb)
    z.writestr('xl/_rels/workbook.xml.rels', wbrels)
    z.writestr('xl/styles.xml', styles)
    z.writestr('xl/sharedStrings.xml', ss)
    z.writestr('xl/worksheets/sheet1.xml', sheet)
    z.writestr('xl/worksheets/sheet2.xml', other)
)PY";

class ShapeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ravolin-shape-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  CliRun cli(const std::string& args) const { return clitest::RunCli(dir_, args); }
  void copyFixture(const std::string& base) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::copy_file(Fixture(base + ext), file(base + ext));
  }
  // A new table NAME C(12), QTY N(8,2), JOINED D, OK L, NOTE M.
  std::string makeTable(const std::string& name) {
    Spill(file("s.txt"), "NAME,C,12,0\r\nQTY,N,8,2\r\nJOINED,D,8,0\r\nOK,L,1,0\r\nNOTE,M,10,0\r\n");
    EXPECT_EQ(cli("create " + file(name) + " --from " + file("s.txt")).status, 0);
    return file(name);
  }
  fs::path dir_;
};

struct CsvCase {
  const char* name;
  std::string csv;
  std::string dump;  // dump's CSV after the import
};

TEST_F(ShapeCommands, ImportReadsCsvAsRfc4180WritesIt) {
  const std::string header = "NAME,QTY,JOINED,OK,NOTE\n";
  const std::vector<CsvCase> cases = {
      {"quotes and separators in quotes", "name,qty\n\"Kim, \"\"Jr\"\"\",1.5\n",
       header + "\"Kim, \"\"Jr\"\"\",1.50,,,\n"},
      {"a line break inside quotes, CR LF lines", "name,note\r\nA,\"one\r\ntwo\"\r\nB,x\r\n",
       header + "A,,,,\"one\r\ntwo\"\nB,,,,x\n"},
      {"byte-order mark and Korean", "\xEF\xBB\xBFname,ok\n홍길동,yes\n", header + "홍길동,,,T,\n"},
      {"semicolons, dates in two forms", "name;joined;qty\nA;2024-02-29;1,5\nB;20240301;\n",
       ""},
      {"tabs", "name\tqty\nA\t3\n", header + "A,3.00,,,\n"},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = makeTable("t.dbf");
    Spill(file("in.csv"), c.csv);
    const CliRun r = cli("import " + table + " " + file("in.csv"));
    if (c.dump.empty()) {
      // "1,5" is no number: the whole file is refused, line and column named.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "line 2, column qty: '1,5' is not a number\n");
      EXPECT_EQ(cli("count " + table).out, "0\n");
      Spill(file("in.csv"), "name;joined;qty\nA;2024-02-29;1.5\nB;20240301;\n");
      ASSERT_EQ(cli("import " + table + " " + file("in.csv")).status, 0);
      EXPECT_EQ(cli("dump " + table).out, Crlf(header + "A,1.50,2024.02.29,,\nB,,2024.03.01,,\n"));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(cli("dump " + table).out, Crlf(c.dump));
    }
    EXPECT_EQ(cli("check " + table).out, "ok\n");
    fs::remove(table);
    fs::remove(file("t.fpt"));
  }
}

TEST_F(ShapeCommands, ImportChecksEveryRowFirstAndSkipsBadOnesOnlyWhenAsked) {
  const std::string table = makeTable("t.dbf");
  Spill(file("in.csv"),
        "NAME,QTY,JOINED,OK\n"
        "good,1,2024-01-01,T\n"
        "\"two\nlines\",x,2024-13-01,T\n"
        "much too long a name,2,,maybe\n"
        "fine,3,,F\n");
  CliRun r = cli("import " + table + " " + file("in.csv"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "line 3, column QTY: 'x' is not a number\n"
            "line 3, column JOINED: '2024-13-01' is not a date\n"
            "line 5, column NAME: field NAME: 20 bytes do not fit in width 12\n"
            "line 5, column OK: 'maybe' is not true or false\n");
  EXPECT_TRUE(Has(r.err, "2 of 4 rows")) << r.err;
  EXPECT_EQ(cli("count " + table).out, "0\n");
  r = cli("import " + table + " " + file("in.csv") + " --skip-bad --dry-run");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "dry run: 2 rows would be appended, 2 left out")) << r.out;
  EXPECT_EQ(cli("count " + table).out, "0\n");
  r = cli("import " + table + " " + file("in.csv") + " --skip-bad");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(cli("dump " + table).out, Crlf("NAME,QTY,JOINED,OK,NOTE\ngood,1.00,2024.01.01,T,\nfine,3.00,,F,\n"));
}

TEST_F(ShapeCommands, ImportTakesJsonLinesAndMapsColumns) {
  const std::string table = makeTable("t.dbf");
  Spill(file("in.jsonl"),
        "{\"_recno\":9,\"name\":\"a\",\"amount\":2.5,\"OK\":true,\"NOTE\":\"memo text\"}\n"
        "{\"name\":\"b\",\"amount\":null,\"extra\":1}\n");
  const CliRun r = cli("import " + table + " " + file("in.jsonl") + " --map amount=QTY");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "column extra has no field")) << r.err;
  EXPECT_EQ(cli("dump " + table).out, Crlf("NAME,QTY,JOINED,OK,NOTE\na,2.50,,T,memo text\nb,,,,\n"));
}

TEST_F(ShapeCommands, CreateLikeAndImportTurnASheetIntoATable) {
  Spill(file("mk.py"), kMakeXlsx);
  ASSERT_EQ(std::system(("python3 " + file("mk.py") + " " + file("s.xlsx")).c_str()), 0);
  CliRun r = cli("create " + file("x.dbf") + " --like " + file("s.xlsx") + " --sheet 고객 --dry-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "NAME,         C,11,0\r\nQTY,          N,6,1\r\nJOINED,       D,8,0\r\nACTIVE,       L,1,0\r\n");
  EXPECT_FALSE(fs::exists(file("x.dbf")));
  ASSERT_EQ(cli("create " + file("x.dbf") + " --like " + file("s.xlsx") + " --sheet 고객").status, 0);
  r = cli("import " + file("x.dbf") + " " + file("s.xlsx") + " --sheet 고객");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli("dump " + file("x.dbf")).out,
            Crlf("NAME,QTY,JOINED,ACTIVE\n홍길동 & Co,1234.5,2024.01.01,T\nLee,,2000.01.01,F\ninline,2.0,,\n"));
  r = cli("create " + file("c.dbf") + " --like " + file("g.csv"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(ShapeCommands, CreateLikeGuessesTypesAndNames) {
  Spill(file("g.csv"),
        "name,amount,when,flag,zip,빈칸,long text,name\n"
        "Kim,12.5,2024-01-02,yes,01234,,x,a\n"
        "Lee,-3,2023.12.31,no,99999,,\"" + std::string(300, 'a') + "\",b\n");
  const CliRun r = cli("create " + file("g.dbf") + " --like " + file("g.csv") + " --dry-run");
  EXPECT_EQ(r.out,
            "NAME,         C,3,0\r\nAMOUNT,       N,5,1\r\nWHEN,         D,8,0\r\nFLAG,         L,1,0\r\n"
            "ZIP,          C,5,0\r\nFIELD6,       C,1,0\r\nLONG_TEXT,    M,10,0\r\nNAME_2,       C,1,0\r\n");
}

TEST_F(ShapeCommands, AlterListsLossesRefusesThemAndKeepsBackups) {
  copyFixture("cust_cdx");
  const std::string t = file("cust_cdx.dbf");
  const std::string before = Slurp(t);
  Spill(file("new.txt"), cli("structure " + t).out);
  std::string text = Slurp(file("new.txt"));
  text.replace(text.find("NAME,         C,30,0"), 20, "NAME,         C,10,0");
  text.replace(text.find("CITY,         C,12,0"), 20, "TOWN,         C,12,0");
  Spill(file("new.txt"), text);
  const std::string alter = "alter " + t + " --to " + file("new.txt") + " --rename CITY=TOWN";
  CliRun r = cli(alter + " --dry-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "NAME: C(30) -> C(10)\nCITY -> TOWN: C(12)\nNAME: 52 cut (records 13, 14, 15, 16, 47, ...)\n")) << r.out;
  r = cli(alter);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "--force")) << r.err;
  EXPECT_TRUE(Slurp(t) == before);
  r = cli(alter + " --force");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "altered 2000 records")) << r.out;
  EXPECT_TRUE(Slurp(file("cust_cdx.bak")) == before);
  EXPECT_TRUE(fs::exists(file("cust_cdx.tbk")) && fs::exists(file("cust_cdx.cbk")));
  EXPECT_EQ(cli("check " + t).out, "ok\n");
}

TEST_F(ShapeCommands, ConvertRoundTripsAndRefusesWhatDoesNotFit) {
  const std::string t = makeTable("k.dbf");
  Spill(file("in.csv"), "NAME,NOTE\n홍길동,메모\nplain,\n");
  ASSERT_EQ(cli("import " + t + " " + file("in.csv")).status, 0);
  const std::string before = Slurp(t);
  CliRun r = cli("convert " + t + " --to UTF-8");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "converted 2 records from code page 949 to 65001")) << r.out;
  EXPECT_EQ(Slurp(file("k.cpg")), "UTF-8");
  EXPECT_EQ(cli("dump " + t).out, Crlf("NAME,QTY,JOINED,OK,NOTE\n홍길동,,,,메모\nplain,,,,\n"));
  r = cli("convert " + t + " --to 949");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Slurp(t) == before);
  r = cli("convert " + t + " --to 1251");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "record 1, field NAME: '홍' has no place in code page 1251")) << r.out;
}

TEST_F(ShapeCommands, RepairMendsACountAndSaysSo) {
  copyFixture("cust_cdx");
  const std::string t = file("cust_cdx.dbf");
  std::string b = Slurp(t);
  b[4] = static_cast<char>(0xD5);  // 2005 records counted, 2000 there
  Spill(t, b);
  CliRun r = cli("repair " + t + " --dry-run");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "would mend: record count 2005 set to 2000")) << r.out;
  EXPECT_TRUE(Slurp(t) == b);
  r = cli("repair " + t);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "mended: record count 2005 set to 2000")) << r.out;
  EXPECT_TRUE(Has(r.out, "check: ok")) << r.out;
  EXPECT_TRUE(Slurp(file("cust_cdx.bak")) == b);
}

}  // namespace
