/*
 * Turns a blob field's bytes into a FieldPicture, and writes picture files. The signature check
 * picks the path: no picture, Qt's BMP reader for bitmaps, or the JPEG codec for photos. For a
 * JPEG the header gives the natural size first, so the caller's ScreenSizeFor can ask for a
 * smaller decode, and codec errors come out as PictureError. Saving either re-encodes a QImage as
 * JPEG or writes raw bytes, and both end in WriteBytesToFile.
 */
#include "viewers/picture_reader.h"

#include <QFile>

#include "viewers/codecs/jpeg_codec.h"

namespace ravolin::viewers {
namespace {

// Copies the codec's packed RGB rows into the QImage one row at a time, because QImage pads each
// scan line to four bytes: a 5-pixel row is 15 bytes in rgb.pixels but 16 in the image.
QImage ToQImage(const RgbImage& rgb) {
  QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
  const size_t rowBytes = static_cast<size_t>(rgb.width) * 3u;
  for (int y = 0; y < rgb.height; ++y)
    std::copy_n(rgb.pixels.data() + static_cast<size_t>(y) * rowBytes, rowBytes, image.scanLine(y));
  return image;
}

}  // namespace

FieldPicture ReadFieldPicture(const std::string& fieldBytes, const ScreenSizeFor& screenSize) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(fieldBytes.data()),
                                       fieldBytes.size());
  FieldPicture picture;
  picture.kind = DetectPictureKind(bytes);
  switch (picture.kind) {
    case PictureKind::None:
      return picture;
    case PictureKind::Bmp: {
      // The reader is given the field's bytes and the appended zero byte, as a
      // file reader would see them; the zero byte lies past the pixel data.
      std::string buffer = fieldBytes;
      buffer.push_back('\0');
      if (!picture.image.loadFromData(reinterpret_cast<const uchar*>(buffer.data()),
                                      static_cast<int>(buffer.size()), "BMP"))
        throw PictureError("BMP 그림을 읽을 수 없습니다 (손상된 비트맵).");
      picture.naturalSize = picture.image.size();
      return picture;
    }
    case PictureKind::Jpeg:
      try {
        const JpegHeader header = ReadJpegHeader(bytes);
        picture.naturalSize = QSize(header.width, header.height);
        QSize target;
        // Without a callback, or when it returns an empty size, target stays empty and 0 x 0 is
        // passed, which the header describes as decoding at full size.
        if (screenSize) target = screenSize(picture.naturalSize);
        const RgbImage rgb = DecodeJpeg(bytes, target.isEmpty() ? 0 : target.width(),
                                        target.isEmpty() ? 0 : target.height());
        picture.image = ToQImage(rgb);
      } catch (const JpegError& e) {
        throw PictureError(e.what());
      }
      return picture;
  }
  return picture;
}

void SaveImageAsJpeg(const QImage& image, const QString& path) {
  // The conversion gives the RGB888 layout the encoder reads, and bytesPerLine passes the row
  // padding along with it.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const std::string jpeg = EncodeJpeg(rgb.constBits(), rgb.width(), rgb.height(),
                                      rgb.bytesPerLine(), 90);
  WriteBytesToFile(jpeg, path);
}

void WriteBytesToFile(const std::string& bytes, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error(
        QStringLiteral("%1 파일을 쓸 수 없습니다: %2").arg(path, file.errorString()).toStdString());
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.flush())
    throw std::runtime_error(
        QStringLiteral("%1 파일을 쓸 수 없습니다: %2").arg(path, file.errorString()).toStdString());
}

}  // namespace ravolin::viewers
