// Which code page a table's text is read in.
//
// In this order: the code page the user asked for; else the one a `.cpg` file
// beside the table names (shapefile tools write one: "UTF-8", "CP949",
// "1252", ...); else the one the header's language-driver byte (offset 29)
// marks; else 949. A `.cpg` file whose name this program does not know is
// passed over with a warning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

enum class CodePageSource {
  User,            // asked for by the user (Table::codePageOverride)
  CpgFile,         // named by a .cpg file beside the table
  LanguageDriver,  // marked by the header's language-driver byte
  Guessed,         // none of these, and the first records' text reads as UTF-8
  Default,         // none of these: 949
};

struct CodePageChoice {
  int codePage = 949;
  CodePageSource source = CodePageSource::Default;
  std::string cpgPath;         // the .cpg file read, when source is CpgFile
  uint8_t languageDriver = 0;  // the header's byte, whatever the source
};

// Chooses the code page of the table `base` + extension in `dir`.
// `userCodePage` 0 means the user asked for none. Faults that do not stop the
// choice (an unreadable or unknown .cpg) are appended to `warnings`.
CodePageChoice ChooseCodePage(int userCodePage, const std::string& dir, const std::string& base,
                              uint8_t languageDriver, std::vector<std::string>* warnings);

// Whether text with no code page named reads as UTF-8: every text in
// `samples` is valid UTF-8 (no overlong forms, no surrogates; a character
// cut by the end of a sample is allowed, as fixed-width fields cut them) and
// at least one holds a character of more than one byte. Text in 949 and the other
// double-byte code pages almost never passes (their lead bytes are UTF-8
// continuation bytes or lack one after them), and plain ASCII text says
// nothing, so it stays in the default.
bool LooksLikeUtf8(const std::vector<std::string_view>& samples);

// The code page a `.cpg` file's contents name (its first line, blanks and a
// byte-order mark ignored); 0 when they name none this program knows.
int CodePageFromCpgText(const std::string& text);

// Where the code page came from, for people: "the user's choice",
// "TABLE.cpg", "language driver 0x79", "guessed from the text", "default".
std::string DescribeCodePageSource(const CodePageChoice& choice);

}  // namespace xbase
