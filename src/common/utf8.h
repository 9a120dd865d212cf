// Writing Unicode code points as UTF-8, shared by the edit scripts' JSON
// reader and the RTF conversion.
#pragma once

#include <cstdint>
#include <string>

namespace ravolin {

// Appends the UTF-8 bytes of code point `cp` to `out`; a surrogate or a value
// past U+10FFFF is written as U+FFFD.
void AppendUtf8(uint32_t cp, std::string& out);

}  // namespace ravolin
