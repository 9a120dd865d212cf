#include "viewers/codecs/rtf_words.h"

namespace ravolin::rtf {

int CodePageOfCharset(long charset) {
  switch (charset) {
    case 0: return 1252;     // ANSI
    case 2: return 1252;     // Symbol: shown as it comes
    case 77: return 10000;   // Mac Roman
    case 128: return 932;    // Shift-JIS
    case 129: return 949;    // Hangul (Unified Hangul Code)
    case 130: return 1361;   // Johab
    case 134: return 936;    // GB2312 / GBK
    case 136: return 950;    // Big5
    case 161: return 1253;   // Greek
    case 162: return 1254;   // Turkish
    case 163: return 1258;   // Vietnamese
    case 177: return 1255;   // Hebrew
    case 178: return 1256;   // Arabic
    case 186: return 1257;   // Baltic
    case 204: return 1251;   // Cyrillic
    case 222: return 874;    // Thai
    case 238: return 1250;   // Eastern European
    case 254: return 437;    // PC 437
    case 255: return 850;    // OEM
    default: return 0;       // 1 (default) and unknown values
  }
}

bool IsSkippedDestination(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "stylesheet", "info",      "pict",        "header",      "headerl",  "headerr",
      "headerf",    "footer",    "footerl",     "footerr",     "footerf",  "footnote",
      "annotation", "object",    "fldinst",
      "revtbl",     "rsidtbl",   "xmlnstbl",    "filetbl",     "author",   "operator",
      "title",      "subject",   "keywords",    "comment",     "doccomm",  "nonshppict",
      "themedata",  "colorschememapping",       "datastore",   "latentstyles",
      "generator",  "pgdsctbl",  "txe",         "xe",          "tc",       "bkmkstart",
      "bkmkend",    "atnid",     "atnauthor",   "objdata",     "result"};
  for (std::string_view k : kWords)
    if (k == w) return true;
  return false;
}

}  // namespace ravolin::rtf
