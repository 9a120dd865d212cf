/*
 * Builds the memo excerpt dialog and the text it shows. MemoExcerptText cuts the memo's bytes at
 * the excerpt limit and then decodes them with their line breaks normalised. The dialog stacks a
 * fixed-height grey toolbar, holding the close button and the notice, above a plain text box. The
 * caller fills textBox after construction and then shows the dialog.
 */
#include "viewers/excerpt_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/char_boundary.h"
#include "ui/screen_font.h"
#include "viewers/memo_text.h"

namespace ravolin::viewers {

QString MemoExcerptText(const std::string& memoBytes, int codePage) {
  // The cut works on the raw bytes before decoding, so the limit counts stored bytes; a
  // double-byte character at the limit is dropped whole.
  return DecodeMemoText(CutAtCharBoundary(memoBytes, kMemoExcerptBytes, codePage), codePage);
}

ExcerptWindow::ExcerptWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("excerptWindow"));
  setWindowTitle(QStringLiteral("Form2"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(618, 491);
  const QFont formFont = ui::GulimCheFont(12);

  toolbar = new QWidget(this);
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setFixedHeight(45);
  toolbar->setFont(formFont);
  QPalette pal = toolbar->palette();
  pal.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // 15724527
  toolbar->setPalette(pal);
  // Without auto-fill the toolbar would not paint its palette's Window colour, and the grey would
  // not show.
  toolbar->setAutoFillBackground(true);
  closeButton = new QPushButton(QStringLiteral("닫기"), toolbar);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  closeButton->setGeometry(12, 8, 77, 29);
  connect(closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
  noticeLabel = new QLabel(QStringLiteral("아래의 데이타는 메모자료의 일부입니다."), toolbar);
  noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
  noticeLabel->move(116, 24);
  noticeLabel->adjustSize();

  textBox = new QPlainTextEdit(this);
  textBox->setObjectName(QStringLiteral("textBox"));
  textBox->setFont(formFont);
  textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // With zero margins and spacing, the fixed-height toolbar sits flush on top and the text box
  // takes all the remaining height.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(textBox);
}

}  // namespace ravolin::viewers
