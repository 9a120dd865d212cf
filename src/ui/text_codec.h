// Table text to and from QString: the windows' side of the program's one
// code-page converter (CodePageDecoder / CodePageEncoder in common), so the
// grid, the viewers and the structure window show every byte as the exports
// and the command line do (one U+FFFD for an unassigned double-byte pair,
// '?' for a character the code page lacks).
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "common/codepage_decoder.h"

namespace ravolin::ui {

class TextCodec {
 public:
  explicit TextCodec(int codePage = 949);

  int codePage() const { return codePage_; }
  QString decode(std::string_view bytes) const;
  std::string encode(const QString& text) const;

 private:
  int codePage_;
  const CodePageDecoder* decoder_;
  mutable const CodePageEncoder* encoder_ = nullptr;  // looked up on the first encode
  mutable std::string scratch_;  // one conversion at a time, on the window's thread
};

// One-off conversions (each looks the shared converter up).
QString DecodeText(std::string_view bytes, int codePage);
std::string EncodeText(const QString& text, int codePage);

}  // namespace ravolin::ui
