// The commands that change a table's shape, run as a user runs them:
// alter, convert and repair on fixture copies, import of CSV files (quotes,
// line breaks, byte-order mark, separators), JSON lines, .xlsx and .xls
// sheets (made here, written by LibreOffice, written by our own export),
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

// Binary mode and truncation put the bytes on disk exactly as given, CR LF and byte-order mark
// included. They also leave no tail of an earlier, longer file at the same path.
void Spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Fixture tables come from the build's RAVOLIN_FIXTURES folder; Workbook reads the saved sheets in
// RAVOLIN_CLI_DATA.
std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }
std::string Workbook(const std::string& name) { return std::string(RAVOLIN_CLI_DATA) + "/" + name; }

// `text` with CR LF line ends, as dump writes them (a CR LF kept as it is).
std::string Crlf(const std::string& text) {
  // A '\n' gets a '\r' in front unless one is already there, so "a\nb\r\nc" becomes "a\r\nb\r\nc".
  // A '\n' at position 0 always gets one. Expected dumps are written with bare line ends and
  // passed through here.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// A substring test, for messages whose full text the test does not pin down.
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

// An .xls whose Workbook stream sits in the mini stream: an SST whose
// rich string switches from one-byte to two-byte characters at its
// CONTINUE, the 1904 date system, a custom and a built-in date format,
// NUMBER, RK, MULRK, BOOLERR (a boolean and an error), LABEL, FORMULA
// results (a boolean, texts in STRING records), a chart substream whose
// cells are not the sheet's, and the wanted sheet second. A second
// argument damages it: "loop" (a mini-FAT chain that loops), "past" (one
// that leaves the mini stream), "cut" (the file cut short), "password"
// (a FILEPASS record where CODEPAGE was); or, "biff5",
// makes an Excel 5 workbook instead (a Book stream, code-page text).
const char* kMakeXls = R"PY(import struct, sys
out = sys.argv[1]
damage = sys.argv[2] if len(sys.argv) > 2 else ''
def rec(t, d): return struct.pack('<HH', t, len(d)) + d
def ustr(s, n16=True):
    wide = any(ord(c) > 255 for c in s)
    head = struct.pack('<H' if n16 else '<B', len(s)) + bytes([1 if wide else 0])
    return head + (s.encode('utf-16-le') if wide else s.encode('latin-1'))
def cell(t, r, c, xf, rest): return rec(t, struct.pack('<HHH', r, c, xf) + rest)
def bof(dt): return rec(0x0809, struct.pack('<HHHHII', 0x0600, dt, 0x0DBB, 0x07CC, 0, 6))
EOF_ = rec(0x000A, b'')
def rk_int(v): return struct.pack('<I', (v << 2 | 2) & 0xFFFFFFFF)
def formula(r, c, xf, result): return cell(0x0006, r, c, xf, result + struct.pack('<HI', 0, 0) + struct.pack('<H', 0))
# Globals, with the sheets' offsets patched once known.
sst1 = struct.pack('<II', 8, 7) + b''.join(ustr(s) for s in ['NAME', 'QTY', 'JOINED', 'ACTIVE', 'NOTE'])
# A rich string whose characters switch from one byte to two at the CONTINUE,
# its formatting run after them in the CONTINUE.
sst1 += struct.pack('<HBH', 5, 0x08, 1) + b'abc'
sst2 = bytes([1]) + '가나'.encode('utf-16-le') + struct.pack('<HH', 0, 1) + ustr('Lee')
def globals_(offsets):
    g = bof(0x0005) + rec(0x0042, struct.pack('<H', 1200)) + rec(0x0022, struct.pack('<H', 1))
    g += rec(0x041E, struct.pack('<H', 164) + ustr('yyyy/mm/dd'))
    for fmt in [0, 164, 14, 4]: g += rec(0x00E0, struct.pack('<HH', 0, fmt) + bytes(16))
    g += rec(0x0085, struct.pack('<IBB', offsets[0], 0, 0) + ustr('Other', False))
    g += rec(0x0085, struct.pack('<IBB', offsets[1], 0, 0) + ustr('고객', False))
    g += rec(0x00FC, sst1) + rec(0x003C, sst2) + EOF_
    return g
other = bof(0x10) + cell(0x0204, 0, 0, 0, ustr('X')) + EOF_
sheet = bof(0x10)
for c in range(5): sheet += cell(0x00FD, 0, c, 0, struct.pack('<I', c))
sheet += cell(0x00FD, 1, 0, 0, struct.pack('<I', 5)) + cell(0x0203, 1, 1, 3, struct.pack('<d', 1234.5))
sheet += cell(0x027E, 1, 2, 1, rk_int(43830)) + cell(0x0205, 1, 3, 0, bytes([1, 0])) + cell(0x0204, 1, 4, 0, ustr('메모 text'))
sheet += cell(0x00FD, 2, 0, 0, struct.pack('<I', 6))
sheet += rec(0x00BD, struct.pack('<HH', 2, 1) + struct.pack('<H', 0) + struct.pack('<I', 1250 << 2 | 3) + struct.pack('<H', 2) + rk_int(0) + struct.pack('<H', 2))
sheet += formula(2, 3, 0, bytes([1, 0, 0, 0, 0, 0, 0xFF, 0xFF])) + formula(2, 4, 0, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF]))
sheet += rec(0x0207, ustr('계산'))
sheet += bof(0x20) + cell(0x00FD, 3, 0, 0, struct.pack('<I', 0)) + EOF_  # a chart's substream
sheet += formula(3, 0, 0, bytes([0, 0, 0, 0, 0, 0, 0xFF, 0xFF])) + rec(0x0207, ustr('formula text'))
sheet += cell(0x027E, 3, 1, 0, rk_int(-3)) + cell(0x0205, 3, 4, 0, bytes([0x2A, 1])) + EOF_
g = globals_([0, 0])
wb = globals_([len(g), len(g) + len(other)]) + other + sheet
stream = 'Workbook'
if damage == 'biff5':
    # An Excel 5 workbook: a "Book" stream, 8-bit text in the CODEPAGE's
    # code page, no shared strings.
    stream = 'Book'
    def bof5(dt): return rec(0x0809, struct.pack('<HHHH', 0x0500, dt, 0x0DBB, 0x07CC))
    def label5(r, c, text):
        b = text.encode('cp949')
        return cell(0x0204, r, c, 0, struct.pack('<H', len(b)) + b)
    name = '표'.encode('cp949')
    g = bof5(5) + rec(0x0042, struct.pack('<H', 949)) + rec(0x041E, struct.pack('<HB', 164, 8) + b'yy-mm-dd')
    g += rec(0x00E0, struct.pack('<HH', 0, 0) + bytes(12)) + rec(0x00E0, struct.pack('<HH', 0, 164) + bytes(12))
    def globals5(offset): return g + rec(0x0085, struct.pack('<IBB', offset, 0, 0) + bytes([len(name)]) + name) + EOF_
    sheet = bof5(0x10) + label5(0, 0, 'NAME') + label5(0, 1, 'DAY') + label5(1, 0, '홍길동')
    sheet += cell(0x0203, 1, 1, 1, struct.pack('<d', 45306)) + EOF_
    wb = globals5(len(globals5(0))) + sheet
# The compound file: header, FAT (sector 0), directory (1), mini-FAT (2),
# the mini stream (3...) holding the Workbook stream in 64-byte mini sectors.
mini = wb + bytes(-len(wb) % 64)
nmini = len(mini) // 64
mstream = mini + bytes(-len(mini) % 512)
nsec = len(mstream) // 512
fat = [0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE] + [4 + i for i in range(nsec - 1)] + [0xFFFFFFFE]
minifat = [i + 1 for i in range(nmini - 1)] + [0xFFFFFFFE]
if damage == 'loop': minifat[-1] = 0
if damage == 'past': minifat[1] = 5000
fat += [0xFFFFFFFF] * (128 - len(fat))
minifat += [0xFFFFFFFF] * (128 - len(minifat))
def entry(name, typ, child, start, size):
    n = name.encode('utf-16-le') + b'\0\0'
    return n + bytes(64 - len(n)) + struct.pack('<HBBIII', len(n), typ, 1, 0xFFFFFFFF, 0xFFFFFFFF, child) + bytes(36) + struct.pack('<IQ', start, size)
d = entry('Root Entry', 5, 1, 3, len(mini)) + entry(stream, 2, 0xFFFFFFFF, 0, len(wb)) + bytes(256)
head = b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' + bytes(16) + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
head += struct.pack('<IIIIIIIII', 0, 1, 1, 0, 4096, 2, 1, 0xFFFFFFFE, 0) + struct.pack('<I', 0) + b'\xFF' * 4 * 108
data = head + struct.pack('<128I', *fat) + d + struct.pack('<128I', *minifat) + mstream
if damage == 'cut': data = data[:1600]
if damage == 'password': data = data.replace(struct.pack('<HHH', 0x0042, 2, 1200), struct.pack('<HHH', 0x002F, 2, 0))
open(out, 'wb').write(data)
)PY";

// Each test gets a folder of its own from mkdtemp, removed in TearDown. Every table, script and
// generated workbook lives there, so tests never see each other's files, and cli runs the program
// against that folder.
class ShapeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, hence the string's writable buffer. A failure stops
    // the test before dir_ is used.
    std::string tmpl = (fs::temp_directory_path() / "ravolin-shape-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  CliRun cli(const std::string& args) const { return clitest::RunCli(dir_, args); }
  // copy_file with default options fails when the target exists, so this suits only a fresh
  // folder; each test that uses it calls it once.
  void copyFixture(const std::string& base) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) fs::copy_file(Fixture(base + ext), file(base + ext));
  }
  // A new table NAME C(12), QTY N(8,2), JOINED D, OK L, NOTE M.
  std::string makeTable(const std::string& name) {
    // One structure line per field: name, type, width, decimals. s.txt stays in the folder, and
    // AnExportedXlsImportsBackTheSameRecords reuses it to create a second table of the same shape.
    Spill(file("s.txt"), "NAME,C,12,0\r\nQTY,N,8,2\r\nJOINED,D,8,0\r\nOK,L,1,0\r\nNOTE,M,10,0\r\n");
    // EXPECT rather than ASSERT: a failed create is reported and the test goes on, failing later
    // where the table is used.
    EXPECT_EQ(cli("create " + file(name) + " --from " + file("s.txt")).status, 0);
    return file(name);
  }
  fs::path dir_;
};

// An empty dump marks the one case that must be refused; its follow-up checks are written out in
// the test body.
struct CsvCase {
  const char* name;
  std::string csv;
  std::string dump;  // dump's CSV after the import
};

// Columns are matched to fields by name regardless of case and order, and fields with no column
// stay blank, so the dump's header is always the table's five fields. The separator is found per
// file: comma, semicolon or tab. QTY is N(8,2), so 1.5 shows as 1.50, and yes in OK shows as T.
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
    // A fresh t.dbf per case, removed with its .fpt at the end of the loop, so no case sees
    // another's records.
    const std::string table = makeTable("t.dbf");
    Spill(file("in.csv"), c.csv);
    const CliRun r = cli("import " + table + " " + file("in.csv"));
    if (c.dump.empty()) {
      // "1,5" is no number: the whole file is refused, line and column named.
      EXPECT_EQ(r.status, 1);
      // The refusal is reported on standard output, and it names the column as the CSV header
      // spells it (qty), not as the field.
      EXPECT_EQ(r.out, "line 2, column qty: '1,5' is not a number\n");
      EXPECT_EQ(cli("count " + table).out, "0\n");
      // The corrected file shows both date forms, 2024-02-29 and 20240301, read as dates and
      // dumped as 2024.02.29 and 2024.03.01.
      Spill(file("in.csv"), "name;joined;qty\nA;2024-02-29;1.5\nB;20240301;\n");
      ASSERT_EQ(cli("import " + table + " " + file("in.csv")).status, 0);
      EXPECT_EQ(cli("dump " + table).out, Crlf(header + "A,1.50,2024.02.29,,\nB,,2024.03.01,,\n"));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(cli("dump " + table).out, Crlf(c.dump));
    }
    // Every case, the refused one included, must leave a table the integrity check passes.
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
  // With --dry-run, --skip-bad only reports and the count stays 0. The real run then appends the
  // two sound rows in file order.
  r = cli("import " + table + " " + file("in.csv") + " --skip-bad --dry-run");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "dry run: 2 rows would be appended, 2 left out")) << r.out;
  EXPECT_EQ(cli("count " + table).out, "0\n");
  r = cli("import " + table + " " + file("in.csv") + " --skip-bad");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(cli("dump " + table).out, Crlf("NAME,QTY,JOINED,OK,NOTE\ngood,1.00,2024.01.01,T,\nfine,3.00,,F,\n"));
}

// JSON keys are matched like CSV headers, without regard to case, and --map names the field for a
// column whose name differs. A null leaves the field blank. _recno draws no warning, while extra
// is reported on standard error and the import still succeeds.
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

// The workbook lists Other first, and its relationship ids cross (고객 is rId2, pointing at
// sheet1.xml). So --sheet must find the sheet by name through the relationships, not by position.
// The import joins rich-text runs and drops the phonetic run, decodes &amp;, takes the formula's
// cached 2 as a number, and turns serials 45292 and 36526 into 2024.01.01 and 2000.01.01.
TEST_F(ShapeCommands, CreateLikeAndImportTurnASheetIntoATable) {
  Spill(file("mk.py"), kMakeXlsx);
  // The generator needs python3 on the path; a nonzero status stops the test.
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
  // g.csv exists only in another test's folder, so here create --like meets a missing source file
  // and must fail with status 1.
  r = cli("create " + file("c.dbf") + " --like " + file("g.csv"));
  EXPECT_EQ(r.status, 1);
}

// The .xls carries the same kinds of cells as the .xlsx, in BIFF records. In the 1904 date system,
// RK 43830 is 2024.01.01 (43830 + 1462 = 45292, the 1900-system serial), and the MULRK's RK 0 is
// 1904.01.01. The MULRK's 1250<<2|3 is an integer scaled by 100, giving 12.5. The chart
// substream's label in the fourth row is skipped. That row's NAME is the FORMULA's STRING text,
// and the BOOLERR error 0x2A dumps as #N/A.
TEST_F(ShapeCommands, ImportReadsXlsRecordsAsTheXlsxReaderDoes) {
  Spill(file("mk.py"), kMakeXls);
  ASSERT_EQ(std::system(("python3 " + file("mk.py") + " " + file("s.xls")).c_str()), 0);
  CliRun r = cli("create " + file("x.dbf") + " --like " + file("s.xls") + " --sheet 고객 --dry-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "NAME,         C,12,0\r\nQTY,          N,7,1\r\nJOINED,       D,8,0\r\nACTIVE,       L,1,0\r\n"
                   "NOTE,         C,9,0\r\n");
  ASSERT_EQ(cli("create " + file("x.dbf") + " --like " + file("s.xls") + " --sheet 고객").status, 0);
  r = cli("import " + file("x.dbf") + " " + file("s.xls") + " --sheet 고객");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli("dump " + file("x.dbf")).out,
            Crlf("NAME,QTY,JOINED,ACTIVE,NOTE\nabc가나,1234.5,2024.01.01,T,메모 text\nLee,12.5,1904.01.01,F,계산\n"
                 "formula text,-3.0,,,#N/A\n"));
  // Without --sheet the first worksheet; a sheet that is not there.
  EXPECT_EQ(cli("create " + file("o.dbf") + " --like " + file("s.xls") + " --dry-run").out, "X,            C,1,0\r\n");
  // An unknown sheet name is refused, with the workbook's file named in the message.
  r = cli("import " + file("x.dbf") + " " + file("s.xls") + " --sheet Nope");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "s.xls: no sheet named Nope")) << r.err;
  // Damaged files: refused with the file and the fault named, nothing appended.
  const std::pair<const char*, const char*> damages[] = {
      {"loop", "a mini-stream chain that loops"},
      {"past", "a mini-stream chain that leaves the mini stream"},
      {"cut", "chain that leaves the file"}};
  for (const auto& [damage, message] : damages) {
    SCOPED_TRACE(damage);
    const std::string bad = file(std::string(damage) + ".xls");
    // cut keeps only the first 1600 bytes, so a sector chain runs off the end. loop points the
    // last mini-FAT entry back at 0. past sends entry 1 to 5000, beyond the mini stream.
    ASSERT_EQ(std::system(("python3 " + file("mk.py") + " " + bad + " " + damage).c_str()), 0);
    r = cli("import " + file("x.dbf") + " " + bad + " --sheet 고객");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, bad + ": not a sound compound file: ")) << r.err;
    EXPECT_TRUE(Has(r.err, message)) << r.err;
  }
  // A BIFF5 workbook: a Book stream with cp949 text under CODEPAGE 949 and no shared strings. The
  // 1900 date system applies, so 45306 is 2024.01.15. Without --sheet the first sheet is taken,
  // here 표, the only one.
  ASSERT_EQ(std::system(("python3 " + file("mk.py") + " " + file("five.xls") + " biff5").c_str()), 0);
  EXPECT_EQ(cli("create " + file("five.dbf") + " --like " + file("five.xls") + " --sheet 표 --dry-run").out,
            "NAME,         C,6,0\r\nDAY,          D,8,0\r\n");
  ASSERT_EQ(cli("create " + file("five.dbf") + " --like " + file("five.xls")).status, 0);
  ASSERT_EQ(cli("import " + file("five.dbf") + " " + file("five.xls")).status, 0);
  EXPECT_EQ(cli("dump " + file("five.dbf")).out, Crlf("NAME,DAY\n홍길동,2024.01.15\n"));
  // The password copy swaps the CODEPAGE record for a FILEPASS record; the import is refused with
  // the file named.
  ASSERT_EQ(std::system(("python3 " + file("mk.py") + " " + file("locked.xls") + " password").c_str()), 0);
  r = cli("import " + file("x.dbf") + " " + file("locked.xls") + " --sheet 고객");
  EXPECT_TRUE(Has(r.err, "locked.xls: the workbook is protected by a password")) << r.err;
  // Zip signature bytes under a .xls name are not read as an .xlsx; the file is refused as not a
  // legacy workbook.
  Spill(file("junk.xls"), "PK\x03\x04 not a legacy workbook");
  r = cli("import " + file("x.dbf") + " " + file("junk.xls"));
  EXPECT_TRUE(Has(r.err, "junk.xls: not a legacy workbook")) << r.err;
  // The three records are those of the first good import: each refused file appended nothing, and
  // the table still passes check.
  EXPECT_EQ(cli("count " + file("x.dbf")).out, "3\n");
  EXPECT_EQ(cli("check " + file("x.dbf")).out, "ok\n");
}

// The same rows saved as .xlsx and as .xls by LibreOffice (tests/cli/data)
// give the same guessed structure and the same records.
TEST_F(ShapeCommands, SheetsWrittenByAnotherProgramImportAlike) {
  // Forty repetitions make FIELD7's text long enough that the guessed structure makes it a memo.
  std::string longText = "긴 설명: ";
  for (int i = 0; i < 40; ++i) longText += "가나다라마바사 ";
  const std::string structure =
      "FIELD1,       C,10,0\r\nFIELD2,       N,8,0\r\nFIELD3,       N,7,2\r\nFIELD4,       D,8,0\r\n"
      "FIELD5,       L,1,0\r\nFIELD6,       C,9,0\r\nFIELD7,       M,10,0\r\n";
  const std::string dump = Crlf("FIELD1,FIELD2,FIELD3,FIELD4,FIELD5,FIELD6,FIELD7\n"
                                "홍길동,3,1234.56,2024.01.15,T,서울 강남,짧음\n"
                                "김철수,-12,0.50,1999.12.31,F,,\n"
                                "\"Lee, \"\"Jay\"\"\",1000000,3.25,2000.02.29,T,부산," + longText + "\n");
  for (const char* name : {"people.xlsx", "people.xls"}) {
    SCOPED_TRACE(name);
    // substr(7) drops "people.", giving xlsx.dbf and xls.dbf, so the two runs build separate
    // tables side by side.
    const std::string table = file(std::string(name).substr(7) + ".dbf");
    CliRun r = cli("create " + table + " --like " + Workbook(name) + " --dry-run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, structure);
    ASSERT_EQ(cli("create " + table + " --like " + Workbook(name)).status, 0);
    r = cli("import " + table + " " + Workbook(name) + " --sheet people");
    EXPECT_EQ(r.status, 0) << r.err;
    // Both files must give the same records; the third row's comma and quotes come back
    // CSV-quoted.
    EXPECT_EQ(cli("dump " + table).out, dump);
    EXPECT_EQ(cli("check " + table).out, "ok\n");
  }
}

// What our own export writes as .xls reads back into a table of the same
// structure value for value: Korean text, numbers, dates, logicals, memos,
// and enough distinct texts that the shared strings go on in CONTINUE
// records.
TEST_F(ShapeCommands, AnExportedXlsImportsBackTheSameRecords) {
  // 700 distinct names are enough that the exported shared-string table spills into CONTINUE
  // records. For i = 699 the script writes QTY 699.25 and JOINED 2024-07-19 (month 1 + 699 % 9 =
  // 7, day "1" + 9). OK is false because 699 % 3 is 0. Days run 10 to 19, valid in each month 1 to
  // 9.
  const std::string table = makeTable("t.dbf");
  std::string script;
  for (int i = 0; i < 700; ++i) {
    const std::string n = std::to_string(i);
    script += "{\"op\":\"append\",\"values\":{\"NAME\":\"김철수" + n + "\",\"QTY\":" + n + ".25,\"JOINED\":\"2024-0" +
              std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "\",\"OK\":" + (i % 3 ? "true" : "false") +
              ",\"NOTE\":\"메모 " + n + " 줄\\n다음\"}}\n";
  }
  // A last record with only NAME set checks that blank fields survive the round trip.
  script += "{\"op\":\"append\",\"values\":{\"NAME\":\"blanks\"}}\n";
  Spill(file("s.jsonl"), script);
  ASSERT_EQ(cli("apply " + table + " " + file("s.jsonl")).status, 0);
  ASSERT_EQ(cli("export " + table + " " + file("out.xls")).status, 0);
  // back.dbf is made from the s.txt that makeTable left, so it has the very structure of t.dbf.
  ASSERT_EQ(cli("create " + file("back.dbf") + " --from " + file("s.txt")).status, 0);
  const CliRun r = cli("import " + file("back.dbf") + " " + file("out.xls"));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string before = cli("dump " + table).out;
  // Field for field, the memo's line break included, the reimported table must dump as the
  // original.
  EXPECT_EQ(cli("dump " + file("back.dbf")).out, before);
  EXPECT_TRUE(Has(before, "김철수699,699.25,2024.07.19,F,\"메모 699 줄\n다음\"")) << before.substr(0, 300);
}

// Header names are uppercased, and the space in "long text" becomes an underscore. The Korean
// header 빈칸 becomes FIELD6, its column's position, and the repeated name becomes NAME_2. 01234
// stays character because of its leading zero, and a 300-character text makes a memo. The empty
// column gets C(1), two date forms still give D, and yes and no give L.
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

// The new table starts in code page 949, as the convert report shows. Converting to UTF-8 writes
// k.cpg holding UTF-8, and converting back gives a .dbf identical byte for byte. Code page 1251
// has no place for 홍, so that convert is refused with record, field and character named.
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

// With --dry-run, repair only reports and the file is unchanged. The real run mends the count,
// runs the integrity check itself, and keeps the damaged file as cust_cdx.bak.
TEST_F(ShapeCommands, RepairMendsACountAndSaysSo) {
  copyFixture("cust_cdx");
  const std::string t = file("cust_cdx.dbf");
  // Bytes 4 to 7 of the .dbf header hold the record count, little-endian. 2000 is 0x07D0, so
  // setting byte 4 to 0xD5 makes it 0x07D5.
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
