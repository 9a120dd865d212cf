/*
 * Builds a fixed-size dialog that shows up to 256 bytes as a 16-column grid, with hexadecimal
 * labels on the left and character labels on the right, placed by small pixel helpers. The
 * constructor creates every label once and fills bytes with spaces. Callers then write into bytes
 * and call showBytes, which renders each byte through characterOf in the dialog's code page.
 */
#include "viewers/byte_board.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "common/codepage.h"
#include "ui/screen_font.h"
#include "ui/text_codec.h"

namespace ravolin::viewers {
namespace {

constexpr int kColumns = 16;

// Pixel positions of a byte's cells. Column 1 has its hex cell at 88 + trunc(21.6) = 109 and its
// character cell at 464 + 12 = 476. Row 15 sits at 20 + 240 = 260.
int HexLeft(int column) { return 88 + static_cast<int>(21.6 * column); }
int CharLeft(int column) { return 464 + 12 * column; }
int RowTop(int row) { return 20 + 16 * row; }

}  // namespace

ByteBoard::ByteBoard(int codePage, QWidget* parent) : QDialog(parent), codePage_(codePage) {
  setObjectName(QStringLiteral("byteBoard"));
  setWindowTitle(QStringLiteral("아스키보드"));
  setFixedSize(670, 337);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // 15724527
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(ui::GulimCheFont(12));

  closeButton = new QPushButton(QStringLiteral("닫기"), this);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  closeButton->setGeometry(4, 24, 77, 29);
  // The close button and closeWindow both end in QDialog::close.
  connect(closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });

  QFont cellFont(QStringLiteral("Arial"));
  cellFont.setPixelSize(12);
  // Byte k (1..256) goes to row (k-1)/16 and column (k-1)%16, so k = 17 lands in row 1, column 0.
  // Its character label is stored at cells[k] and its hex label at cells[256 + k].
  for (int k = 1; k <= kByteBoardBytes; ++k) {
    const int row = (k - 1) / kColumns;
    const int column = (k - 1) % kColumns;
    auto* character = new QLabel(this);
    character->setObjectName(QStringLiteral("cell%1").arg(k));
    character->setFont(cellFont);
    character->move(CharLeft(column), RowTop(row));
    auto* hex = new QLabel(this);
    hex->setObjectName(QStringLiteral("cell%1").arg(kByteBoardBytes + k));
    hex->setFont(cellFont);
    hex->move(HexLeft(column), RowTop(row));
    cells[k] = character;
    cells[kByteBoardBytes + k] = hex;
  }
  // Each pair is a vertical separator's x position and height. Every separator starts at y 20.
  const int separators[][2] = {{170, 253}, {257, 253}, {343, 253},
                               {510, 256}, {559, 256}, {607, 256}};
  for (const auto& [left, height] : separators) {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(left, 20, 2, height);
  }
  auto* jpegNote = new QLabel(QStringLiteral("JPEG 파일의 첫부분은 FF D8 로 시작합니다."), this);
  jpegNote->setObjectName(QStringLiteral("jpegNote"));
  jpegNote->move(88, 296);
  jpegNote->adjustSize();
  auto* bmpNote = new QLabel(QStringLiteral("BMP 파일의 첫부분은 42 4D 로 시작합니다."), this);
  bmpNote->setObjectName(QStringLiteral("bmpNote"));
  bmpNote->move(88, 312);
  bmpNote->adjustSize();
  // Fills bytes with spaces so the board has defined contents before the first showBytes. Slot 0
  // is filled too but is never read.
  clearBytes();
}

void ByteBoard::clearBytes() { bytes.fill(0x20); }

// Bytes below 0x20 and 0x7F give an empty cell, and 0x20-0x7E map straight to their character. A
// lead byte of the code page also gives an empty cell, since it cannot complete a character alone.
// Any other high byte is decoded by itself and kept only when it yields one printable,
// non-replacement character.
QString ByteBoard::characterOf(uint8_t byte) const {
  if (byte < 0x20 || byte == 0x7F) return {};
  if (byte < 0x80) return QString(QChar(byte));
  if (IsLeadByte(codePage_, byte)) return {};
  const char raw = static_cast<char>(byte);
  const QString text = ui::DecodeText(std::string_view(&raw, 1), codePage_);
  if (text.size() != 1 || text[0] == QChar::ReplacementCharacter || !text[0].isPrint()) return {};
  return text;
}

void ByteBoard::showBytes() {
  for (int k = 1; k <= kByteBoardBytes; ++k) {
    cells[k]->setText(characterOf(bytes[k]));
    // Labels are created without text, so each one is resized after setText to fit its new
    // content.
    cells[k]->adjustSize();
  }
  for (int k = 1; k <= kByteBoardBytes; ++k) {
    cells[kByteBoardBytes + k]->setText(
        QStringLiteral("%1").arg(bytes[k], 2, 16, QChar('0')).toUpper());
    cells[kByteBoardBytes + k]->adjustSize();
  }
}

}  // namespace ravolin::viewers
