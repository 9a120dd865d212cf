#include "viewers/byte_board.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "memo_test_support.h"
#include "viewers/memo_pane.h"

namespace ravolin::viewers {
namespace {

using testing::EnsureApp;

QString Hex(const TfmASC& b, int k) { return b.Cells[kByteBoardBytes + k]->text(); }
QString Char(const TfmASC& b, int k) { return b.Cells[k]->text(); }

void Fill(TfmASC& board, const std::string& buffer) {
  for (size_t i = 0; i < buffer.size(); ++i) board.Bytes[i + 1] = static_cast<uint8_t>(buffer[i]);
  board.ShowBytes();
}

TEST(ByteBoard, LayoutAndCellLookup) {
  EnsureApp();
  TfmASC board;
  EXPECT_EQ(board.windowTitle(), QStringLiteral("아스키보드"));
  EXPECT_EQ(board.size(), QSize(670, 337));
  EXPECT_EQ(board.SpeedButton1->text(), QStringLiteral("닫기"));
  EXPECT_EQ(board.SpeedButton1->geometry(), QRect(4, 24, 77, 29));
  for (int n = 1; n <= 512; ++n) {
    ASSERT_NE(board.Cells[n], nullptr) << n;
    EXPECT_EQ(board.Cells[n]->objectName(), QStringLiteral("Label%1").arg(n));
  }
  // byte k: row (k-1)/16, column (k-1)%16
  struct Case {
    int cell;
    QPoint pos;
  };
  const Case cases[] = {{1, {464, 20}},   {16, {644, 20}},  {17, {464, 36}},  {256, {644, 260}},
                        {257, {88, 20}},  {260, {152, 20}}, {264, {239, 20}}, {268, {325, 20}},
                        {272, {412, 20}}, {512, {412, 260}}};
  for (const Case& c : cases) EXPECT_EQ(board.Cells[c.cell]->pos(), c.pos) << c.cell;
  auto* jpegNote = board.findChild<QLabel*>(QStringLiteral("Label513"));
  auto* bmpNote = board.findChild<QLabel*>(QStringLiteral("Label514"));
  ASSERT_TRUE(jpegNote && bmpNote);
  EXPECT_EQ(jpegNote->text(), QStringLiteral("JPEG 파일의 첫부분은 FF D8 로 시작합니다."));
  EXPECT_EQ(bmpNote->pos(), QPoint(88, 312));
}

TEST(ByteBoard, CellsForFieldsOfEverySize) {
  EnsureApp();
  struct Case {
    const char* why;
    size_t length;
    int zeroCell;  // 0: none
  };
  const Case cases[] = {{"empty field", 0, 1}, {"10 bytes", 10, 11}, {"255 bytes", 255, 256},
                        {"256 bytes", 256, 0}, {"300 bytes", 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string field;
    for (size_t i = 0; i < c.length; ++i) field.push_back(static_cast<char>('A' + i % 26));
    TfmASC board;
    Fill(board, ByteBoardBuffer(field));
    for (int k = 1; k <= 256; ++k) {
      if (static_cast<size_t>(k) <= c.length) {
        const char ch = static_cast<char>('A' + (k - 1) % 26);
        ASSERT_EQ(Char(board, k), QString(QChar(ch))) << k;
        ASSERT_EQ(Hex(board, k), QStringLiteral("%1").arg(int(ch), 2, 16).toUpper()) << k;
      } else if (k == c.zeroCell) {
        EXPECT_EQ(Hex(board, k), QStringLiteral("00"));
        EXPECT_EQ(Char(board, k), QString());
      } else {
        ASSERT_EQ(Hex(board, k), QStringLiteral("20")) << k;
        ASSERT_EQ(Char(board, k), QStringLiteral(" ")) << k;
      }
    }
  }
}

TEST(ByteBoard, PictureSignaturesControlBytesAndCodePageCharacters) {
  EnsureApp();
  TfmASC board(949);
  // FF D8 (JPEG), 42 4D "BM", CR LF TAB, 똠 (8C 63) whole, a lone lead byte
  // B0 before a space, 7F.
  Fill(board, std::string("\xFF\xD8" "BM\r\n\t\x8C\x63\xB0 \x7F", 12));
  const QString hex[] = {"FF", "D8", "42", "4D", "0D", "0A", "09", "8C", "63", "B0", "20", "7F"};
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(Hex(board, k), hex[k - 1]) << k;
  EXPECT_EQ(Char(board, 3), QStringLiteral("B"));
  EXPECT_EQ(Char(board, 4), QStringLiteral("M"));
  for (int k : {5, 6, 7, 8, 10, 12}) EXPECT_EQ(Char(board, k), QString()) << k;
  EXPECT_EQ(Char(board, 9), QStringLiteral("c"));  // the trail byte alone is an ASCII letter
  EXPECT_EQ(Char(board, 1), QString());            // FF is no character in 949
}

TEST(ByteBoard, CloseButtonEndsTheModalShowing) {
  EnsureApp();
  TfmASC board;
  board.show();
  board.SpeedButton1->click();
  EXPECT_FALSE(board.isVisible());
}

}  // namespace
}  // namespace ravolin::viewers
