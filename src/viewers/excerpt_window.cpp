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
  return DecodeMemoText(CutAtCharBoundary(memoBytes, kMemoExcerptBytes, codePage), codePage);
}

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Form2"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(618, 491);
  const QFont formFont = ui::GulimCheFont(12);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(45);
  Panel1->setFont(formFont);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));  // 15724527
  Panel1->setPalette(pal);
  Panel1->setAutoFillBackground(true);
  SpeedButton1 = new QPushButton(QStringLiteral("닫기"), Panel1);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setGeometry(12, 8, 77, 29);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  Label1 = new QLabel(QStringLiteral("아래의 데이타는 메모자료의 일부입니다."), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(116, 24);
  Label1->adjustSize();

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFont(formFont);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Memo1);
}

}  // namespace ravolin::viewers
