#include "engine/table/code_page_choice.h"

#include <cstdio>
#include <fstream>

#include "common/codepage.h"
#include "common/utf8_path.h"
#include "engine/base/platform_file.h"

namespace xbase {

namespace {

// A .cpg holds a name of a few bytes; anything longer is not one.
constexpr size_t kCpgReadLimit = 256;

// True when the language-driver byte marks a code page (0 and bytes no
// writer uses leave the text unmarked).
bool MarksCodePage(uint8_t languageDriver) {
  if (languageDriver == 0) return false;
  return ravolin::CodePageFromLanguageDriver(languageDriver) != ravolin::kDefaultCodePage ||
         ravolin::LanguageDriverForCodePage(ravolin::kDefaultCodePage) == languageDriver ||
         languageDriver == 0x4E;  // the dBASE-style Korean mark
}

}  // namespace

int CodePageFromCpgText(const std::string& text) {
  std::string name = text;
  if (name.compare(0, 3, "\xEF\xBB\xBF") == 0) name.erase(0, 3);
  const size_t end = name.find_first_of("\r\n");
  if (end != std::string::npos) name.resize(end);
  return ravolin::CodePageFromName(name);
}

CodePageChoice ChooseCodePage(int userCodePage, const std::string& dir, const std::string& base,
                              uint8_t languageDriver, std::vector<std::string>* warnings) {
  CodePageChoice choice;
  choice.languageDriver = languageDriver;
  if (userCodePage > 0) {
    choice.codePage = userCodePage;
    choice.source = CodePageSource::User;
    return choice;
  }
  const std::string cpg = FindFileNoCase(dir, base + ".cpg");
  if (!cpg.empty()) {
    std::ifstream in(ravolin::PathFromUtf8(cpg), std::ios::binary);
    std::string text(kCpgReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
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
    for (size_t i = 0; i < text.size();) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (b < 0x80) {
        ++i;
        continue;
      }
      int length = 0;
      uint32_t cp = 0;
      if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
      } else {
        return false;
      }
      // A fixed-width field may end in the middle of a character its
      // writer cut; what is there must still be the start of one.
      if (i + length > text.size()) {
        for (size_t k = i + 1; k < text.size(); ++k)
          if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return false;
        break;
      }
      for (int k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
      }
      const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
      if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      multibyte = true;
      i += length;
    }
  }
  return multibyte;
}

std::string DescribeCodePageSource(const CodePageChoice& choice) {
  switch (choice.source) {
    case CodePageSource::User: return "the user's choice";
    case CodePageSource::CpgFile: return FileBaseName(choice.cpgPath);
    case CodePageSource::LanguageDriver: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", choice.languageDriver);
      return std::string("language driver ") + hex;
    }
    case CodePageSource::Guessed: return "guessed from the text";
    case CodePageSource::Default: break;
  }
  return "default";
}

}  // namespace xbase
