/*
 * Checks the detection and geometry helpers behind the picture viewer. DetectPictureKind looks at
 * signature and length, PictureRect places a picture stretched, centred or at its natural size,
 * and FitPicture fits a picture into a panel keeping its ratio. Field pads a signature with 'x' to
 * the given size, so only the leading bytes and the length decide the kind.
 */
#include "viewers/codecs/picture_format.h"

#include <gtest/gtest.h>

#include <string>

namespace ravolin::viewers {
namespace {

std::string Field(std::string head, size_t size) {
  head.resize(size, 'x');
  return head;
}

PictureKind Kind(const std::string& s) {
  return DetectPictureKind({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

TEST(PictureFormat, SignatureAndMinimumLength) {
  // The span is exactly the string, so 120 bytes are examined and 119 are not. Only FF D8 and BM
  // count; PNG, GIF and the reversed pair do not.
  EXPECT_EQ(Kind(Field("\xFF\xD8", 120)), PictureKind::Jpeg);  // buffer 121 bytes: examined
  EXPECT_EQ(Kind(Field("\xFF\xD8", 119)), PictureKind::None);  // buffer 120 bytes: not
  EXPECT_EQ(Kind(Field("BM", 120)), PictureKind::Bmp);
  EXPECT_EQ(Kind(Field("BM", 119)), PictureKind::None);
  EXPECT_EQ(Kind(Field("\x89PNG", 500)), PictureKind::None);
  EXPECT_EQ(Kind(Field("GIF89a", 500)), PictureKind::None);
  EXPECT_EQ(Kind(Field("\xD8\xFF", 500)), PictureKind::None);
  EXPECT_EQ(Kind(""), PictureKind::None);
}

TEST(PictureFormat, PictureRectCases) {
  struct Case {
    const char* why;
    int w, h, pw, ph;
    bool stretch, center;
    PictureBounds expected;
  };
  // Centring uses (control − picture) / 2 with integer division: (50 − 11) / 2 = 19, and (100 −
  // 105) / 2 = −2, not −3.
  const Case cases[] = {
      {"stretch fills the control", 100, 50, 10, 10, true, false, {0, 0, 100, 50}},
      {"stretch beats centre", 100, 50, 10, 10, true, true, {0, 0, 100, 50}},
      {"centre a smaller picture", 100, 50, 10, 11, false, true, {45, 19, 10, 11}},
      {"odd overhang truncates toward zero", 100, 50, 105, 50, false, true, {-2, 0, 105, 50}},
      {"larger on both axes", 10, 10, 30, 17, false, true, {-10, -3, 30, 17}},
      {"natural size at the corner", 100, 50, 300, 20, false, false, {0, 0, 300, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(PictureRect(c.w, c.h, c.pw, c.ph, c.stretch, c.center), c.expected);
  }
}

TEST(PictureFormat, FitCases) {
  struct Case {
    const char* why;
    int pw, ph, w, h;
    PictureBounds expected;
  };
  // When the picture is narrower in ratio than the panel, the height is filled. 400 × 200 in 749 ×
  // 180 gets width 400 × 180 / 200 = 360 at x (749 − 360) / 2 = 194. Otherwise the width is
  // filled: 1000 × 100 gets height 100 × 749 / 1000 = 74 at y (180 − 74) / 2 = 53.
  const Case cases[] = {
      {"400x200: panel ratio 4.16 > 2", 749, 180, 400, 200, {194, 0, 360, 180}},
      {"100x400: tall picture", 749, 180, 100, 400, {352, 0, 45, 180}},
      {"1000x100: ratio 10 > 4.16", 749, 180, 1000, 100, {0, 53, 749, 74}},
      {"16x16 scaled up to the full height", 749, 180, 16, 16, {284, 0, 180, 180}},
      {"equal ratios take the width branch", 400, 200, 800, 400, {0, 0, 400, 200}},
      {"tall panel", 100, 300, 50, 50, {0, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto fit = FitPicture(c.pw, c.ph, c.w, c.h);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(*fit, c.expected);
  }
  // Zero sizes show nothing instead of dividing by zero.
  EXPECT_FALSE(FitPicture(0, 180, 400, 200));
  EXPECT_FALSE(FitPicture(749, 0, 400, 200));
  EXPECT_FALSE(FitPicture(749, 180, 0, 200));
  EXPECT_FALSE(FitPicture(749, 180, 400, 0));
}

}  // namespace
}  // namespace ravolin::viewers
