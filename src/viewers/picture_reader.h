// Reading a blob field's bytes as a picture for the picture pane and the
// picture window, and saving the pane's picture as a JPEG file.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <stdexcept>
#include <string>

#include "viewers/codecs/picture_format.h"

namespace ravolin::viewers {

// A picture signature was found but the data is damaged.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FieldPicture {
  PictureKind kind = PictureKind::None;
  QImage image;       // may be smaller than naturalSize (DCT-scaled JPEG)
  QSize naturalSize;  // the picture's own width and height
  bool isPicture() const { return kind != PictureKind::None && !image.isNull(); }
};

// Given the picture's natural size, the size it will take on screen (an
// empty size: decode at full size).
using ScreenSizeFor = std::function<QSize(QSize natural)>;

// Reads a field: no picture (kind None) for fields under 120 bytes and for
// bytes without a BMP or JPEG signature; a BMP through Qt's image reader; a
// JPEG through our libjpeg codec, at the smallest DCT scale that still
// covers the size on screen. Throws PictureError for damaged data.
FieldPicture ReadFieldPicture(const std::string& fieldBytes, const ScreenSizeFor& screenSize = {});

// Encodes an image as a baseline colour JPEG at quality 90 and writes it to
// `path` (created or overwritten). Throws std::runtime_error when the file
// cannot be written.
void SaveImageAsJpeg(const QImage& image, const QString& path);

// Writes `bytes` to `path` exactly (created or overwritten). Throws
// std::runtime_error when the file cannot be written.
void WriteBytesToFile(const std::string& bytes, const QString& path);

}  // namespace ravolin::viewers
