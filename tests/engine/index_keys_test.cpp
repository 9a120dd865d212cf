// Keys as the compound index formats store them, made from records by a
// tag's key expression and FOR condition.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/error.h"
#include "engine/index/key_encoding.h"
#include "engine/index/tag_key_maker.h"

using namespace xbase;
using namespace xbase::index;

namespace {

// NAME C 10, AMT N 8.2, JOINED D, OK L.
RecordLayout Layout() {
  // Fields are placed back to back in add order: each offset is the running record length before
  // the field is added.
  RecordLayout layout;
  auto add = [&](const char* name, char type, uint16_t width, uint8_t dec, Storage storage) {
    FieldDescriptor f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = dec;
    f.storage = storage;
    f.offset = layout.recordLength;
    layout.recordLength = static_cast<uint16_t>(layout.recordLength + width);
    layout.fields.push_back(f);
  };
  add("NAME", 'C', 10, 0, Storage::Text);
  add("AMT", 'N', 8, 2, Storage::Numeric);
  add("JOINED", 'D', 8, 0, Storage::Date);
  add("OK", 'L', 1, 0, Storage::Logical);
  return layout;
}

// Builds one record matching Layout: a blank deletion flag, NAME left-aligned in 10 bytes, AMT
// right-aligned in 8, JOINED left-aligned in 8, then OK. Values are only padded, never cut, so
// each must fit its width.
std::string Record(const std::string& name, const std::string& amt, const std::string& date,
                   char ok) {
  auto pad = [](std::string s, size_t w, bool right) {
    if (s.size() < w) s = right ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
    return s;
  };
  return " " + pad(name, 10, false) + pad(amt, 8, true) + pad(date, 8, false) + std::string(1, ok);
}

// Makes one key with a tag named T in code page 949 for record number 1. When included is given,
// it also receives whether the FOR condition admits the record.
std::string Key(const std::string& expr, KeyType type, int length, const std::string& record,
                const std::string& forExpr = "", bool* included = nullptr) {
  TagDefinition tag{"T", expr, forExpr, false, false, type, length};
  TagKeyMaker maker(tag, Layout(), 949);
  RecordRef ref{std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.data()), record.size()), 1};
  if (included) *included = maker.included(ref);
  return maker.key(ref);
}

// Writes two uppercase hex digits per byte, so 'A' (0x41) becomes "41" and a blank pad byte shows
// as 20.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

TEST(IndexKeys, EncodedForms) {
  struct Case {
    const char* what;
    std::string expr;
    KeyType type;
    int length;
    std::string record;
    std::string hex;
  };
  const std::string ddom = "\x8c\x63", ppwek = "\x97\xcd";  // 똠, 쀍 (outside KS X 1001)
  const Case cases[] = {
      {"Korean bytes unchanged, blank padded", "NAME", KeyType::Character, 10,
       Record(ddom + ppwek + "A", "", "", 'T'), "8C6397CD412020202020"},
      {"blank name", "NAME", KeyType::Character, 10, Record("", "", "", 'T'), "20202020202020202020"},
      {"key longer than the field", "NAME + NAME", KeyType::Character, 20,
       Record("AB", "", "", 'T'), "41422020202020202020" "41422020202020202020"},
      {"zero", "AMT", KeyType::Numeric, 8, Record("", "0.00", "", 'T'), "8000000000000000"},
      {"blank number is zero", "AMT", KeyType::Numeric, 8, Record("", "", "", 'T'), "8000000000000000"},
      {"positive", "AMT", KeyType::Numeric, 8, Record("", "1.50", "", 'T'), "BFF8000000000000"},
      {"negative", "AMT", KeyType::Numeric, 8, Record("", "-1.50", "", 'T'), "4007FFFFFFFFFFFF"},
      {"date as Julian day", "JOINED", KeyType::Date, 8, Record("", "", "20000101", 'T'),
       "C142B42C80000000"},
      {"empty date", "JOINED", KeyType::Date, 8, Record("", "", "", 'T'), "8000000000000000"},
      {"empty date as text", "DTOS(JOINED)", KeyType::Character, 8, Record("", "", "", 'T'),
       "2020202020202020"},
      {"logical", "OK", KeyType::Logical, 1, Record("", "", "", 'T'), "54"},
      {"logical false", "OK", KeyType::Logical, 1, Record("", "", "", 'F'), "46"},
  };
  // Each case builds a record and compares the key's hex against the expected form; the what text
  // names the failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Key(c.expr, c.type, c.length, c.record)), c.hex) << c.what;
  }
}

// Byte order of the encoded keys is the values' order, so an ascending walk
// is right and a descending tag is the same walk backwards.
TEST(IndexKeys, ByteOrderFollowsValueOrder) {
  // Values run from most negative to most positive. Each neighbouring pair must encode in strictly
  // increasing byte order and decode back to the same value.
  const double numbers[] = {-1e300, -1234.5, -1, -0.25, 0, 0.25, 1, 1234.5, 1e300};
  for (size_t i = 1; i < std::size(numbers); ++i) {
    EXPECT_LT(EncodeNumberKey(numbers[i - 1]), EncodeNumberKey(numbers[i])) << numbers[i];
    EXPECT_EQ(DecodeNumberKey(EncodeNumberKey(numbers[i])), numbers[i]);
  }
  // Negative zero and zero give one key, so they can never become two separate entries.
  EXPECT_EQ(EncodeNumberKey(-0.0), EncodeNumberKey(0.0));
  EXPECT_LT(EncodeDateKey(0), EncodeDateKey(2415021));  // empty date first
  EXPECT_LT(EncodeLogicalKey(false), EncodeLogicalKey(true));
  // Machine order of the code-page 949 bytes (not dictionary order): the
  // extended syllables 똠 (8C63) and 쀍 (97CD) come before 가 (B0A1), 김 (B1E8).
  EXPECT_LT(EncodeCharacterKey("\x8c\x63", 4), EncodeCharacterKey("\x97\xcd", 4));
  EXPECT_LT(EncodeCharacterKey("\x97\xcd", 4), EncodeCharacterKey("\xb0\xa1", 4));
  EXPECT_LT(EncodeCharacterKey("\xb0\xa1", 4), EncodeCharacterKey("\xb1\xe8", 4));
  // The empty string is padded to 4 blanks, and a blank byte sorts below 'A'.
  EXPECT_LT(EncodeCharacterKey("", 4), EncodeCharacterKey("A", 4));
}

// AMT -3 fails AMT > 0, so the record is left out; AMT 3 with OK true passes both parts of the
// condition.
TEST(IndexKeys, ForConditionAndRefusedExpressions) {
  bool in = false;
  Key("NAME", KeyType::Character, 10, Record("A", "-3", "", 'T'), "AMT > 0", &in);
  EXPECT_FALSE(in);
  Key("NAME", KeyType::Character, 10, Record("A", "3", "", 'T'), "AMT > 0 .AND. OK", &in);
  EXPECT_TRUE(in);
  // Each bad tag must fail while the key maker is built: an unknown function, an unknown name, a
  // user function in the FOR, a FOR that is a number rather than a logical, and a numeric key
  // declared as Character.
  struct Bad { const char* key; const char* forExpr; KeyType type; int length; const char* mention; };
  const Bad bad[] = {
      {"MYFUNC(NAME)", "", KeyType::Character, 10, "MYFUNC(NAME)"},
      {"NOSUCH", "", KeyType::Character, 10, "NOSUCH"},
      {"NAME", "UDF(AMT)", KeyType::Character, 10, "UDF(AMT)"},
      {"NAME", "AMT", KeyType::Character, 10, "AMT"},
      {"AMT", "", KeyType::Character, 8, "AMT"},
  };
  for (const Bad& b : bad) {
    TagDefinition tag{"BADTAG", b.key, b.forExpr, false, false, b.type, b.length};
    // The error must name both the tag and the offending expression; a maker that builds at all
    // fails the case.
    try {
      TagKeyMaker maker(tag, Layout(), 949);
      ADD_FAILURE() << b.key << " compiled";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("BADTAG"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.mention), std::string::npos) << e.what();
    }
  }
}
