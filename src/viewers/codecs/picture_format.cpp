/*
 * Decides whether a field's bytes are a bitmap or a JPEG from their first two bytes, and computes
 * where a picture is drawn. PictureRect handles the image control's stretch, centre and top-left
 * modes, and FitPicture handles the aspect-kept fit inside a panel.
 */
#include "viewers/codecs/picture_format.h"

namespace ravolin::viewers {

PictureKind DetectPictureKind(std::span<const uint8_t> fieldBytes) {
  // The + 1 counts the appended zero byte: a 119-byte field makes a 120-byte buffer and is
  // rejected, while a 120-byte field is examined. This check also guarantees that bytes 0 and 1
  // exist.
  if (fieldBytes.size() + 1 <= kPictureMinBuffer) return PictureKind::None;
  if (fieldBytes[0] == 0x42 && fieldBytes[1] == 0x4D) return PictureKind::Bmp;
  if (fieldBytes[0] == 0xFF && fieldBytes[1] == 0xD8) return PictureKind::Jpeg;
  return PictureKind::None;
}

PictureBounds PictureRect(int controlWidth, int controlHeight, int pictureWidth,
                          int pictureHeight, bool stretch, bool center) {
  if (stretch) return {0, 0, controlWidth, controlHeight};
  if (center)
    // C++ integer division truncates toward zero, as the rule asks.
    return {(controlWidth - pictureWidth) / 2, (controlHeight - pictureHeight) / 2, pictureWidth,
            pictureHeight};
  return {0, 0, pictureWidth, pictureHeight};
}

std::optional<PictureBounds> FitPicture(int panelWidth, int panelHeight, int pictureWidth,
                                        int pictureHeight) {
  if (panelWidth <= 0 || panelHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0)
    return std::nullopt;
  const double ratio = static_cast<double>(pictureWidth) / pictureHeight;
  const double panelRatio = static_cast<double>(panelWidth) / panelHeight;
  PictureBounds b;
  // For a 400 x 300 panel and a 200 x 100 picture, the picture ratio is 2 and the panel ratio is
  // 1.33. That takes the else branch: width 400, height 200, top (300 - 200) / 2 = 50.
  if (panelRatio > ratio) {
    b.height = panelHeight;
    b.width = static_cast<int>(panelHeight * ratio);
    b.left = (panelWidth - b.width) / 2;
  } else {
    b.width = panelWidth;
    b.height = static_cast<int>(panelWidth / ratio);
    b.top = (panelHeight - b.height) / 2;
  }
  return b;
}

}  // namespace ravolin::viewers
