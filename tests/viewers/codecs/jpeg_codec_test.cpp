/*
 * Exercises the picture codec: the header reader, the baseline encoder, and the decoder for
 * baseline, progressive, grey and CMYK input. It also covers the choice of a 1/8-step scale for a
 * target size and the error path for damaged data. Colour cards come from Card and go through
 * EncodeJpeg. Grey and progressive input, which EncodeJpeg does not write, is made by libjpeg in
 * EncodeWithLibjpeg. Each codec call takes its bytes as a span that Bytes lays over a string.
 */
#include "viewers/codecs/jpeg_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ravolin::viewers {
namespace {

// The span points into the string's own storage, so the string must live until the codec call
// returns; here it is either a named string or a temporary of the same full expression.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A colour test card: red left half, blue right half.
std::vector<uint8_t> Card(int w, int h) {
  // Three bytes per pixel and rows packed with no padding, so the stride given to EncodeJpeg is w
  // × 3; green stays 0 from the zero-filled vector.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = x < w / 2 ? 230 : 10;
      p[2] = x < w / 2 ? 10 : 230;
    }
  return px;
}

// Grey or progressive pictures straight from libjpeg (our encoder writes only
// baseline colour).
std::string EncodeWithLibjpeg(int w, int h, bool grey, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer itself and sets buf and size when compression
  // finishes, so the bytes are copied into a string before the buffer is freed.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Every sample of every row is 128, so a colour picture made here is also mid-grey and decodes
  // to about 128 in each channel, just as a grey one does.
  std::vector<uint8_t> row(static_cast<size_t>(w) * c.input_components, 128);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

TEST(JpegCodec, BaselineRoundTripKeepsSizeAndColours) {
  const auto px = Card(37, 21);  // odd sizes: partial MCUs on both axes
  const std::string jpg = EncodeJpeg(px.data(), 37, 21, 37 * 3, 90);
  const JpegHeader h = ReadJpegHeader(Bytes(jpg));
  EXPECT_EQ(h.width, 37);
  EXPECT_EQ(h.height, 21);
  EXPECT_EQ(h.components, 3);
  EXPECT_FALSE(h.progressive);
  const RgbImage img = DecodeJpeg(Bytes(jpg));
  ASSERT_EQ(img.width, 37);
  ASSERT_EQ(img.height, 21);
  // Row 10 at columns 3 and 33 is well away from the colour edge at column 37 / 2 = 18, where
  // lossy coding mixes the two halves.
  const uint8_t* left = &img.pixels[(10 * 37 + 3) * 3];
  const uint8_t* right = &img.pixels[(10 * 37 + 33) * 3];
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 50);
  EXPECT_LT(right[0], 50);
  EXPECT_GT(right[2], 200);
}

TEST(JpegCodec, EncoderWritesBaselineSofAndQuality90Tables) {
  const auto px = Card(16, 16);
  const std::string jpg = EncodeJpeg(px.data(), 16, 16, 48, 90);
  // SOF0 (FF C0) is baseline; SOF2 (FF C2) would be progressive.
  EXPECT_NE(jpg.find("\xFF\xC0"), std::string::npos);
  EXPECT_EQ(jpg.find("\xFF\xC2"), std::string::npos);
  // Quality 90 scales the standard luminance table by 20%: its first entry
  // 16 becomes 3.
  const size_t dqt = jpg.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  // After FF DB come a two-byte length and one byte holding precision and table number, so dqt + 5
  // is the first entry of the first table.
  EXPECT_EQ(static_cast<uint8_t>(jpg[dqt + 5]), 3);
}

TEST(JpegCodec, DecodesGreyAndProgressivePictures) {
  struct Case {
    bool grey, progressive;
  };
  // Grey baseline, colour progressive and grey progressive; colour baseline is already covered by
  // the encoder round trip.
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "grey " << c.grey << " progressive " << c.progressive);
    const std::string jpg = EncodeWithLibjpeg(50, 30, c.grey, c.progressive);
    EXPECT_EQ(ReadJpegHeader(Bytes(jpg)).progressive, c.progressive);
    const RgbImage img = DecodeJpeg(Bytes(jpg));
    EXPECT_EQ(img.width, 50);
    EXPECT_EQ(img.height, 30);
    ASSERT_EQ(img.pixels.size(), 50u * 30u * 3u);
    EXPECT_NEAR(img.pixels[0], 128, 3);  // grey comes back as R = G = B
    EXPECT_NEAR(img.pixels[1], 128, 3);
  }
}

TEST(JpegCodec, DecodesAdobeCmykToRgb) {
  // A red-to-blue gradient (top to bottom) saved as CMYK by ImageMagick.
  std::ifstream in(RAVOLIN_SOURCE_DIR "/tests/fuzz/corpus/picture/cmyk.jpg", std::ios::binary);
  const std::string jpg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(jpg.empty());
  // Four components in the header mark the picture as CMYK, while the decoder must still hand back
  // three-byte RGB.
  EXPECT_EQ(ReadJpegHeader(Bytes(jpg)).components, 4);
  const RgbImage img = DecodeJpeg(Bytes(jpg));
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 16);
  const uint8_t* top = &img.pixels[0];
  const uint8_t* bottom = &img.pixels[(15 * 16 + 8) * 3];
  EXPECT_GT(top[0], 200);
  EXPECT_LT(top[2], 60);
  EXPECT_LT(bottom[0], 60);
  EXPECT_GT(bottom[2], 200);
}

TEST(JpegCodec, ScaledDecodeCoversTheTargetWithTheSmallestScale) {
  // (picture, target) -> numerator of M/8
  EXPECT_EQ(JpegScaleNumerator(4000, 3000, 360, 270), 1);   // 500 x 375 covers it
  EXPECT_EQ(JpegScaleNumerator(4000, 3000, 600, 450), 2);   // 1000 x 750
  EXPECT_EQ(JpegScaleNumerator(4000, 3000, 3999, 10), 8);   // needs full width
  EXPECT_EQ(JpegScaleNumerator(100, 100, 400, 400), 8);     // never upscales
  EXPECT_EQ(JpegScaleNumerator(4000, 3000, 0, 0), 8);       // no target: full size
  EXPECT_EQ(JpegScaleNumerator(9, 9, 2, 2), 1);             // ceil(9/8) = 2 covers 2
  EXPECT_EQ(JpegScaleNumerator(9, 9, 3, 3), 2);             // ceil(18/8) = 3 covers 3

  const auto px = Card(400, 240);
  const std::string jpg = EncodeJpeg(px.data(), 400, 240, 1200);
  // 400 × 240 at M = 1 is exactly 50 × 30, and at M = 2 it is exactly 100 × 60, so the decoded
  // size equals the target and shows that the progressive path scales too.
  const RgbImage img = DecodeJpeg(Bytes(jpg), 50, 30);
  EXPECT_EQ(img.width, 50);
  EXPECT_EQ(img.height, 30);
  const RgbImage progressive = DecodeJpeg(Bytes(EncodeWithLibjpeg(400, 240, false, true)), 100, 60);
  EXPECT_EQ(progressive.width, 100);
  EXPECT_EQ(progressive.height, 60);
}

TEST(JpegCodec, DamagedPicturesAreErrorsNotExits) {
  const auto px = Card(64, 64);
  const std::string good = EncodeJpeg(px.data(), 64, 64, 192);
  const size_t sos = good.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  std::string garbled = good;
  // A restart marker in the middle of the entropy-coded data.
  garbled[sos + 16] = '\xFF';
  garbled[sos + 17] = '\xD3';
  std::string badHeader = good;
  // After FF C0 and its two-byte length, byte 4 is the sample precision.
  badHeader[good.find("\xFF\xC0") + 4] = 7;  // 7-bit samples
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"truncated in the scan", good.substr(0, good.size() / 2)},
      {"header only", good.substr(0, 20)},
      {"just the signature", std::string("\xFF\xD8", 2)},
      {"garbled scan", garbled},
      {"garbled header", badHeader},
      {"not JPEG at all", std::string("BM12345")},
  };
  // Each damaged input must come back as a JpegError rather than ending the process.
  for (const auto& [why, bytes] : cases) {
    SCOPED_TRACE(why);
    EXPECT_THROW(DecodeJpeg(Bytes(bytes)), JpegError);
  }
  // The codec is usable again after an error.
  EXPECT_EQ(DecodeJpeg(Bytes(good)).width, 64);
}

TEST(JpegCodec, TrailingZeroByteOfAFieldBufferIsHarmless) {
  const auto px = Card(20, 20);
  std::string jpg = EncodeJpeg(px.data(), 20, 20, 60);
  // A zero byte after the end-of-image marker must not count as damage.
  jpg.push_back('\0');
  EXPECT_EQ(DecodeJpeg(Bytes(jpg)).width, 20);
}

TEST(JpegCodec, RefusesAbsurdSizesBeforeTakingMemory) {
  // A valid 16 x 16 picture whose SOF0 claims 65,000 x 65,000.
  const auto px = Card(16, 16);
  std::string jpg = EncodeJpeg(px.data(), 16, 16, 48);
  const size_t sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Bytes 5 and 6 after the SOF0 marker hold the height and bytes 7 and 8 the width, both
  // big-endian.
  jpg[sof + 5] = '\xFD';
  jpg[sof + 6] = '\xE8';
  jpg[sof + 7] = '\xFD';
  jpg[sof + 8] = '\xE8';
  EXPECT_EQ(ReadJpegHeader(Bytes(jpg)).width, 65000);
  // The header still reports the claimed size; only DecodeJpeg refuses it.
  EXPECT_THROW(DecodeJpeg(Bytes(jpg)), JpegError);
}

}  // namespace
}  // namespace ravolin::viewers
