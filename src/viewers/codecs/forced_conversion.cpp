#include "viewers/codecs/forced_conversion.h"

#include <vector>

#include "common/strings.h"

namespace ravolin {

namespace {

constexpr char kBackslash = '\x01';
constexpr char kOpenBrace = '\x02';
constexpr char kCloseBrace = '\x03';

// Removes every "{\rtf1" whatever the case of its letters. The scan is one
// pass from left to right, like ReplaceStr.
std::string RemoveRtfHeader(std::string_view s) {
  static constexpr std::string_view kHead = "{\\rtf1";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool hit = i + kHead.size() <= s.size();
    for (size_t k = 0; hit && k < kHead.size(); ++k) {
      char c = s[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      hit = c == kHead[k];
    }
    if (hit) {
      i += kHead.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

// Deletes every balanced group, innermost first; braces without a partner
// stay. Deleting the innermost groups first and rescanning until nothing
// changes ends with the same text as this single pass with a stack of open
// braces: a '}' closes the nearest '{' still open, and everything between
// them (itself already free of groups) goes with the pair.
std::string RemoveGroups(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::vector<size_t> open;  // positions in `out` of '{' not yet closed
  for (char c : s) {
    if (c == '{') {
      open.push_back(out.size());
      out.push_back(c);
    } else if (c == '}' && !open.empty()) {
      out.resize(open.back());
      open.pop_back();
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsKept(unsigned char c) {
  return (c >= 1 && c <= 3) || (c >= 0x20 && c <= 0x5B) || (c >= 0x5D && c <= 0x7A) ||
         c == '|' || c == '~' || c >= 0x80;
}

}  // namespace

std::string ForcedConversion(std::string_view source) {
  std::string s = ReplaceStr(source, "\\\\", std::string_view(&kBackslash, 1));
  s = ReplaceStr(s, "\\{", std::string_view(&kOpenBrace, 1));
  s = ReplaceStr(s, "\\}", std::string_view(&kCloseBrace, 1));
  s = RemoveRtfHeader(s);
  s = RemoveGroups(s);

  std::string out;
  out.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && s.compare(i, 5, "\\par ") == 0) {
      out.append("\r\n");
      i += 5;
    } else if (c == '\\' && i + 1 < n && s[i + 1] == '\'') {
      int hi = i + 2 < n ? HexDigit(static_cast<unsigned char>(s[i + 2])) : -1;
      int lo = i + 3 < n ? HexDigit(static_cast<unsigned char>(s[i + 3])) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 4;
      } else {
        // Not an escape after all: its characters are text.
        out.append("\\'");
        i += 2;
      }
    } else if (c == '\\' && i + 1 < n && s[i + 1] != '{' && s[i + 1] != '}') {
      // A control word: the backslash and its letters and digits.
      ++i;
      while (i < n && IsAsciiAlnum(static_cast<unsigned char>(s[i]))) ++i;
    } else {
      if (IsKept(c)) out.push_back(static_cast<char>(c));
      ++i;
    }
  }

  std::string result;
  result.reserve(out.size());
  for (char c : out) {
    switch (c) {
      case '{': case '}': break;
      case kBackslash: result.push_back('\\'); break;
      case kOpenBrace: result.push_back('{'); break;
      case kCloseBrace: result.push_back('}'); break;
      default: result.push_back(c);
    }
  }
  return result;
}

}  // namespace ravolin
