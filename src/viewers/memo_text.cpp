/*
 * Converts memo text between stored bytes and text boxes, making line breaks '\n' in text and CR
 * LF in bytes.
 */
#include "viewers/memo_text.h"

#include "ui/text_codec.h"

namespace ravolin::viewers {

QString DecodeMemoText(std::string_view bytes, int codePage) {
  QString text = ui::DecodeText(bytes, codePage);
  // CR LF is replaced first; replacing lone CR first would turn each pair into two breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

std::string EncodeMemoText(const QString& text, int codePage) {
  QString crlf = text;
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ui::EncodeText(crlf, codePage);
}

}  // namespace ravolin::viewers
