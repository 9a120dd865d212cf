// Table text to UTF-8, fast enough to run once per value of a
// million-record walk, and exact about what does not convert.
//
// The decoder asks iconv once for every character the code page has (every
// byte of a single-byte page, every lead/trail pair of a double-byte one) and
// then converts by table lookup. What does not convert becomes U+FFFD: a lead byte and a trail byte from
// 0x40 up that make no character are one unknown character (one U+FFFD for
// both bytes); a lead byte before a lower byte or at the end is one U+FFFD,
// and the byte after it is read on its own; so is a single byte the code page
// does not have.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravolin {

class CodePageDecoder {
 public:
  explicit CodePageDecoder(int codePage);

  // The decoder of `codePage`, built on first use and shared by every caller
  // of the process (the tables never change after they are built).
  static const CodePageDecoder& shared(int codePage);

  // The UTF-8 form of `bytes`: `bytes` itself when it is ASCII, else
  // `buffer` filled with the conversion.
  std::string_view convert(std::string_view bytes, std::string& buffer) const;

 private:
  struct Utf8Char {
    uint8_t length = 0;  // 0: does not convert
    char bytes[4] = {};
  };
  int codePage_;
  bool known_ = false;                   // iconv knows the code page (else: ASCII only)
  std::array<bool, 256> lead_{};         // starts a double-byte character
  std::array<Utf8Char, 256> single_{};   // bytes 0x80-0xFF that stand alone
  std::vector<Utf8Char> pairs_;          // (lead - 0x80) * 256 + trail
};

}  // namespace ravolin
