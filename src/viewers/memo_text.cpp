#include "viewers/memo_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "common/codepage.h"

namespace ravolin::viewers {

QString DecodeMemoText(std::string_view bytes, int codePage) {
  QStringDecoder decoder(QtCodecName(codePage).c_str());
  QString text = decoder.isValid()
                     ? decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))
                     : QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

std::string EncodeMemoText(const QString& text, int codePage) {
  QString crlf = text;
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  QStringEncoder encoder(QtCodecName(codePage).c_str());
  const QByteArray bytes = encoder.isValid() ? QByteArray(encoder.encode(crlf)) : crlf.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace ravolin::viewers
