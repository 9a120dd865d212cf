// Picture fields: which bytes make a picture, and where a picture is drawn.
//
// A blob field holds a picture when its bytes start with a signature:
//   42 4D ("BM")  Windows bitmap, read by Qt's image reader
//   FF D8         JPEG, read by our libjpeg codec
// Anything else (PNG, GIF, text) is no picture. The field is read into a
// buffer with one zero byte appended, and a buffer of 120 bytes or fewer
// (a field under 120 bytes) is never examined.
//
// The placement rules are pure integer/floating arithmetic so they can be
// tested without widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ravolin::viewers {

enum class PictureKind { None, Bmp, Jpeg };

// A buffer (field bytes + the appended zero byte) must be longer than this.
inline constexpr size_t kPictureMinBuffer = 120;

// Kind of the picture in a field of `fieldBytes` (without the zero byte).
PictureKind DetectPictureKind(std::span<const uint8_t> fieldBytes);

struct PictureBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureBounds&) const = default;
};

// The image control's drawing rectangle for a control of W x H and a picture
// of pw x ph: the whole control when stretching; centred at natural size
// (offsets truncated toward zero, negative when the picture is larger); else
// natural size at the top-left corner. Stretch wins over centre.
PictureBounds PictureRect(int controlWidth, int controlHeight, int pictureWidth,
                          int pictureHeight, bool stretch, bool center);

// The picture pane's fit: the control's bounds inside a panel of PW x PH for a
// picture of w x h, as large as fits with the aspect ratio kept, centred on
// the free axis, every size truncated toward zero. With r = w / h:
//   PW / PH > r: height PH, width trunc(PH * r), left trunc((PW - width) / 2)
//   otherwise:   width PW, height trunc(PW / r), top trunc((PH - height) / 2)
// nullopt when any size is 0 or negative: nothing is shown then.
std::optional<PictureBounds> FitPicture(int panelWidth, int panelHeight, int pictureWidth,
                                        int pictureHeight);

}  // namespace ravolin::viewers
