// Code pages of table text. Tables store text as bytes of one code page; the
// byte at offset 29 of the table header (the language driver) names it, and
// a table without a mark is taken to be in code page 949 (Korean, the
// Windows "Unified Hangul Code").
//
// Two names matter and are easy to confuse: Qt/ICU's "CP949" is IBM's 949,
// not the Windows code page (it encodes 똠 as AF FE); the Windows one is
// "windows-949" (똠 = 8C 63). glibc's iconv, by contrast, means the Windows
// code page by "CP949". The program converts only through CodePageDecoder
// and CodePageEncoder (built from the system's own tables: iconv on Linux,
// MultiByteToWideChar on Windows), never through Qt's codecs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravolin {

inline constexpr int kDefaultCodePage = 949;
inline constexpr int kUtf8CodePage = 65001;

// The code page a name gives, as users type it and as `.cpg` files beside
// shapefile tables hold it: a number ("949", "65001"), "UTF-8"/"UTF8",
// "CP1251", "windows-949", "ANSI 1252", "IBM866", "EUC-KR" (read as 949, of
// which it is a part), and a few common aliases ("UHC", "KS_C_5601-1987",
// "GBK", "Big5", "Shift_JIS", "ISO-8859-1" read as 1252). Case, blanks,
// '-' and '_' do not matter.
// 0 when the name is not one of these or names a code page this system cannot
// convert.
int CodePageFromName(std::string_view name);

// True when text in `codePage` can be converted on this system.
bool IsKnownCodePage(int codePage);

// Code page named by a table's language-driver byte; 0 and unknown values give
// kDefaultCodePage.
int CodePageFromLanguageDriver(uint8_t ldid);

// The language-driver byte this program writes for a code page (0x79 for 949);
// 0 when it knows none.
uint8_t LanguageDriverForCodePage(int codePage);

// Name of the code page for glibc iconv ("CP949"; "UTF-8" for 65001).
std::string IconvName(int codePage);

// True when `b` starts a double-byte character in `codePage` (949, 936, 950,
// 932); always false in single-byte code pages and in UTF-8 (whose
// characters char_boundary.h steps over).
bool IsLeadByte(int codePage, unsigned char b);

// Converts between the code page and UTF-8 through CodePageDecoder and
// CodePageEncoder; conversion never fails. To UTF-8, what does not convert
// becomes U+FFFD (an unassigned double-byte pair is one character); from
// UTF-8, a character the code page lacks becomes '?'.
std::string ToUtf8(std::string_view bytes, int codePage);
std::string FromUtf8(std::string_view utf8, int codePage);

}  // namespace ravolin
