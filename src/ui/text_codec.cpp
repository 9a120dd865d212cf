#include "ui/text_codec.h"

#include <QByteArray>

namespace ravolin::ui {

TextCodec::TextCodec(int codePage)
    : codePage_(codePage), decoder_(&CodePageDecoder::shared(codePage)) {}

QString TextCodec::decode(std::string_view bytes) const {
  const std::string_view utf8 = decoder_->convert(bytes, scratch_);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string TextCodec::encode(const QString& text) const {
  // The encoder's reverse table is built only for a codec that encodes: the
  // grid and the viewers mostly decode.
  if (!encoder_) encoder_ = &CodePageEncoder::shared(codePage_);
  const QByteArray utf8 = text.toUtf8();
  return std::string(encoder_->convert(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                                       scratch_));
}

QString DecodeText(std::string_view bytes, int codePage) { return TextCodec(codePage).decode(bytes); }

std::string EncodeText(const QString& text, int codePage) { return TextCodec(codePage).encode(text); }

}  // namespace ravolin::ui
