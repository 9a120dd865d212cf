// Facts about RTF words and text that the reader looks up: which
// destinations hold no document text, which code page a \fcharset means, and
// UTF-8 for \uN characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravolin::rtf {

// Appends code point `cp` as UTF-8 (U+FFFD for surrogates and values past
// U+10FFFF).
void AppendUtf8(uint32_t cp, std::string& out);

// Windows code page of an RTF \fcharset value; 0 for "the document's".
int CodePageOfCharset(long charset);

// True for destinations whose content is not document text (groups starting
// with \* are skipped whatever their word).
bool IsSkippedDestination(std::string_view word);

}  // namespace ravolin::rtf
