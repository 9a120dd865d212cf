// Facts about RTF words and text that the reader looks up: which
// destinations hold no document text and which code page a \fcharset means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravolin::rtf {

// Windows code page of an RTF \fcharset value; 0 for "the document's".
int CodePageOfCharset(long charset);

// True for destinations whose content is not document text (groups starting
// with \* are skipped whatever their word).
bool IsSkippedDestination(std::string_view word);

}  // namespace ravolin::rtf
