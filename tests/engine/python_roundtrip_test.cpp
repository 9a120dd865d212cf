// Round trips against independent readers and writers: python3-dbfread
// reads the tables and memo files this engine writes; python3-dbf writes
// tables this engine reads. (Debian's python3 at /usr/bin/python3.)
#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"

using namespace xbase;
using testutil::Cp949;
using testutil::TempDir;

namespace {

// Runs a one-line import script in a fresh temporary directory; a nonzero exit status means the
// import failed, so the callers skip instead of failing.
bool PythonHas(const char* module) {
  TempDir dir;
  int status = 0;
  testutil::RunPython(dir, std::string("import ") + module + "\n", &status);
  return status == 0;
}

// One kind of table to write: the name used in test names and messages, the engine's table type,
// whether the memo fields NOTE and PIC are added, and the version byte both the engine and the
// script must report.
struct WriteCase {
  const char* name;
  TableType type;
  bool memo;
  uint8_t version;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class EngineWritesDbfreadReads : public ::testing::TestWithParam<WriteCase> {};

// Writes three records, deletes the second and rewrites two memos, then has dbfread dump the table
// as JSON and looks for expected substrings in that output. The script prints with sort_keys, so
// the expected records list their fields alphabetically: BORN, NAME, NOTE, OK, PIC, QTY.
TEST_P(EngineWritesDbfreadReads, ValuesDeletedRecordsAndMemos) {
  if (!PythonHas("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("OUT.DBF");
  TableCreator creator;
  creator.createNew(path, c.type, 6);
  creator.createField("NAME", "C", 12, 0);
  creator.createField("QTY", "N", 7, 2);
  creator.createField("BORN", "D", 8, 0);
  creator.createField("OK", "L", 1, 0);
  if (c.memo) {
    creator.createField("NOTE", "M", 10, 0);
    creator.createField("PIC", "B", 10, 0);
  }
  creator.createExec();
  {
    Table t;
    testutil::OpenTable(t, path, c.type);
    EXPECT_EQ(t.version(), c.version);
    // The script decodes with cp949 in strict mode, so a name stored with bytes that are not valid
    // cp949 makes the script fail.
    const char* names[] = {"홍길동", "Kim", "똠방각하"};
    const char* dates[] = {"20000229", "", "19991231"};
    const char* oks[] = {"T", "F", ""};
    for (int i = 0; i < 3; ++i) {
      t.append();
      t.setField(0, Cp949(names[i]));
      // QTY is 12.5, -3 and 37.5 for records 1 to 3; the live records expect 12.5 and 37.5, and
      // the deleted one expects -3.0.
      t.setNumber(1, i == 1 ? -3 : 12.5 * (i + 1));
      t.setField(2, dates[i]);
      t.setField(3, oks[i]);
      if (c.memo) {
        // Record 3 starts with "메모 " plus 1200 x's (i * 600), and record 2 gets an empty memo.
        t.setMemo(4, i == 1 ? "" : Cp949("메모 ") + std::string(i * 600, 'x'));
        // The binary value holds a NUL, 0x1A and 0xFF, and the explicit length 6 keeps the NUL
        // from ending it; dbfread's hex for it is 001aff62696e. dBase III tables get no PIC value,
        // so their PIC is expected as null.
        if (c.type != TableType::SXNTX) t.setMemo(5, i == 0 ? std::string("\x00\x1A\xFF" "bin", 6) : "");
      }
      t.post();
    }
    // Record 2 ("Kim") goes to dbfread's deleted list, so the live list holds only records 1 and
    // 3.
    t.go(2);
    t.deleteRecord();
    // Rewrite a memo in place and one that must move: both must read back.
    if (c.memo) {
      t.go(3);
      t.edit();
      t.setMemo(4, Cp949("메모 ") + std::string(1500, 'y'));
      t.post();
      t.go(1);
      t.edit();
      t.setMemo(4, Cp949("짧은 메모"));
      t.post();
    }
  }
  // The judge: dbfread, plus a few lines decoding .smt memos from the file
  // layout (dbfread has no .smt reader).
  const std::string script = R"PY(
import json, struct, sys
from dbfread import DBF
path = sys.argv[1] if len(sys.argv) > 1 else ')PY" + path + R"PY('
smt = path[:-4] + '.SMT'
import os
use_smt = os.path.exists(smt) or os.path.exists(path[:-4] + '.smt')
from dbfread import FieldParser
class SmtPointers(FieldParser):
    # dbfread cannot read .smt memos: hand their 10-byte pointers through.
    def parseM(self, field, data): return data
    parseB = parseM
kw = {'parserclass': SmtPointers, 'ignore_missing_memofile': True} if use_smt else {}
t = DBF(path, encoding='cp949', char_decode_errors='strict', **kw)
out = {'version': open(path, 'rb').read(1)[0], 'live': [], 'deleted': []}
def conv(r):
    d = {}
    for k, v in r.items():
        if use_smt and k in ('NOTE', 'PIC'): v = None
        if isinstance(v, bytes): v = 'bytes:' + v.hex()
        elif v is not None and not isinstance(v, (str, int, float, bool)): v = str(v)
        d[k] = v
    return d
for r in t: out['live'].append(conv(r))
for r in t.deleted: out['deleted'].append(conv(r))
if use_smt:
    smtpath = smt if os.path.exists(smt) else path[:-4] + '.smt'
    data = open(smtpath, 'rb').read()
    bs = struct.unpack('<I', data[4:8])[0]
    for i, r in enumerate(t):
        for k in ('NOTE', 'PIC'):
            p = r[k]
            typ, ln, blk = struct.unpack('<HII', p)
            v = None if typ == 0x2020 else data[blk * bs: blk * bs + ln]
            if k == 'NOTE': v = v.decode('cp949') if v is not None else None
            else: v = 'bytes:' + v.hex() if v is not None else None
            out['live'][i][k] = v
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
)PY";
  int status = 0;
  std::string output = testutil::RunPython(dir, script, &status);
  // Nonzero status fails the test and prints the script's output, which includes the Python error.
  ASSERT_EQ(status, 0) << output;
  const std::string longMemo = "메모 " + std::string(1500, 'y');
  std::string memo1 = "", memo3 = "";
  // BORN comes first because the keys are sorted. Dates come back in ISO form, 2000-02-29.
  std::string live1 = R"({"BORN": "2000-02-29", )";
  std::string live3 = R"({"BORN": "1999-12-31", )";
  if (c.memo) {
    // dbfread returns a blank memo as None for .fpt/.dbt; our .smt decoder too.
    live1 += R"("NAME": "홍길동", "NOTE": "짧은 메모", "OK": true, "PIC": )" +
             std::string(c.type == TableType::SXNTX ? "null" : R"("bytes:001aff62696e")") + R"(, "QTY": 12.5})";
    live3 += R"("NAME": "똠방각하", "NOTE": ")" + longMemo + R"(", "OK": null, "PIC": null, "QTY": 37.5})";
  } else {
    live1 += R"("NAME": "홍길동", "OK": true, "QTY": 12.5})";
    live3 += R"("NAME": "똠방각하", "OK": null, "QTY": 37.5})";
  }
  // One substring covers the whole live list, so it checks both the order (record 1, then 3) and
  // that nothing else is live.
  EXPECT_NE(output.find(R"("live": [)" + live1 + ", " + live3 + "]"), std::string::npos) << output;
  // The deleted record had an empty date, which dbfread returns as null.
  EXPECT_NE(output.find(R"("deleted": [{"BORN": null, )"), std::string::npos) << output;
  EXPECT_NE(output.find(R"("NAME": "Kim")"), std::string::npos) << output;
  EXPECT_NE(output.find(R"("QTY": -3.0)"), std::string::npos) << output;
  // The script reads the version as the file's first byte, so this checks the header byte itself.
  EXPECT_NE(output.find(R"("version": )" + std::to_string(c.version)), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EngineWritesDbfreadReads,
    ::testing::Values(WriteCase{"FoxProMemo", TableType::SXFOX, true, 0xF5},
                      WriteCase{"NoMemo", TableType::SXFOX, false, 0x03},
                      WriteCase{"SmtMemo", TableType::SXNSX, true, 0xE5},
                      WriteCase{"DbaseIII", TableType::SXNTX, true, 0x83}),
    [](const auto& info) { return std::string(info.param.name); });

// python3-dbf writes one table each of db3, fp and vfp. The engine reads each one back. It then
// edits the vfp table, and dbfread checks those edits.
TEST(PythonDbfWritesEngineReads, EveryVersion) {
  if (!PythonHas("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
  TempDir dir;
  // In vfp rows the extra values depend on the row index i. CNT is -42 * i, AMT is 1.5 * i and DBL
  // is 2.25 * i. WHEN is set only for row 0, and NN is null for row 0.
  const std::string script = R"PY(
import dbf, datetime
d = ')PY" + dir.path() + R"PY('
for kind in ['db3', 'fp', 'vfp']:
    layout = 'NAME C(20); QTY N(8,2); BORN D; OK L; NOTE M'
    if kind == 'vfp':
        layout += '; CNT I; AMT Y; WHEN T; DBL B; NN C(4) NULL'
    t = dbf.Table(d + '/py_' + kind + '.dbf', layout, dbf_type=kind, codepage='cp949')
    t.open(dbf.READ_WRITE)
    rows = [('홍길동', 12.5, dbf.Date(2000, 2, 29), True, '한글 메모\r\n둘째 줄'),
            ('Kim', -3, None, False, ''),
            ('똠방각하', 0, dbf.Date(1999, 12, 31), None, 'x' * 600)]
    for i, r in enumerate(rows):
        if kind == 'vfp':
            r = r + (-42 * i, 1.5 * i, datetime.datetime(2024, 3, 5, 13, 14, 15) if i == 0 else None, 2.25 * i, 'ab' if i else None)
        t.append(r)
    dbf.delete(t[1])
    t.close()
)PY";
  int status = 0;
  std::string output = testutil::RunPython(dir, script, &status);
  ASSERT_EQ(status, 0) << output;
  struct Expect {
    const char* kind;
    TableType type;
    uint8_t version;
  } kinds[] = {{"db3", TableType::SXNTX, 0x83}, {"fp", TableType::SXFOX, 0xF5}, {"vfp", TableType::SXFOX, 0x30}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    Table t;
    testutil::OpenTable(t, dir.file(std::string("py_") + k.kind + ".dbf"), k.type);
    EXPECT_EQ(t.version(), k.version);
    EXPECT_EQ(t.recordCount(), 3u);
    // recordCount includes the deleted record 2, but count does not.
    EXPECT_EQ(t.count(), 2u);
    EXPECT_TRUE(t.isDeleted(2));
    // NAME is C(20). "홍길동" is 6 bytes in cp949 and is padded with 14 spaces; "똠방각하" is 8 bytes
    // plus 12 spaces.
    EXPECT_EQ(t.asString(1, 0), Cp949("홍길동") + std::string(14, ' '));
    EXPECT_EQ(t.asString(3, 0), Cp949("똠방각하") + std::string(12, ' '));
    EXPECT_EQ(t.asString(1, 1), "12.50");
    EXPECT_EQ(t.asString(2, 1), "-3.00");
    EXPECT_EQ(t.asString(1, 2), "2000.02.29");
    EXPECT_EQ(t.asString(2, 2), "");
    EXPECT_EQ(t.asString(1, 3), "T");
    EXPECT_EQ(t.asString(2, 3), "F");
    // The third record's OK was written as None, and it reads back as -1.
    EXPECT_EQ(t.asLogical(3, 3), -1);
    EXPECT_EQ(t.memo(1, 4), Cp949("한글 메모\r\n둘째 줄"));
    EXPECT_EQ(t.memo(2, 4), "");
    EXPECT_EQ(t.memo(3, 4), std::string(600, 'x'));
    if (std::string(k.kind) == "vfp") {
      // There are five shared fields and five vfp fields, which gives 10.
      EXPECT_EQ(t.fieldCount(), 10);  // _NullFlags is hidden
      // Record 3 has CNT -42 * 2 = -84, and record 2 has AMT 1.5 with four decimals.
      EXPECT_EQ(t.asString(3, 5), "-84");
      EXPECT_EQ(t.asString(2, 6), "1.5000");
      EXPECT_EQ(t.asString(1, 7), "2024.03.05 13:14:15");
      // Record 3 has DBL 2.25 * 2 = 4.5.
      EXPECT_EQ(t.asString(3, 8), "4.5");
      EXPECT_EQ(t.asString(2, 9), "ab  ");
    }
  }

  // Edits of the Visual FoxPro table (4-byte memo pointers, binary fields,
  // _NullFlags) read back in dbfread.
  {
    Table t;
    testutil::OpenTable(t, dir.file("py_vfp.dbf"), TableType::SXFOX);
    // Record 3 gets a longer memo and new values in every vfp field. Record 1's memo is then
    // cleared.
    t.go(3);
    t.edit();
    t.setMemo(4, Cp949("새 메모 ") + std::string(900, 'z'));
    t.setNumber(5, 123456);
    t.setField(6, "-2.5");
    t.setField(7, "20250101093000");
    t.setNumber(8, -0.125);
    t.setField(9, "xyz");
    t.post();
    t.go(1);
    t.edit();
    t.setMemo(4, "");
    t.post();
  }
  // dbfread leaves deleted records out of its list, so t[0] is record 1 and t[1] is record 3, the
  // edited one.
  const std::string check = R"PY(
from dbfread import DBF
t = list(DBF(')PY" + dir.file("py_vfp.dbf") + R"PY(', encoding='cp949'))
r = t[1]
print(t[0]['NOTE'] in ('', None), r['NOTE'] == '새 메모 ' + 'z' * 900, r['CNT'], r['AMT'], r['WHEN'], r['DBL'], r['NN'])
)PY";
  output = testutil::RunPython(dir, check, &status);
  ASSERT_EQ(status, 0) << output;
  // The first True means record 1's cleared memo reads as empty or None. The second True means
  // record 3's 900-z memo matches, and the remaining values are record 3's edited fields.
  EXPECT_EQ(output, "True True 123456 -2.5 2025-01-01 09:30:00 -0.125 xyz\n");
}

}  // namespace
