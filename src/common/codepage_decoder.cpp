#include "common/codepage_decoder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "common/codepage.h"
#include "common/system_charset.h"

namespace {

// One converter of each kind per code page for the whole process, built on
// first use (the tables take a few milliseconds) and never freed.
template <class Converter>
const Converter& SharedPerCodePage(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<const Converter>> converters;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = converters[codePage];
  if (!slot) slot = std::make_unique<const Converter>(codePage);
  return *slot;
}

}  // namespace

namespace ravolin {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

size_t ReadUtf8(const unsigned char* p, size_t n, int32_t* codePoint) {
  *codePoint = -1;
  const unsigned char b = p[0];
  if (b < 0x80) {
    *codePoint = b;
    return 1;
  }
  size_t length;
  uint32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0F;
    if (b == 0xE0) low = 0xA0;   // overlong
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07;
    if (b == 0xF0) low = 0x90;   // overlong
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 1;  // a continuation byte alone, or a byte UTF-8 never uses
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= n) return k;
    const unsigned char c = p[k];
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return k;
    cp = (cp << 6) | (c & 0x3F);
  }
  *codePoint = static_cast<int32_t>(cp);
  return length;
}

CodePageDecoder::CodePageDecoder(int codePage) : codePage_(codePage) {
  if (codePage == kUtf8CodePage) {
    known_ = true;  // convert() reads UTF-8 itself; the tables stay empty
    return;
  }
  const SystemCharset system(codePage);
  if (!system.known()) return;  // convert() keeps ASCII only
  known_ = true;
  // One character through the system's converter: its UTF-8 bytes, or
  // length 0 when the input is not exactly one whole character.
  // At most three bytes for one input byte, four for a pair, so convert()
  // never writes more than three output bytes per input byte.
  auto one = [&system](const char* in, size_t inLength) {
    Utf8Char c;
    const std::string utf8 = system.toUtf8(in, inLength);
    if (!utf8.empty() && utf8.size() <= inLength + 2) {
      c.length = static_cast<uint8_t>(utf8.size());
      std::memcpy(c.bytes, utf8.data(), utf8.size());
    }
    return c;
  };
  for (int b = 0x80; b <= 0xFF; ++b) {
    lead_[static_cast<size_t>(b)] = IsLeadByte(codePage, static_cast<unsigned char>(b));
    if (lead_[static_cast<size_t>(b)]) continue;
    const char in = static_cast<char>(b);
    single_[static_cast<size_t>(b)] = one(&in, 1);
  }
  if (std::any_of(lead_.begin(), lead_.end(), [](bool l) { return l; })) {
    pairs_.resize(128 * 256);
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      if (!lead_[static_cast<size_t>(lead)]) continue;
      for (int trail = 0x40; trail <= 0xFF; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        pairs_[static_cast<size_t>((lead - 0x80) * 256 + trail)] = one(in, 2);
      }
    }
  }
}

const CodePageDecoder& CodePageDecoder::shared(int codePage) {
  return SharedPerCodePage<CodePageDecoder>(codePage);
}

std::string_view CodePageDecoder::convert(std::string_view bytes, std::string& buffer) const {
  if (IsAscii(bytes)) return bytes;
  if (codePage_ == kUtf8CodePage) {
    buffer.resize(bytes.size() * 3);  // a broken byte grows to three
    char* out = buffer.data();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0, n = bytes.size(); i < n;) {
      int32_t cp;
      const size_t used = ReadUtf8(p + i, n - i, &cp);
      if (cp >= 0) {
        std::memcpy(out, p + i, used);
        out += used;
      } else {
        std::memcpy(out, kReplacement, 3);
        out += 3;
      }
      i += used;
    }
    buffer.resize(static_cast<size_t>(out - buffer.data()));
    return buffer;
  }
  if (!known_) {
    buffer.clear();
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) buffer.push_back(c);
      else buffer.append(kReplacement);
    }
    return buffer;
  }
  buffer.clear();
  appendTables(buffer, bytes);
  return buffer;
}

void CodePageDecoder::append(std::string& out, std::string_view bytes) const {
  if (IsAscii(bytes)) {
    out.append(bytes);
  } else if (codePage_ == kUtf8CodePage || !known_) {
    std::string buffer;
    out.append(convert(bytes, buffer));
  } else {
    appendTables(out, bytes);
  }
}

void CodePageDecoder::appendTables(std::string& to, std::string_view bytes) const {
  const size_t start = to.size();
  // No character grows past three bytes per input byte; one byte more
  // lets every character be copied as four.
  to.resize(start + bytes.size() * 3 + 1);
  char* out = to.data() + start;
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      *out++ = static_cast<char>(b);
      ++i;
      continue;
    }
    const Utf8Char* c = &single_[b];
    size_t used = 1;
    if (lead_[b]) {
      c = nullptr;
      const unsigned char trail = i + 1 < n ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      if (trail >= 0x40) {
        // A well-formed pair is one character even when the code page leaves
        // it unassigned: reading its trail byte as a new character would
        // turn one unknown character into two wrong ones.
        c = &pairs_[static_cast<size_t>((b - 0x80) * 256 + trail)];
        used = 2;
      }
    }
    if (c && c->length > 0) {
      std::memcpy(out, c->bytes, 4);
      out += c->length;
    } else {
      std::memcpy(out, kReplacement, 3);
      out += 3;
    }
    i += used;
  }
  to.resize(static_cast<size_t>(out - to.data()));
}

}  // namespace ravolin

namespace ravolin {

CodePageEncoder::CodePageEncoder(int codePage) : codePage_(codePage) {
  if (codePage == kUtf8CodePage) return;
  bmp_.assign(0x10000, 0);
  const CodePageDecoder& decoder = CodePageDecoder::shared(codePage);
  auto learn = [this](const CodePageDecoder::Utf8Char& c, uint16_t encoded) {
    if (c.length == 0) return;
    int32_t cp;
    ReadUtf8(reinterpret_cast<const unsigned char*>(c.bytes), c.length, &cp);
    // The first code of a character wins when a code page has two.
    if (cp >= 0x80 && cp < 0x10000 && bmp_[static_cast<size_t>(cp)] == 0)
      bmp_[static_cast<size_t>(cp)] = encoded;
  };
  for (int b = 0x80; b <= 0xFF; ++b)
    if (!decoder.lead_[static_cast<size_t>(b)]) learn(decoder.single_[static_cast<size_t>(b)], static_cast<uint16_t>(b));
  if (!decoder.pairs_.empty()) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      if (!decoder.lead_[static_cast<size_t>(lead)]) continue;
      for (int trail = 0x40; trail <= 0xFF; ++trail)
        learn(decoder.pairs_[static_cast<size_t>((lead - 0x80) * 256 + trail)],
              static_cast<uint16_t>(lead << 8 | trail));
    }
  }
}

const CodePageEncoder& CodePageEncoder::shared(int codePage) {
  return SharedPerCodePage<CodePageEncoder>(codePage);
}

std::string_view CodePageEncoder::convert(std::string_view utf8, std::string& buffer) const {
  if (IsAscii(utf8)) return utf8;
  size_t bad;
  convertExact(utf8, buffer, &bad);  // what does not convert is '?' either way
  return buffer;
}

bool CodePageEncoder::convertExact(std::string_view utf8, std::string& buffer, size_t* bad) const {
  bool exact = true;
  buffer.clear();
  buffer.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0, n = utf8.size(); i < n;) {
    int32_t cp;
    const size_t used = ReadUtf8(p + i, n - i, &cp);
    const uint16_t e = cp < 0x80 || codePage_ == kUtf8CodePage ? 0 : cp < 0x10000 ? bmp_[static_cast<size_t>(cp)] : 0;
    if (cp < 0 || (cp >= 0x80 && codePage_ != kUtf8CodePage && e == 0)) {
      if (exact) *bad = i;
      exact = false;
      buffer.push_back('?');
    } else if (cp < 0x80) {
      buffer.push_back(static_cast<char>(cp));
    } else if (codePage_ == kUtf8CodePage) {
      buffer.append(utf8.substr(i, used));
    } else {
      if (e > 0xFF) {
        buffer.push_back(static_cast<char>(e >> 8));
        buffer.push_back(static_cast<char>(e & 0xFF));
      } else {
        buffer.push_back(static_cast<char>(e));
      }
    }
    i += used;
  }
  return exact;
}

}  // namespace ravolin
