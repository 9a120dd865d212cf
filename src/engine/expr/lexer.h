// The expression lexer: the text (bytes in the table's code page) as tokens,
// each with its byte position for error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/char_boundary.h"

namespace xbase::expr_detail {

enum class Tok {
  End, Ident, Number, String, DateLit, True, False, And, Or, Not, LParen, RParen, Comma,
  Plus, Minus, Star, Slash, Percent, Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar,
};

struct Token {
  Tok kind = Tok::End;
  size_t pos = 0;         // 0-based byte offset in the text
  std::string_view text;  // identifier, or the string literal's contents
  double number = 0;
  int32_t date = 0;
};

// Throws the compile error: Error(InvalidArgument) "Expression error at
// position N: reason", N the 1-based byte position.
[[noreturn]] void Fail(size_t pos, const std::string& reason);

// ASCII letters compared without case (names of functions and operators).
bool EqualsNoCase(std::string_view a, std::string_view b);

// The tokens of `s`, ending with one Tok::End token. Throws (Fail) on a
// character no token begins with, an unclosed string or date, a bad date
// literal and an unknown dotted operator.
std::vector<Token> Lex(std::string_view s, const ravolin::CharSteps* lead);

}  // namespace xbase::expr_detail
