/*
 * Decides which code page a table's text is decoded with, and says where that choice came from.
 * ChooseCodePage tries a positive user code page first, then the first line of a `.cpg` file found
 * beside the table, then the header's language-driver byte, and otherwise falls back to the
 * library default. Each step returns as soon as it succeeds. LooksLikeUtf8 is a separate check
 * over sample text, and DescribeCodePageSource turns a finished choice into a label for messages.
 */
#include "engine/table/code_page_choice.h"

#include <cstdio>
#include <fstream>

#include "common/codepage.h"
#include "common/codepage_decoder.h"
#include "common/utf8_path.h"
#include "engine/base/platform_file.h"

namespace xbase {

namespace {

// A .cpg holds a name of a few bytes; anything longer is not one.
constexpr size_t kCpgReadLimit = 256;

// True when the language-driver byte marks a code page (0 and bytes no
// writer uses leave the text unmarked).
bool MarksCodePage(uint8_t languageDriver) {
  // A zero byte never marks anything. A non-zero byte counts when it maps to a non-default page,
  // when it is the default page's own driver byte, or when it is the one extra byte listed.
  if (languageDriver == 0) return false;
  return ravolin::CodePageFromLanguageDriver(languageDriver) != ravolin::kDefaultCodePage ||
         ravolin::LanguageDriverForCodePage(ravolin::kDefaultCodePage) == languageDriver ||
         languageDriver == 0x4E;  // the dBASE-style Korean mark
}

}  // namespace

int CodePageFromCpgText(const std::string& text) {
  std::string name = text;
  // A UTF-8 byte-order mark is dropped before the name is matched. The comparison is harmless on
  // text shorter than three bytes.
  if (name.compare(0, 3, "\xEF\xBB\xBF") == 0) name.erase(0, 3);
  // Only the first line names the code page, so anything from the first CR or LF on is cut away.
  const size_t end = name.find_first_of("\r\n");
  if (end != std::string::npos) name.resize(end);
  return ravolin::CodePageFromName(name);
}

CodePageChoice ChooseCodePage(int userCodePage, const std::string& dir, const std::string& base,
                              uint8_t languageDriver, std::vector<std::string>* warnings) {
  CodePageChoice choice;
  choice.languageDriver = languageDriver;
  // Only a positive value counts as a request, so zero or a negative value goes on to the
  // file-based checks.
  if (userCodePage > 0) {
    choice.codePage = userCodePage;
    choice.source = CodePageSource::User;
    return choice;
  }
  const std::string cpg = FindFileNoCase(dir, base + ".cpg");
  if (!cpg.empty()) {
    std::ifstream in(ravolin::PathFromUtf8(cpg), std::ios::binary);
    // The buffer is sized to the limit, then shrunk to what was actually read, so a long file
    // cannot inflate the name.
    std::string text(kCpgReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    // A hard read error counts as no name, which leads to the warning below and then to the
    // language-driver check.
    const int codePage = in.bad() ? 0 : CodePageFromCpgText(text);
    if (codePage > 0) {
      choice.codePage = codePage;
      choice.source = CodePageSource::CpgFile;
      choice.cpgPath = cpg;
      return choice;
    }
    if (warnings)
      warnings->push_back(FileBaseName(cpg) + " names no code page this program knows; it is ignored");
  }
  if (MarksCodePage(languageDriver)) {
    choice.codePage = ravolin::CodePageFromLanguageDriver(languageDriver);
    choice.source = CodePageSource::LanguageDriver;
    return choice;
  }
  choice.codePage = ravolin::kDefaultCodePage;
  choice.source = CodePageSource::Default;
  return choice;
}

bool LooksLikeUtf8(const std::vector<std::string_view>& samples) {
  bool multibyte = false;
  for (std::string_view text : samples) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
      int32_t codePoint = 0;
      const size_t length = ravolin::ReadUtf8(bytes + i, text.size() - i, &codePoint);
      // A negative code point means the bytes at i are not valid UTF-8.
      if (codePoint < 0) {
        // A fixed-width field may end in the middle of a character its
        // writer cut: a lead byte whose sequence runs to the end is allowed.
        const bool cut = i + length == text.size() && bytes[i] >= 0xC2 && bytes[i] <= 0xF4;
        // Any invalid sequence that does not reach the end of its sample rejects the whole set at
        // once.
        if (!cut) return false;
      } else if (length > 1) {
        multibyte = true;
      }
      i += length;
    }
  }
  // Samples that are empty or pure ASCII leave this false, so they never count as UTF-8.
  return multibyte;
}

std::string DescribeCodePageSource(const CodePageChoice& choice) {
  switch (choice.source) {
    case CodePageSource::User: return "the user's choice";
    case CodePageSource::CpgFile: return FileBaseName(choice.cpgPath);
    case CodePageSource::LanguageDriver: {
      char hex[8];
      // The buffer holds "0x" plus two hex digits and the terminator, so a byte of 0x57 gives
      // "language driver 0x57".
      std::snprintf(hex, sizeof hex, "0x%02X", choice.languageDriver);
      return std::string("language driver ") + hex;
    }
    case CodePageSource::Guessed: return "guessed from the text";
    case CodePageSource::Default: break;
  }
  // Default, and any value the switch does not name, both end up here.
  return "default";
}

}  // namespace xbase
