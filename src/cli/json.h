// A small, strict JSON reader for edit scripts: one value per call, as RFC
// 8259 writes it, nothing more. Refused: trailing commas, comments, single
// quotes, leading zeros, NaN/Infinity, control characters and invalid UTF-8
// inside strings, lone surrogate escapes, duplicate keys in one object,
// nesting deeper than 64, and anything after the value but white space.
//
// Numbers keep their text as written, so a decimal such as -8425.87 reaches
// a numeric field digit for digit instead of through a double.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A refused input; the message says what and where ("column 17: ...").
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // Number: the literal as written; String: UTF-8
  std::vector<JsonValue> items;                             // Array
  std::vector<JsonMember> members;  // Object, in input order

  // Member `key` of an object, or nullptr (also when this is no object).
  const JsonValue* find(std::string_view key) const;
  // "null", "true"/"false", "a number", "a string", "an array", "an object".
  const char* kindName() const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Parses `text` as exactly one JSON value. Throws JsonError.
JsonValue ParseJson(std::string_view text);

}  // namespace cli
