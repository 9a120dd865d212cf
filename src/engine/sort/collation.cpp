/*
 * Builds, once per code page, tables that map each single byte and each lead/trail pair to a
 * weight (the character's code point + 1), asking the system converter what each byte sequence
 * means. forCodePage keeps one instance per code page under a mutex. At compare time forEachWeight
 * only looks up weights, and makeKey writes them as big-endian byte pairs. In UTF-8 the tables
 * cover ASCII only, and other characters are decoded from the text itself; with no converter,
 * weights follow byte order.
 */
#include "engine/sort/collation.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "common/codepage.h"
#include "common/system_charset.h"

namespace xbase {

namespace {

// Code point of `bytes` in the code page through the system's converter,
// or -1 when the bytes are not exactly one character.
int32_t CodePoint(const ravolin::SystemCharset& system, const char* bytes, size_t length) {
  // The lead byte of the converter's UTF-8 output decides the sequence length, so output holding
  // two characters, or none, gives -1.
  const std::string utf8 = system.toUtf8(bytes, length);
  if (utf8.empty()) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t used = 1;
  int32_t cp = p[0];
  if (p[0] >= 0xF0) { used = 4; cp = p[0] & 0x07; }
  else if (p[0] >= 0xE0) { used = 3; cp = p[0] & 0x0F; }
  else if (p[0] >= 0xC0) { used = 2; cp = p[0] & 0x1F; }
  if (used != utf8.size()) return -1;  // one character exactly
  for (size_t i = 1; i < used; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

uint16_t WeightOf(int32_t codePoint) {
  // Weights stay within 1..0xFFFE, so anything undecodable (-1) sorts after every character;
  // U+AC00 weighs 0xAC01.
  if (codePoint < 0 || codePoint >= 0xFFFE) return 0xFFFF;
  return uint16_t(codePoint + 1);
}

}  // namespace

Collation::Collation(int codePage) {
  for (int b = 0; b < 256; ++b) lead_[b] = ravolin::IsLeadByte(codePage, uint8_t(b));
  if (codePage == ravolin::kUtf8CodePage) {
    // makeKey reads the code points; the tables serve ASCII only.
    utf8_ = true;
    // Bytes from 0x80 up never reach this table in UTF-8: forEachWeight decodes them instead.
    for (int b = 0; b < 256; ++b) single_[b] = b < 0x80 ? uint16_t(b + 1) : 0xFFFF;
    std::fill(std::begin(double_), std::end(double_), uint16_t(0xFFFF));
    return;
  }
  const ravolin::SystemCharset system(codePage);
  if (!system.known()) {
    // No converter: byte order, which is what the bytes give anyway.
    for (int b = 0; b < 256; ++b) single_[b] = uint16_t(b + 1);
    // Pairs weigh their 16-bit value + 1, capped at 0xFFFF, so pairs keep byte order too.
    for (int i = 0; i < 65536; ++i) double_[i] = uint16_t(std::min(i + 1, 0xFFFF));
    return;
  }
  for (int b = 0; b < 256; ++b) {
    char c = char(b);
    single_[b] = (b < 0x80 && !lead_[b]) ? uint16_t(b + 1) : WeightOf(CodePoint(system, &c, 1));
  }
  std::fill(std::begin(double_), std::end(double_), uint16_t(0xFFFF));
  for (int lead = 0; lead < 256; ++lead) {
    if (!lead_[lead]) continue;
    // Pairs with a trail byte below 0x40 keep the 0xFFFF filled in above.
    for (int trail = 0x40; trail < 256; ++trail) {
      char pair[2] = {char(lead), char(trail)};
      double_[(lead << 8) | trail] = WeightOf(CodePoint(system, pair, 2));
    }
  }
}

const Collation& Collation::forCodePage(int codePage) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<Collation>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = cache[codePage];
  // Entries are never removed, so the returned reference stays valid.
  if (!slot) slot.reset(new Collation(codePage));
  return *slot;
}

size_t Collation::makeKey(std::string_view text, uint8_t* out) const {
  uint8_t* o = out;
  forEachWeight(text, [&o](uint16_t w) {
    *o++ = uint8_t(w >> 8);
    *o++ = uint8_t(w);
  });
  return size_t(o - out);
}

std::string Collation::key(std::string_view text) const {
  // Each weight uses at least one input byte, so two output bytes per input byte always suffice.
  std::string out(text.size() * 2, '\0');
  out.resize(makeKey(text, reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

int Collation::compare(std::string_view a, std::string_view b) const {
  std::string ka = key(a), kb = key(b);
  int c = ka.compare(kb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace xbase
