// Collation of character keys: characters ordered as the characters they
// encode, not as their bytes.
//
// In code page 949 byte order is Korean dictionary order only for the 2,350
// syllables of KS X 1001; the other 8,822 syllables (똠 = 8C 63, 쀍 = 97 CD)
// have codes away from their dictionary place. Unicode lists every Hangul
// syllable (U+AC00-U+D7A3) in dictionary order, so a character's weight is its
// code point: a 256 x 256 table from (lead, trail) to weight, built once per
// code page through the system's converter (common/system_charset.h), turns
// a key into weights without any decoding at compare time.
//
// In UTF-8 (65001) the weight is read from the text's own code point.
//
// A collation key is the weights of the text, trailing blanks removed, each
// written as two big-endian bytes, so keys compare with memcmp and a shorter
// key (a prefix) sorts first: "강윤" < "강윤윤", and "강윤" equals "강윤  ".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/codepage_decoder.h"

namespace xbase {

class Collation {
 public:
  // The collation of a code page, built on first use (thread-safe) and kept
  // for the life of the program.
  static const Collation& forCodePage(int codePage);

  // Weight of one character: its code point + 1 (0 is never a weight).
  // Bytes that encode no character weigh 0xFFFF, after every character.
  uint16_t weight(uint8_t single) const { return single_[single]; }
  uint16_t weight(uint8_t lead, uint8_t trail) const { return double_[(lead << 8) | trail]; }
  bool isLead(uint8_t b) const { return lead_[b]; }

  // Calls f(weight) for each character of `text`, trailing blanks removed:
  // the weights a key is made of, in order.
  template <typename F>
  void forEachWeight(std::string_view text, F&& f) const {
    size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < n;) {
      if (utf8_ && p[i] >= 0x80) {
        int32_t cp;
        i += ravolin::ReadUtf8(p + i, n - i, &cp);
        f(cp < 0 || cp >= 0xFFFE ? uint16_t(0xFFFF) : uint16_t(cp + 1));
      } else if (lead_[p[i]] && i + 1 < n) {
        f(double_[(p[i] << 8) | p[i + 1]]);
        i += 2;
      } else {
        f(single_[p[i]]);
        ++i;
      }
    }
  }

  // Writes the key of `text` to `out` (at most 2 x text.size() bytes) and
  // returns its length in bytes.
  size_t makeKey(std::string_view text, uint8_t* out) const;
  std::string key(std::string_view text) const;

  // <0, 0, >0 as `a` sorts before, with or after `b`.
  int compare(std::string_view a, std::string_view b) const;

 private:
  explicit Collation(int codePage);
  uint16_t single_[256];
  uint16_t double_[65536];
  bool lead_[256];
  bool utf8_ = false;
};

}  // namespace xbase
