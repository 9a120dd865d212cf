// A small JPEG codec over libjpeg (libjpeg-turbo).
//
// libjpeg's own error handler ends the program with exit(); this codec
// installs one that returns control to the caller, so a damaged picture is a
// JpegError the window's error report shows, never the end of the program.
// Corrupt-data warnings that libjpeg would paper over with grey blocks
// (premature end of the data, a bad entropy code) are errors too: a
// truncated or garbled picture is reported, not half shown.
//
// Decoding can use libjpeg's DCT scaling (M/8, M = 1..8): a 12-megapixel
// photo shown in a pane a few hundred pixels wide is decoded at 1/8 of its
// size, which skips most of the inverse DCT and colour conversion work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ravolin::viewers {

class JpegError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pictures with more pixels than this are refused before any pixel memory
// is taken (a damaged header can claim 65,500 x 65,500).
inline constexpr uint64_t kMaxJpegPixels = 200'000'000;

struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;     // 1 grey, 3 colour, 4 CMYK/YCCK
  bool progressive = false;
};

// 8-bit RGB pixels, rows top to bottom, 3 * width bytes per row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Reads the header only (cheap). Throws JpegError.
JpegHeader ReadJpegHeader(std::span<const uint8_t> data);

// The numerator M (denominator 8) of the smallest DCT scale at which a
// width x height picture still covers targetWidth x targetHeight; 8 (full
// size) when either target is 0 or larger than the picture.
int JpegScaleNumerator(int width, int height, int targetWidth, int targetHeight);

// Decodes to RGB (grey and CMYK pictures are converted). With a target size
// the picture is decoded at the smallest DCT scale that still covers it;
// without one (0, 0) at full size. Throws JpegError.
RgbImage DecodeJpeg(std::span<const uint8_t> data, int targetWidth = 0, int targetHeight = 0);

// Encodes RGB pixels (rows `stride` bytes apart) as a baseline (sequential,
// not progressive) colour JPEG with 4:2:0 sampling. Throws JpegError.
std::string EncodeJpeg(const uint8_t* rgb, int width, int height, std::ptrdiff_t stride,
                       int quality = 90);

}  // namespace ravolin::viewers
