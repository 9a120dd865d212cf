// Damaged and unusual table files: a clear Error naming the file and the
// fault, never a crash or a read outside the file; salvage where the data
// allows it (truncated tables, garbage after the end marker).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/table/read_faults.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::TempDir;

namespace {

// A small dBASE III table: fields NAME C(5), QTY N(3); `records` records.
std::string SmallTable(uint32_t records, uint8_t version = 0x03) {
  // The header is 32 bytes, then one 32-byte descriptor per field (NAME at 32, QTY at 64) and the
  // 0x0D terminator at 96, so the first record starts at byte 97.
  std::string h(32 + 64 + 1, '\0');
  h[0] = static_cast<char>(version);
  // Only the low byte of the record count is written, so callers keep `records` below 256.
  h[4] = static_cast<char>(records);
  // The header length, 97, fits in byte 8, so byte 9 stays zero.
  h[8] = static_cast<char>(h.size());
  // The record length is 9: one deletion-flag byte, then NAME's 5 and QTY's 3.
  h[10] = 1 + 5 + 3;
  std::memcpy(&h[32], "NAME", 4);
  h[32 + 11] = 'C';
  h[32 + 16] = 5;
  std::memcpy(&h[64], "QTY", 3);
  h[64 + 11] = 'N';
  h[64 + 16] = 3;
  h[96] = 0x0D;
  for (uint32_t r = 0; r < records; ++r) {
    char rec[32];  // 9 bytes used: the record numbers stay below 1000 here
    // For r = 0 this gives " R1     1": the flag, "R1   " for NAME and "  1" for QTY. snprintf's
    // terminator lands in the tenth byte, which the append leaves out.
    std::snprintf(rec, sizeof rec, " R%-4u%3u", (r + 1) % 1000, (r + 1) % 1000);
    h.append(rec, 9);
  }
  h.push_back('\x1A');
  return h;
}

void Open(Table& t, const TempDir& dir, const std::string& name, TableType type = TableType::SXFOX) {
  testutil::OpenTable(t, dir.file(name), type);
}

struct Damage {
  const char* name;
  // Changes a sound SmallTable(3) in place into the damaged file.
  void (*apply)(std::string& bytes);
  // Text the Error message must contain, besides the file name.
  const char* messagePart;
};

// gtest prints a test parameter through this overload, so a failing case shows its name instead of
// the struct's raw bytes.
void PrintTo(const Damage& c, std::ostream* out) { *out << c.name; }

class DamagedHeader : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedHeader, GivesCorruptionNamingFileAndFault) {
  TempDir dir;
  std::string bytes = SmallTable(3);
  GetParam().apply(bytes);
  testutil::WriteFile(dir.file("BAD.DBF"), bytes);
  Table t;
  try {
    Open(t, dir, "BAD.DBF");
    FAIL() << "opened a damaged table";
  } catch (const Error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("BAD.DBF"), std::string::npos) << msg;
    EXPECT_NE(msg.find(GetParam().messagePart), std::string::npos) << msg;
  }
  // A failed open leaves the Table inactive, and every call below must still give an empty answer.
  EXPECT_FALSE(t.active());
  EXPECT_EQ(t.count(), 0u);
  EXPECT_EQ(t.fieldName(1), "");
  // A closed table answers with nothing rather than failing.
  t.first();
  t.next();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recNo(), 0u);
  EXPECT_EQ(t.asString(1, 0), "");
  EXPECT_EQ(t.memo(0), "");
  EXPECT_EQ(t.tagName(1), "");
}

// The last argument names each instance after Damage::name. SmallTable(3) is 125 bytes.
// HeaderShorterThanFields sets the header length to 60, before the 0x0D at 96. HeaderPastEnd sets
// it to 0x4000, which is 16384 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHeader,
    ::testing::Values(
        Damage{"VersionByte", [](std::string& b) { b[0] = 0x42; }, "version byte 0x42"},
        Damage{"HeaderShorterThanFields", [](std::string& b) { b[8] = 60; }, "no end marker"},
        Damage{"HeaderPastEnd", [](std::string& b) { b[8] = 0; b[9] = 0x40; }, "runs past the end"},
        Damage{"RecordLengthMismatch", [](std::string& b) { b[10] = 12; }, "does not match the fields"},
        Damage{"TinyFile", [](std::string& b) { b.resize(20); }, "shorter than a table header"},
        Damage{"ZeroWidthField", [](std::string& b) { b[32 + 16] = 0; }, "width 0"},
        Damage{"Encrypted", [](std::string& b) { b[0] = static_cast<char>(0xF6); }, "encrypted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TruncatedTable, CountIsWhatTheFileHolds) {
  TempDir dir;
  std::string bytes = SmallTable(5);
  // SmallTable(5) is 97 + 5 * 9 + 1 = 143 bytes. Cutting 5 leaves 138, so records 1 to 4 end at
  // byte 133 and record 5 keeps only 5 of its 9 bytes.
  bytes.resize(bytes.size() - 1 - 4);  // no end marker, record 5 cut short, record 4 whole
  testutil::WriteFile(dir.file("T.DBF"), bytes);
  Table t;
  Open(t, dir, "T.DBF");
  EXPECT_EQ(t.recordCount(), 4u);
  EXPECT_EQ(t.count(), 4u);
  // The header still claims 5 records. The shortfall is reported once as a warning instead of
  // failing the open.
  EXPECT_EQ(t.warnings().size(), 1u);
  t.last();
  EXPECT_EQ(t.recNo(), 4u);
  EXPECT_EQ(t.asString(0), "R4   ");
  // Record 5 is counted in the header but is not whole in the file, so reading it throws.
  EXPECT_THROW(t.recordBytes(5), Error);
}

TEST(GarbageAfterEndMarker, IsIgnored) {
  TempDir dir;
  std::string bytes = SmallTable(2);
  bytes += std::string(50, 'G');  // more than five records' worth
  testutil::WriteFile(dir.file("G.DBF"), bytes);
  Table t;
  Open(t, dir, "G.DBF");
  EXPECT_EQ(t.recordCount(), 2u);
  EXPECT_TRUE(t.warnings().empty());
  // The record count comes from the header, so the bytes after the marker are not read as records
  // and raise no warning. Field 1 of record 2 reads as "2", without its padding.
  EXPECT_EQ(t.asString(2, 1), "2");
}

TEST(UnknownFieldLetter, IsCountedAndShownAsText) {
  TempDir dir;
  std::string bytes = SmallTable(1);
  bytes[64 + 11] = 'X';
  testutil::WriteFile(dir.file("X.DBF"), bytes);
  Table t;
  Open(t, dir, "X.DBF");
  EXPECT_EQ(t.fieldCount(), 2);
  EXPECT_EQ(t.fieldType("QTY"), "X");
  // The unknown field keeps its raw text, padding included, unlike the N field that reads as "2"
  // in the garbage test.
  EXPECT_EQ(t.asString(1, 1), "  1");
}

// A FoxPro table (F5) with one memo field; the memo pointer of record 1 is
// `pointer`; the .fpt holds one 5-byte memo at block 8 (length field
// `memoLength`).
void MemoTable(const TempDir& dir, const std::string& pointer, uint32_t memoLength) {
  // There are 65 header bytes: the 32-byte header, one descriptor for NOTE and the terminator at
  // 64. The record length of 11 is the flag plus the 10-byte pointer.
  std::string h(32 + 32 + 1, '\0');
  h[0] = static_cast<char>(0xF5);
  h[4] = 1;
  h[8] = static_cast<char>(h.size());
  h[10] = 11;
  std::memcpy(&h[32], "NOTE", 4);
  h[43] = 'M';
  h[48] = 10;
  h[64] = 0x0D;
  h += " " + pointer + "\x1A";
  testutil::WriteFile(dir.file("M.DBF"), h);
  std::string fpt(512, '\0');
  fpt[3] = 8;   // next free block 8... then grows
  // Bytes 6 and 7 hold the block size, big-endian. With 64-byte blocks the 512-byte header covers
  // blocks 0 to 7, so block 8 is the first one free for data.
  fpt[7] = 64;  // block size 64
  std::string block(64, '\0');
  // The block starts with a big-endian type word (1 here) and a big-endian length, then the text
  // at byte 8.
  block[3] = 1;
  block[4] = static_cast<char>(memoLength >> 24);
  block[5] = static_cast<char>(memoLength >> 16);
  block[6] = static_cast<char>(memoLength >> 8);
  block[7] = static_cast<char>(memoLength);
  std::memcpy(&block[8], "hello", 5);
  fpt += block;
  fpt[3] = 9;
  testutil::WriteFile(dir.file("M.FPT"), fpt);
}

TEST(DamagedMemo, PointerPastEndAndBlockPastEndAreErrors) {
  {
    TempDir dir;
    MemoTable(dir, "         8", 5);
    Table t;
    Open(t, dir, "M.DBF");
    EXPECT_EQ(t.memo(1, 0), "hello");
  }
  // The .fpt is 576 bytes, nine blocks. Block 900 lies past it, block 2 starts at byte 128 inside
  // the header, and a length near 4 GiB runs past the end.
  struct Case {
    const char* pointer;
    uint32_t length;
    const char* fault;
  } cases[] = {
      {"       900", 5, "memo block 900"},            // past the end of the file
      {"         8", 0xFFFFFFF0u, "runs past the end"},  // length beyond the file
      {"         2", 5, "inside the header"},
      {"      12ab", 5, "not a block number"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    MemoTable(dir, c.pointer, c.length);
    Table t;
    Open(t, dir, "M.DBF");
    try {
      t.memo(1, 0);
      ADD_FAILURE() << c.pointer << ": read a damaged memo";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::Corruption);
      EXPECT_NE(std::string(e.what()).find("M.FPT"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

TEST(DbaseIvMemo, ReadsAndRewritesLengthPrefixedBlocks) {
  TempDir dir;
  std::string h(32 + 32 + 1, '\0');
  // Two records point at blocks 1 and 2 of the .DBT, whose 512-byte header fills block 0.
  h[0] = static_cast<char>(0x8B);
  h[4] = 2;
  h[8] = static_cast<char>(h.size());
  h[10] = 11;
  std::memcpy(&h[32], "NOTE", 4);
  h[43] = 'M';
  h[48] = 10;
  h[64] = 0x0D;
  h += std::string(" ") + "         1" + " " + "         2" + "\x1A";
  testutil::WriteFile(dir.file("D4.DBF"), h);
  std::string dbt(512, '\0');
  dbt[0] = 3;                      // next free block
  dbt[21] = 2;                     // block size 512 (LE at +20)
  auto block = [](const std::string& text) {
    // Each block opens with the bytes FF FF 08 00 and a little-endian length that counts these 8
    // prefix bytes, so "first memo" stores 18.
    std::string b = "\xFF\xFF\x08";
    b.push_back('\0');
    uint32_t len = static_cast<uint32_t>(text.size() + 8);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(len >> (8 * i)));
    b += text;
    b.resize(512, '\0');
    return b;
  };
  dbt += block("first memo") + block("second memo");
  testutil::WriteFile(dir.file("D4.DBT"), dbt);
  Table t;
  Open(t, dir, "D4.DBF", TableType::SXNTX);
  EXPECT_EQ(t.memo(1, 0), "first memo");
  EXPECT_EQ(t.memo(2, 0), "second memo");
  t.go(1);
  t.edit();
  t.setMemo(0, std::string(700, 'q'));  // longer than its block: moves to block 3
  t.post();
  EXPECT_EQ(t.memo(1, 0), std::string(700, 'q'));
  EXPECT_EQ(t.memo(2, 0), "second memo");
  EXPECT_EQ(t.asString(1, 0), std::string(700, 'q'));
  // The pointer after the deletion flag now reads block 3, the header's next free block, while
  // record 2 keeps block 2.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.recordBytes(1).data()) + 1, 10), "         3");
}

TEST(MissingMemoFile, IsAnErrorNamingIt) {
  TempDir dir;
  MemoTable(dir, "         8", 5);
  std::filesystem::remove(dir.file("M.FPT"));
  Table t;
  try {
    Open(t, dir, "M.DBF");
    FAIL();
  } catch (const Error& e) {
    // The file was removed as M.FPT, yet the message is expected to name the sibling with a
    // lowercase extension.
    EXPECT_NE(std::string(e.what()).find("M.fpt"), std::string::npos) << e.what();
  }
}

TEST(MemoKindMismatch, IsReportedNotHidden) {
  TempDir dir;
  MemoTable(dir, "         8", 5);
  std::string dbf = testutil::ReadFile(dir.file("M.DBF"));
  dbf[0] = static_cast<char>(0xE5);  // says .smt, but only an .fpt is there
  testutil::WriteFile(dir.file("M.DBF"), dbf);
  Table t;
  Open(t, dir, "M.DBF");
  EXPECT_EQ(t.memo(1, 0), "hello");
  // The memo still reads from the .fpt that is there, and the mismatch shows up as a single
  // warning naming .smt.
  ASSERT_EQ(t.warnings().size(), 1u);
  EXPECT_NE(t.warnings()[0].find(".smt"), std::string::npos) << t.warnings()[0];
}

TEST(CaseOfSiblingNames, MemoFoundWhateverItsCase) {
  TempDir dir;
  MemoTable(dir, "         8", 5);
  std::filesystem::rename(dir.file("M.FPT"), dir.file("m.fpt"));
  Table t;
  Open(t, dir, "M.DBF");
  EXPECT_EQ(t.memo(1, 0), "hello");
}

TEST(DamagedIndex, TableStillOpensWithAWarning) {
  TempDir dir;
  testutil::WriteFile(dir.file("I.DBF"), SmallTable(1));
  // This writes 1024 bytes of 0xFF beside the table. The open still succeeds, with no tags and one
  // warning naming the index file.
  testutil::WriteFile(dir.file("I.CDX"), std::string(1024, '\xFF'));
  Table t;
  Open(t, dir, "I.DBF");
  EXPECT_EQ(t.tagName(1), "");
  ASSERT_EQ(t.warnings().size(), 1u);
  EXPECT_NE(t.warnings()[0].find("I.CDX"), std::string::npos);
}

}  // namespace

// A number field's stored text: what reads as a number passes, anything
// else is one fault naming the record, the field and the text.
TEST(DamagedNumber, TextThatIsNoNumberIsAFault) {
  struct Case {
    const char* text;
    bool number;
  };
  // An empty text passes, as a blank field does. A lone sign, a lone point or embedded junk fails.
  const Case cases[] = {
      {"", true},     {"12", true},   {"-1.5", true}, {"1.", true},     {".5", true},    {"-.5", true},
      {"+3", true},   {"+-3", true},  {"1e5", true},  {"12a45", false}, {"-", false},    {".", false},
      {"1.2.3", false}, {"--1", false}, {"+", false}, {"1 2", false},   {"\x01", false}, {"-1.-", false},
  };
  for (const Case& c : cases) {
    std::vector<ReadFault> faults;
    // Record 7 and field QTY are passed so that a fault can name them. A text that passes must
    // leave `faults` empty.
    EXPECT_EQ(NumericTextOrFault(c.text, 7, "QTY", faults), c.number) << "'" << c.text << "'";
    ASSERT_EQ(faults.size(), c.number ? 0u : 1u) << "'" << c.text << "'";
    if (!c.number) {
      EXPECT_EQ(faults[0].recno, 7u);
      EXPECT_EQ(faults[0].field, "QTY");
    }
  }
}
