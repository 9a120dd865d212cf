// Turns the RTF reader's document model into a QTextDocument for the RTF
// view's "원본" tab: runs become character formats, paragraphs blocks with
// their alignment, indents and spacing, tables QTextTables.
#pragma once

#include "viewers/codecs/rtf_reader.h"

class QTextDocument;

namespace ravolin::viewers {

// Replaces the content of `document` with `model`. Lengths in twips become
// pixels at 96 dots per inch; a line break inside a paragraph becomes
// U+2028.
void FillTextDocument(const rtf::Document& model, QTextDocument& document);

}  // namespace ravolin::viewers
