/*
 * Parses JSON text into a `JsonValue` by recursive descent over a `string_view`. `ParseJson`
 * builds a `Parser`, whose `document()` reads one value and refuses anything after it but
 * whitespace. Each kind of value has its own method, and all of them move the one shared cursor
 * `i_`. `object` and `array` recurse through `value` with a depth one greater, and `value` refuses
 * a depth beyond `kMaxDepth`. Numbers are kept as their source text, and strings are decoded to
 * checked UTF-8. Every error throws `JsonError` naming the 1-based column where the cursor stands.
 */
#include "cli/json.h"

#include <cstdint>

#include "common/utf8.h"

namespace cli {

// A linear search that returns the first member with that key. Parsed objects never hold a key
// twice, because `object` refuses duplicates.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

const char* JsonValue::kindName() const {
  switch (kind) {
    case Kind::Null: return "null";
    // For a boolean the value itself is named, "true" or "false".
    case Kind::Bool: return boolean ? "true" : "false";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  // Reached only for a kind value outside the enumeration.
  return "?";
}

namespace {

constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  JsonValue document() {
    JsonValue v = value(0);
    space();
    if (i_ < s_.size()) fail("unexpected text after the value");
    return v;
  }

 private:
  // The column is the cursor offset plus one, so an error at the first character reads "column 1".
  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError("column " + std::to_string(i_ + 1) + ": " + what);
  }
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void expect(char c) {
    if (!at(c)) fail(std::string("expected '") + c + "'");
    ++i_;
  }
  // Matches the exact letters: "tru" fails here, while "trueX" passes and is refused by whatever
  // reads next.
  void word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) fail("not a JSON value");
    i_ += w.size();
  }

  // Depth counts the enclosing containers, with the top value at 0: 65 nested arrays parse, and a
  // 66th reaches `value(65)` and fails.
  JsonValue value(int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    space();
    if (i_ >= s_.size()) fail("a value is missing");
    JsonValue v;
    switch (s_[i_]) {
      case '{': object(v, depth); break;
      case '[': array(v, depth); break;
      case '"':
        v.kind = JsonValue::Kind::String;
        v.text = string();
        break;
      case 't': word("true"); v.kind = JsonValue::Kind::Bool; v.boolean = true; break;
      case 'f': word("false"); v.kind = JsonValue::Kind::Bool; break;
      // `null` leaves `v` as it was default-constructed.
      case 'n': word("null"); break;
      // Any other first character is tried as a number, and `number` fails with "not a JSON value"
      // when it is not one.
      default:
        v.kind = JsonValue::Kind::Number;
        v.text = number();
    }
    return v;
  }

  void object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    ++i_;
    space();
    if (at('}')) {
      ++i_;
      return;
    }
    for (;;) {
      space();
      if (!at('"')) fail("expected a member name in quotes");
      std::string key = string();
      // Each key is checked against those already read, a linear search per member.
      if (v.find(key)) fail("the member \"" + key + "\" appears twice");
      space();
      expect(':');
      v.members.push_back({std::move(key), value(depth + 1)});
      space();
      if (at(',')) {
        ++i_;
        continue;
      }
      expect('}');
      return;
    }
  }

  void array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    ++i_;
    space();
    if (at(']')) {
      ++i_;
      return;
    }
    for (;;) {
      v.items.push_back(value(depth + 1));
      space();
      if (at(',')) {
        ++i_;
        continue;
      }
      expect(']');
      return;
    }
  }

  // Returns the exact source text, so "-0.50e+3" stays as written. "0" and "-0" pass, "01" fails
  // on the leading zero, and "-" or ".5" fail as not a value.
  std::string number() {
    const size_t start = i_;
    auto digits = [&] {
      size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ - from;
    };
    if (at('-')) ++i_;
    if (at('0')) {
      ++i_;
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') fail("a number may not start with 0");
    } else if (digits() == 0) {
      fail("not a JSON value");
    }
    if (at('.')) {
      ++i_;
      if (digits() == 0) fail("a digit must follow the decimal point");
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-')) ++i_;
      if (digits() == 0) fail("a digit must follow the exponent");
    }
    return std::string(s_.substr(start, i_ - start));
  }

  // Reads exactly four hex digits of either case: "00e9" gives 0xE9.
  unsigned hex4() {
    if (i_ + 4 > s_.size()) fail("\\u needs four hex digits");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else fail("\\u needs four hex digits");
    }
    return v;
  }

  // One UTF-8 sequence copied through, checked (no overlong forms, no
  // surrogates, nothing past U+10FFFF).
  void utf8(std::string& out) {
    const auto b0 = static_cast<unsigned char>(s_[i_]);
    // `n` is the number of continuation bytes. Lead bytes 0x80 to 0xC1 and 0xF5 up give -1, which
    // refuses stray continuations, overlong two-byte leads and lead bytes past the Unicode range.
    int n = b0 >= 0xF0 && b0 <= 0xF4 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 <= 0xDF ? 1 : -1;
    // Fails when the last byte of the sequence would fall at or past the end of the text.
    if (n < 0 || i_ + static_cast<size_t>(n) >= s_.size()) fail("invalid UTF-8 in a string");
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    uint32_t cp = b0 & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s_[i_ + k]);
      if ((b & 0xC0) != 0x80) fail("invalid UTF-8 in a string");
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point each length may carry, so an overlong form is refused: E0 80 80
    // decodes to 0, below 0x800.
    const uint32_t least = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid UTF-8 in a string");
    out.append(s_.substr(i_, static_cast<size_t>(n) + 1));
    i_ += static_cast<size_t>(n) + 1;
  }

  std::string string() {
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) fail("the string has no closing quote");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      // A raw byte below 0x20 is refused; a tab or newline inside a string must be written as an
      // escape.
      if (c < 0x20) fail("a control character inside a string must be escaped");
      if (c >= 0x80) {
        utf8(out);
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) fail("the string has no closing quote");
      const char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("a low surrogate without a high one");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s_.substr(i_, 2) != "\\u") fail("a high surrogate without a low one");
            i_ += 2;
            const uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without a low one");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          ravolin::AppendUtf8(cp, out);  // cp is a valid scalar value here
          break;
        }
        default:
          // Steps back so that the error's column names the escape letter itself.
          --i_;
          fail(std::string("unknown escape \\") + e);
      }
    }
  }

  // A view only: the parsed text must outlive the parser, which `ParseJson` keeps to its own call.
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

JsonValue ParseJson(std::string_view text) { return Parser(text).document(); }

}  // namespace cli
