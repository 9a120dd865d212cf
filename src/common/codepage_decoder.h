// Table text to and from UTF-8, fast enough to run once per value of a
// million-record walk, and exact about what does not convert. These two
// classes are the program's only converters between code pages and Unicode:
// the engine, the exports, the command line and (through a thin Qt adapter)
// the windows all convert through them, so the same bytes read the same
// everywhere.
//
// The decoder asks the system (iconv on Linux, MultiByteToWideChar on
// Windows: common/system_charset.h) once for every character the code page has (every
// byte of a single-byte page, every lead/trail pair of a double-byte one) and
// then converts by table lookup. What does not convert becomes U+FFFD: a lead byte and a trail byte from
// 0x40 up that make no character are one unknown character (one U+FFFD for
// both bytes); a lead byte before a lower byte or at the end is one U+FFFD,
// and the byte after it is read on its own; so is a single byte the code page
// does not have.
//
// Code page 65001 is UTF-8: valid sequences pass through, and each maximal
// piece of a broken or overlong sequence (or a lone continuation byte)
// becomes one U+FFFD.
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
  // Appends the UTF-8 form of `bytes` to `out` (as convert() gives it).
  void append(std::string& out, std::string_view bytes) const;

 private:
  friend class CodePageEncoder;
  // The table conversion of a known code page other than UTF-8, appended.
  void appendTables(std::string& out, std::string_view bytes) const;
  struct Utf8Char {
    uint8_t length = 0;  // 0: does not convert
    char bytes[4] = {};
  };
  int codePage_;
  bool known_ = false;                   // the system knows the code page (else: ASCII only)
  std::array<bool, 256> lead_{};         // starts a double-byte character
  std::array<Utf8Char, 256> single_{};   // bytes 0x80-0xFF that stand alone
  std::vector<Utf8Char> pairs_;          // (lead - 0x80) * 256 + trail
};

// UTF-8 to the code page: the inverse of CodePageDecoder's tables. ASCII
// stays as it is; a character the code page lacks, and each broken piece of
// the UTF-8 input, becomes '?'. For 65001 valid UTF-8 passes through.
class CodePageEncoder {
 public:
  explicit CodePageEncoder(int codePage);

  // The encoder of `codePage`, built on first use and shared by the process.
  static const CodePageEncoder& shared(int codePage);

  // `utf8` in the code page: `utf8` itself when it is ASCII, else `buffer`
  // filled with the conversion.
  std::string_view convert(std::string_view utf8, std::string& buffer) const;

  // As convert(), but nothing is replaced: `out` gets the whole conversion
  // and the result is true, or the result is false and `*bad` is the offset
  // in `utf8` of the first character the code page lacks (or of broken UTF-8).
  bool convertExact(std::string_view utf8, std::string& out, size_t* bad) const;

 private:
  int codePage_;
  // Encoded form of each code point of the Basic Multilingual Plane: a byte
  // 0x80-0xFF, or lead << 8 | trail; 0 when the code page lacks it.
  std::vector<uint16_t> bmp_;
};

// Reads the UTF-8 character at the start of `p` (`n` > 0 bytes). Returns its
// length and sets `*codePoint`; for a broken, overlong or surrogate sequence
// returns the length of its maximal broken piece (at least 1) and sets
// `*codePoint` to -1.
size_t ReadUtf8(const unsigned char* p, size_t n, int32_t* codePoint);

}  // namespace ravolin
