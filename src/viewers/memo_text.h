// Memo text between the table's code page and the text boxes.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ravolin::viewers {

// Decodes memo bytes from `codePage`; CR LF, lone CR and lone LF all become
// line breaks.
QString DecodeMemoText(std::string_view bytes, int codePage);

// Encodes a text box's text into `codePage`, with CR LF line breaks.
std::string EncodeMemoText(const QString& text, int codePage);

}  // namespace ravolin::viewers
