#include "common/codepage_decoder.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "common/codepage.h"

namespace ravolin {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

CodePageDecoder::CodePageDecoder(int codePage) : codePage_(codePage) {
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;  // convert() keeps ASCII only
  known_ = true;
  // One character through iconv: its UTF-8 bytes, or length 0 when the
  // input is not exactly one whole character.
  // At most three bytes for one input byte, four for a pair, so convert()
  // never writes more than three output bytes per input byte.
  auto one = [cd](const char* in, size_t inLength) {
    Utf8Char c;
    char buf[16];
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLength;
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    size_t produced = static_cast<size_t>(dst - buf);
    if (r != static_cast<size_t>(-1) && srcLeft == 0 && produced > 0 && produced <= inLength + 2) {
      c.length = static_cast<uint8_t>(produced);
      std::memcpy(c.bytes, buf, produced);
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
  iconv_close(cd);
}

const CodePageDecoder& CodePageDecoder::shared(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<const CodePageDecoder>> decoders;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = decoders[codePage];
  if (!slot) slot = std::make_unique<const CodePageDecoder>(codePage);
  return *slot;
}

std::string_view CodePageDecoder::convert(std::string_view bytes, std::string& buffer) const {
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return bytes;
  if (!known_) {
    buffer.clear();
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) buffer.push_back(c);
      else buffer.append(kReplacement);
    }
    return buffer;
  }
  buffer.resize(bytes.size() * 3);  // no character grows past three bytes per input byte
  char* out = buffer.data();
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
      std::memcpy(out, c->bytes, c->length);
      out += c->length;
    } else {
      std::memcpy(out, kReplacement, 3);
      out += 3;
    }
    i += used;
  }
  buffer.resize(static_cast<size_t>(out - buffer.data()));
  return buffer;
}

}  // namespace ravolin
