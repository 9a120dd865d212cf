// The forced conversion of the RTF view ("강제변환"): a blunt, markup-only
// reading of RTF that still gives readable text when the RTF is damaged or
// not RTF at all. It works on the bytes of the memo in its code page and
// returns bytes in the same code page, lines ended by CR LF.
//
// The steps:
//  1. protect the escaped characters \\ \{ \} as the bytes 01, 02, 03 and
//     drop every "{\rtf1" (the header's brace goes with it, so the document's
//     closing brace is left without a partner);
//  2. remove balanced groups, innermost first, until none is left (font and
//     colour tables, style sheets, pictures, any nested destination);
//  3. scan the rest: "\par " (with its blank) gives CR LF, \'hh gives the byte
//     hh (two escapes make one double-byte character), other control words
//     are skipped (the character after a word is read as text), and the text
//     keeps the placeholders, 0x20-0x7A without '\', '|', '~', and every byte
//     from 0x80 up; control characters, '\', '{', '}' and 0x7F are dropped;
//  4. drop the remaining braces and turn the placeholders back into \ { }.
//
// The scan runs to the last byte, raw bytes from 0x80 up stay (old writers
// put Korean text into RTF unescaped), a \' not followed by two hexadecimal
// digits stays as text, and the header "{\rtf1" is recognised in any letter
// case, as the RTF view itself recognises RTF.
#pragma once

#include <string>
#include <string_view>

namespace ravolin {

std::string ForcedConversion(std::string_view source);

}  // namespace ravolin
