// libFuzzer target: the edit scripts' JSON reader on any bytes. It must
// refuse with JsonError or give a value; a value written out again (with
// every string escaped the plain way) must read back to the same value.
// A crash, another exception or a round trip that differs aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/json.h"

namespace {

using cli::JsonValue;

void Write(const JsonValue& v, std::string& out) {
  switch (v.kind) {
    case JsonValue::Kind::Null: out += "null"; return;
    case JsonValue::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case JsonValue::Kind::Number: out += v.text; return;
    case JsonValue::Kind::String: {
      out += '"';
      for (unsigned char c : v.text) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
      }
      out += '"';
      return;
    }
    case JsonValue::Kind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i) out += ',';
        Write(v.items[i], out);
      }
      out += ']';
      return;
    case JsonValue::Kind::Object:
      out += '{';
      for (size_t i = 0; i < v.members.size(); ++i) {
        if (i) out += ',';
        JsonValue key;
        key.kind = JsonValue::Kind::String;
        key.text = v.members[i].key;
        Write(key, out);
        out += ':';
        Write(v.members[i].value, out);
      }
      out += '}';
      return;
  }
}

bool Same(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size())
    return false;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (!Same(a.items[i], b.items[i])) return false;
  for (size_t i = 0; i < a.members.size(); ++i)
    if (a.members[i].key != b.members[i].key || !Same(a.members[i].value, b.members[i].value)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonValue v;
  try {
    v = cli::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const cli::JsonError&) {
    return 0;
  }
  std::string again;
  Write(v, again);
  try {
    if (!Same(v, cli::ParseJson(again))) std::abort();
  } catch (const cli::JsonError&) {
    std::abort();
  }
  return 0;
}
