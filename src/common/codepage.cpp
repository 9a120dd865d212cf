/*
 * Translates between code page numbers, the language-driver byte of table headers, glibc iconv
 * names and names that users type, and converts text to and from UTF-8. Name lookup normalises the
 * spelling, tries a fixed list of aliases and then a number after one of the known prefixes, and
 * accepts only a code page the system can convert. Text that is all ASCII is copied unchanged; any
 * other text goes through the shared CodePageDecoder or CodePageEncoder for its code page.
 */
#include "common/codepage.h"

#include "common/codepage_decoder.h"
#include "common/system_charset.h"

namespace ravolin {

int CodePageFromLanguageDriver(uint8_t ldid) {
  // Several driver bytes name the same code page; any byte not listed here, including 0, gives
  // kDefaultCodePage.
  switch (ldid) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11:
    case 0x15: case 0x18: case 0x19: case 0x1B:
      return 437;
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14:
    case 0x16: case 0x1A: case 0x1D: case 0x25: case 0x37:
      return 850;
    case 0x03: case 0x57: case 0x58: case 0x59: return 1252;
    case 0x04: return 10000;
    case 0x08: case 0x17: case 0x66: return 865;
    case 0x13: case 0x7B: return 932;
    case 0x1C: return 863;
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: return 852;
    case 0x24: return 860;
    case 0x26: case 0x65: return 866;
    case 0x4D: case 0x7A: return 936;
    case 0x4E: case 0x79: return 949;
    case 0x4F: case 0x78: return 950;
    case 0x50: case 0x7C: return 874;
    case 0x67: return 861;
    case 0x6A: return 737;
    case 0x6B: return 857;
    case 0x7D: return 1255;
    case 0x7E: return 1256;
    case 0x96: return 10007;
    case 0x97: return 10029;
    case 0x98: return 10006;
    case 0xC8: return 1250;
    case 0xC9: return 1251;
    case 0xCA: return 1254;
    case 0xCB: return 1253;
    case 0xCC: return 1257;
    default: return kDefaultCodePage;
  }
}

// Not the inverse of CodePageFromLanguageDriver: a code page that several bytes name gets one
// chosen byte (949 gives 0x79, though 0x4E also reads as 949), and pages that are read but not
// listed here, such as 865 or 10000, give 0.
uint8_t LanguageDriverForCodePage(int codePage) {
  switch (codePage) {
    case 437: return 0x01;
    case 850: return 0x02;
    case 1252: return 0x03;
    case 932: return 0x7B;
    case 936: return 0x7A;
    case 949: return 0x79;
    case 950: return 0x78;
    case 874: return 0x7C;
    case 1250: return 0xC8;
    case 1251: return 0xC9;
    case 1253: return 0xCB;
    case 1254: return 0xCA;
    case 1255: return 0x7D;
    case 1256: return 0x7E;
    case 1257: return 0xCC;
    default: return 0;
  }
}

std::string IconvName(int codePage) {
  // The Mac code pages have their own iconv names; every other page is "CP" plus its number, so
  // 1251 gives "CP1251".
  switch (codePage) {
    case kUtf8CodePage: return "UTF-8";
    case 10000: return "MACINTOSH";
    case 10006: return "MAC-GREEK";  // nearest glibc has
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    default: return "CP" + std::to_string(codePage);
  }
}

bool IsKnownCodePage(int codePage) {
  if (codePage == kUtf8CodePage) return true;
  // A number that is not positive is never known; any other number is asked of the system's
  // converter.
  if (codePage <= 0) return false;
  return SystemCharset(codePage).known();
}

namespace {

// `name` upper-cased, without surrounding blanks and without the separators
// ('-', '_', ' ') that spellings of the same name differ by.
std::string NameKey(std::string_view name) {
  // For example, "windows-949" gives "WINDOWS949" and "KS_C_5601-1987" gives "KSC56011987"; only
  // ASCII letters are upper-cased.
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return key;
}

// The number of `digits` when it is nothing but 1 to 5 decimal digits, else 0.
int Digits(std::string_view digits) {
  // Five digits at most keeps the number well inside an int while still allowing 65001; "0" gives
  // 0, the same as text that is not a number.
  if (digits.empty() || digits.size() > 5) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int CodePageFromName(std::string_view name) {
  const std::string key = NameKey(name);
  struct Alias {
    const char* key;
    int codePage;
  };
  static constexpr Alias kAliases[] = {
      {"UTF8", kUtf8CodePage}, {"EUCKR", 949},        {"UHC", 949},
      {"KSC56011987", 949},    {"KSC5601", 949},      {"GBK", 936},
      {"GB2312", 936},         {"BIG5", 950},         {"SHIFTJIS", 932},
      {"SJIS", 932},           {"MACINTOSH", 10000},
      // Latin-1 text reads the same in 1252, which only adds characters where
      // Latin-1 has control codes (as web browsers read it).
      {"ISO88591", 1252},      {"LATIN1", 1252},
  };
  // The aliases need an exact match of the normalised key and are checked before any numeric form.
  for (const Alias& a : kAliases)
    if (key == a.key) return a.codePage;
  int number = 0;
  // The empty prefix comes first, so a bare number such as "949" matches at once; "CP1251" fails
  // the empty prefix (C is not a digit) and then gives 1251 with "CP". The key must be longer than
  // the prefix, so "CP" alone gives nothing.
  for (std::string_view prefix : {"", "CP", "WINDOWS", "ANSI", "IBM", "MSCP", "OEM"}) {
    if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
      number = Digits(std::string_view(key).substr(prefix.size()));
      if (number) break;
    }
  }
  // A well-formed number that this system cannot convert still gives 0.
  return number && IsKnownCodePage(number) ? number : 0;
}

bool IsLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
    // In 932, the bytes A0-DF are single characters, so lead bytes come in two ranges.
    case 949: case 936: case 950: return b >= 0x81 && b <= 0xFE;
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    default: return false;
  }
}

std::string ToUtf8(std::string_view bytes, int codePage) {
  // Pure ASCII is the common case for numbers and many names.
  bool ascii = true;
  for (unsigned char c : bytes) {
    if (c >= 0x80) { ascii = false; break; }
  }
  if (ascii) return std::string(bytes);
  std::string buffer;
  CodePageDecoder::shared(codePage).convert(bytes, buffer);  // not ASCII, so the result is in `buffer`
  return buffer;
}

std::string FromUtf8(std::string_view utf8, int codePage) {
  // The same ASCII shortcut as ToUtf8; any other text goes through the encoder, which writes '?'
  // for a character the code page lacks.
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) { ascii = false; break; }
  }
  if (ascii) return std::string(utf8);
  std::string buffer;
  CodePageEncoder::shared(codePage).convert(utf8, buffer);  // not ASCII, so the result is in `buffer`
  return buffer;
}

}  // namespace ravolin
