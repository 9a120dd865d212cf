#include "common/strings.h"

#include <cstring>

#include "common/codepage.h"

namespace ravolin {

std::string ReplaceStr(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  if (search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(search, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(replacement);
    pos = hit + search.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string PadRight(std::string_view text, int width, char fill) {
  std::string out(text);
  if (width > 0 && out.size() < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - out.size(), fill);
  return out;
}

const void* FindBytes(const void* hay, size_t hayLength, const void* needle, size_t needleLength) {
#ifdef __GLIBC__
  return memmem(hay, hayLength, needle, needleLength);
#else
  if (needleLength == 0) return hay;
  const auto* h = static_cast<const unsigned char*>(hay);
  const auto* n = static_cast<const unsigned char*>(needle);
  const unsigned char first = n[0];
  size_t at = 0;
  while (hayLength - at >= needleLength) {
    const void* hit = std::memchr(h + at, first, hayLength - at - needleLength + 1);
    if (hit == nullptr) return nullptr;
    at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - h);
    if (std::memcmp(h + at + 1, n + 1, needleLength - 1) == 0) return h + at;
    ++at;
  }
  return nullptr;
#endif
}

std::string RepeatChar(char c, int count) {
  return count < 1 ? std::string() : std::string(static_cast<size_t>(count), c);
}

namespace {
template <char From, char To>
std::string ChangeAsciiCase(std::string_view text, int codePage) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(out[i]);
    if (IsLeadByte(codePage, b) && i + 1 < out.size()) {
      ++i;  // the trail byte belongs to the character; leave it alone
      continue;
    }
    if (b >= From && b <= From + 25) out[i] = static_cast<char>(b - From + To);
  }
  return out;
}
}  // namespace

std::string AsciiUpper(std::string_view text, int codePage) {
  return ChangeAsciiCase<'a', 'A'>(text, codePage);
}

std::string AsciiLower(std::string_view text, int codePage) {
  return ChangeAsciiCase<'A', 'a'>(text, codePage);
}

std::string_view TrimRightBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view TrimLeftBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

}  // namespace ravolin
