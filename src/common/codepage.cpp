#include "common/codepage.h"

#include <cerrno>
#include <iconv.h>

#include "common/codepage_decoder.h"

namespace ravolin {

int CodePageFromLanguageDriver(uint8_t ldid) {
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

std::string QtCodecName(int codePage) {
  switch (codePage) {
    case 949: return "windows-949";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 950: return "Big5";
    case 10000: return "macintosh";
    default:
      if (codePage >= 1250 && codePage <= 1258)
        return "windows-" + std::to_string(codePage);
      return "IBM" + std::to_string(codePage);
  }
}

std::string IconvName(int codePage) {
  switch (codePage) {
    case 10000: return "MACINTOSH";
    case 10006: return "MAC-GREEK";  // nearest glibc has
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    default: return "CP" + std::to_string(codePage);
  }
}

bool IsLeadByte(int codePage, unsigned char b) {
  switch (codePage) {
    case 949: case 936: case 950: return b >= 0x81 && b <= 0xFE;
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    default: return false;
  }
}

namespace {

// Length of the UTF-8 sequence that starts with `b` (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// Runs iconv over the whole input, replacing what does not convert with
// `replacement` and stepping past it: one byte of a code-page input, one whole
// character of a UTF-8 input.
std::string Convert(std::string_view in, const std::string& from, const std::string& to,
                    std::string_view replacement) {
  const bool fromUtf8 = from == "UTF-8";
  std::string out;
  if (in.empty()) return out;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown code page: keep ASCII, replace the rest.
    for (unsigned char c : in) {
      if (c < 0x80) out.push_back(static_cast<char>(c));
      else out.append(replacement);
    }
    return out;
  }
  out.reserve(in.size() * 3 / 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      out.append(replacement);
      // EILSEQ or EINVAL (cut off at the end): skip and go on.
      size_t skip = fromUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*src)) : 1;
      if (skip > srcLeft) skip = srcLeft;
      src += skip;
      srcLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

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
  bool ascii = true;
  for (unsigned char c : utf8) {
    if (c >= 0x80) { ascii = false; break; }
  }
  if (ascii) return std::string(utf8);
  return Convert(utf8, "UTF-8", IconvName(codePage), "?");
}

}  // namespace ravolin
