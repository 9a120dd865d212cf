/*
 * Splits expression text into tokens in one left-to-right pass, skipping whitespace and classing
 * each token by its first byte. Identifiers, strings and token texts are views into s, so s must
 * outlive the returned vector. Multibyte characters, judged by lead, may appear in identifiers.
 * Fail builds every compile error, and EqualsNoCase serves the dotted operators here and function
 * lookup.
 */
#include "engine/expr/lexer.h"

#include "engine/base/error.h"
#include "engine/expr/values.h"

namespace xbase::expr_detail {

[[noreturn]] void Fail(size_t pos, const std::string& reason) {
  // The 0-based pos is shown 1-based, so an error at offset 0 reads "position 1".
  throw Error(ErrorKind::InvalidArgument,
              "Expression error at position " + std::to_string(pos + 1) + ": " + reason);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded. Other bytes, multibyte ones included, must match exactly.
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<Token> Lex(std::string_view s, const ravolin::CharSteps* lead) {
  std::vector<Token> out;
  size_t i = 0;
  auto isAlpha = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    Token t;
    t.pos = i;
    // The End token's pos is the text's length, so an error there points just past the last byte.
    if (i >= s.size()) {
      out.push_back(t);
      return out;
    }
    unsigned char c = uint8_t(s[i]);
    // An identifier starts with a letter, an underscore or a multibyte lead byte, and may then
    // contain digits too.
    if (isAlpha(c) || lead->startsWide(c)) {
      size_t start = i;
      while (i < s.size()) {
        unsigned char d = uint8_t(s[i]);
        // A lead byte takes lengthAt bytes only when a byte follows it. A lone lead byte at the
        // end stops the loop.
        if (lead->startsWide(d) && i + 1 < s.size()) i += lead->lengthAt(s, i);
        else if (isAlpha(d) || isDigit(d)) ++i;
        else break;
      }
      if (i == start) Fail(i, "unexpected character");  // a lead byte with no second byte
      t.kind = Tok::Ident;
      t.text = s.substr(start, i - start);
    } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(uint8_t(s[i + 1])))) {
      size_t start = i;
      while (i < s.size() && isDigit(uint8_t(s[i]))) ++i;
      // "1.5" and "1." are numbers; in "1.AND." the point starts the operator.
      if (i < s.size() && s[i] == '.' &&
          !(i + 1 < s.size() && isAlpha(uint8_t(s[i + 1])))) {
        ++i;
        while (i < s.size() && isDigit(uint8_t(s[i]))) ++i;
      }
      t.kind = Tok::Number;
      // The value is parsed from just the characters scanned, such as "12." or ".5".
      t.number = ParseLeadingNumber(s.substr(start, i - start));
    } else if (c == '"' || c == '\'' || c == '[') {
      // Strings are written "...", '...' or [...], with no escapes. The first closing character
      // ends a string, so "a""b" is two strings.
      char close = c == '[' ? ']' : char(c);
      size_t end = s.find(close, i + 1);
      if (end == std::string_view::npos) Fail(i, "the string is not closed");
      t.kind = Tok::String;
      t.text = s.substr(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == '{') {
      size_t end = s.find('}', i + 1);
      if (end == std::string_view::npos) Fail(i, "the date is not closed");
      std::string_view inner = s.substr(i + 1, end - i - 1);
      // Both {2000-01-31}-style text and the same with a leading ^ are accepted. ParseStrictDate
      // decides validity.
      if (!inner.empty() && inner[0] == '^') inner.remove_prefix(1);
      bool ok;
      t.date = ParseStrictDate(inner, &ok);
      if (!ok) Fail(i, "not a date (write {^yyyy-mm-dd})");
      t.kind = Tok::DateLit;
      i = end + 1;
    } else if (c == '.') {
      size_t end = s.find('.', i + 1);
      // The word runs to the next point, case ignored, and .Y. and .N. equal .T. and .F. Without a
      // closing point the word is empty and Fail throws before i could take end + 1.
      std::string_view word =
          end == std::string_view::npos ? std::string_view() : s.substr(i + 1, end - i - 1);
      if (EqualsNoCase(word, "AND")) t.kind = Tok::And;
      else if (EqualsNoCase(word, "OR")) t.kind = Tok::Or;
      else if (EqualsNoCase(word, "NOT")) t.kind = Tok::Not;
      else if (EqualsNoCase(word, "T") || EqualsNoCase(word, "Y")) t.kind = Tok::True;
      else if (EqualsNoCase(word, "F") || EqualsNoCase(word, "N")) t.kind = Tok::False;
      else Fail(i, "unknown operator (.AND., .OR., .NOT., .T. or .F. expected)");
      i = end + 1;
    } else {
      // '#', '<>' and '!=' all mean not-equal, while a lone '!' is NOT. Two-character operators
      // advance i by 2.
      auto next = [&](char n) { return i + 1 < s.size() && s[i + 1] == n; };
      size_t len = 1;
      switch (c) {
        case '(': t.kind = Tok::LParen; break;
        case ')': t.kind = Tok::RParen; break;
        case ',': t.kind = Tok::Comma; break;
        case '+': t.kind = Tok::Plus; break;
        case '-': t.kind = Tok::Minus; break;
        case '*': t.kind = Tok::Star; break;
        case '/': t.kind = Tok::Slash; break;
        case '%': t.kind = Tok::Percent; break;
        case '$': t.kind = Tok::Dollar; break;
        case '#': t.kind = Tok::Ne; break;
        case '=':
          t.kind = next('=') ? Tok::EqEq : Tok::Eq;
          len = next('=') ? 2 : 1;
          break;
        case '!':
          t.kind = next('=') ? Tok::Ne : Tok::Not;
          len = next('=') ? 2 : 1;
          break;
        case '<':
          if (next('=')) { t.kind = Tok::Le; len = 2; }
          else if (next('>')) { t.kind = Tok::Ne; len = 2; }
          else t.kind = Tok::Lt;
          break;
        case '>':
          t.kind = next('=') ? Tok::Ge : Tok::Gt;
          len = next('=') ? 2 : 1;
          break;
        default: Fail(i, "unexpected character");
      }
      i += len;
    }
    out.push_back(t);
  }
}

}  // namespace xbase::expr_detail
