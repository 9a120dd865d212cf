// ByteBoard, the byte board "아스키보드": up to 256 bytes of a blob field as a
// 16 x 16 table of two-digit hexadecimal values beside the same bytes as
// characters, with two notes naming the signatures of the picture formats.
//
// bytes[k] and cells[k] are numbered from 1: cells 1..256 are the character
// cells, cells 257..512 the hexadecimal cells (byte k has its hex cell at
// 256 + k); cell k's object name is "cell<k>".
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

namespace ravolin::viewers {

inline constexpr int kByteBoardBytes = 256;

class ByteBoard : public QDialog {
  Q_OBJECT

 public:
  // `codePage`: the table's code page, for the character cells.
  explicit ByteBoard(int codePage = 949, QWidget* parent = nullptr);

  std::array<uint8_t, kByteBoardBytes + 1> bytes{};      // [0] unused; spaces at creation
  std::array<QLabel*, 2 * kByteBoardBytes + 1> cells{};  // [0] unused

  // Writes every cell's text from bytes: the hex cell always as two
  // upper-case digits; the character cell as the byte's character in the
  // code page, empty for a zero byte, a control character or a byte that is
  // no character alone (a lead byte of a double-byte character).
  void showBytes();
  void closeWindow() { close(); }

  QPushButton* closeButton;

 private:
  void clearBytes();
  QString characterOf(uint8_t byte) const;

  int codePage_;
};

}  // namespace ravolin::viewers
