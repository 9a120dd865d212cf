/*
 * Checks the byte board dialog: its fixed layout, how a field's bytes fill its cells, and how each
 * byte is shown under a code page. Char reads cells[k], which show byte k as a character. Hex
 * reads the cell kByteBoardBytes further on, which shows the same byte in hex. Fill writes the
 * buffer into the board's byte array, which is numbered from 1, and then calls showBytes, because
 * the cells change only when showBytes runs.
 */
#include "viewers/byte_board.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "memo_test_support.h"
#include "viewers/memo_pane.h"

namespace ravolin::viewers {
namespace {

using testing::EnsureApp;

QString Hex(const ByteBoard& b, int k) { return b.cells[kByteBoardBytes + k]->text(); }
QString Char(const ByteBoard& b, int k) { return b.cells[k]->text(); }

// Byte i of the buffer goes into bytes[i + 1], so buffer[0] is byte 1 and shows in cells[1] and in
// its hex cell.
void Fill(ByteBoard& board, const std::string& buffer) {
  for (size_t i = 0; i < buffer.size(); ++i) board.bytes[i + 1] = static_cast<uint8_t>(buffer[i]);
  board.showBytes();
}

TEST(ByteBoard, LayoutAndCellLookup) {
  EnsureApp();
  ByteBoard board;
  EXPECT_EQ(board.windowTitle(), QStringLiteral("아스키보드"));
  EXPECT_EQ(board.size(), QSize(670, 337));
  EXPECT_EQ(board.closeButton->text(), QStringLiteral("닫기"));
  EXPECT_EQ(board.closeButton->geometry(), QRect(4, 24, 77, 29));
  for (int n = 1; n <= 512; ++n) {
    ASSERT_NE(board.cells[n], nullptr) << n;
    EXPECT_EQ(board.cells[n]->objectName(), QStringLiteral("cell%1").arg(n));
  }
  // byte k: row (k-1)/16, column (k-1)%16
  struct Case {
    int cell;
    QPoint pos;
  };
  // Character cells start at x 464 and move 12 pixels per column and 16 per row. Byte 16 (column
  // 15) sits at 464 + 15 × 12 = 644, and byte 256 (row 15) at y 20 + 15 × 16 = 260. The hex cells
  // of row 0 sit at 88, 152, 239, 325 and 412 for columns 0, 3, 7, 11 and 15, which is not a
  // whole-pixel step.
  const Case cases[] = {{1, {464, 20}},   {16, {644, 20}},  {17, {464, 36}},  {256, {644, 260}},
                        {257, {88, 20}},  {260, {152, 20}}, {264, {239, 20}}, {268, {325, 20}},
                        {272, {412, 20}}, {512, {412, 260}}};
  for (const Case& c : cases) EXPECT_EQ(board.cells[c.cell]->pos(), c.pos) << c.cell;
  auto* jpegNote = board.findChild<QLabel*>(QStringLiteral("jpegNote"));
  auto* bmpNote = board.findChild<QLabel*>(QStringLiteral("bmpNote"));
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
  // A field shorter than 256 bytes is followed by one zero byte and then spaces, so 10 bytes put
  // the zero in cell 11. At 256 bytes and over no zero fits, and only the first 256 bytes show.
  const Case cases[] = {{"empty field", 0, 1}, {"10 bytes", 10, 11}, {"255 bytes", 255, 256},
                        {"256 bytes", 256, 0}, {"300 bytes", 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string field;
    for (size_t i = 0; i < c.length; ++i) field.push_back(static_cast<char>('A' + i % 26));
    ByteBoard board;
    Fill(board, ByteBoardBuffer(field));
    for (int k = 1; k <= 256; ++k) {
      if (static_cast<size_t>(k) <= c.length) {
        const char ch = static_cast<char>('A' + (k - 1) % 26);
        ASSERT_EQ(Char(board, k), QString(QChar(ch))) << k;
        ASSERT_EQ(Hex(board, k), QStringLiteral("%1").arg(int(ch), 2, 16).toUpper()) << k;
      } else if (k == c.zeroCell) {
        // The zero byte shows as 00 with an empty character cell, unlike the padding, which shows
        // 20 and a blank.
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
  // The code page 949 only changes how single bytes are shown, because each cell still stands for
  // one byte: the pair 8C 63 is not joined, so lead byte 8C gives an empty cell and trail 63 shows
  // on its own.
  ByteBoard board(949);
  // FF D8 (JPEG), 42 4D "BM", CR LF TAB, 똠 (8C 63) whole, a lone lead byte
  // B0 before a space, 7F.
  Fill(board, std::string("\xFF\xD8" "BM\r\n\t\x8C\x63\xB0 \x7F", 12));
  const QString hex[] = {"FF", "D8", "42", "4D", "0D", "0A", "09", "8C", "63", "B0", "20", "7F"};
  for (int k = 1; k <= 12; ++k) EXPECT_EQ(Hex(board, k), hex[k - 1]) << k;
  EXPECT_EQ(Char(board, 3), QStringLiteral("B"));
  EXPECT_EQ(Char(board, 4), QStringLiteral("M"));
  // CR, LF, TAB, the lead byte 8C, the lone lead byte B0 and 7F all leave the character cell
  // empty.
  for (int k : {5, 6, 7, 8, 10, 12}) EXPECT_EQ(Char(board, k), QString()) << k;
  EXPECT_EQ(Char(board, 9), QStringLiteral("c"));  // the trail byte alone is an ASCII letter
  EXPECT_EQ(Char(board, 1), QString());            // FF is no character in 949
}

TEST(ByteBoard, CloseButtonEndsTheModalShowing) {
  EnsureApp();
  ByteBoard board;
  // The board must be visible before the click, or isVisible would already be false and the check
  // would prove nothing.
  board.show();
  board.closeButton->click();
  EXPECT_FALSE(board.isVisible());
}

}  // namespace
}  // namespace ravolin::viewers
