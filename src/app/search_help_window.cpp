/*
 * Holds the search help text and builds the window that shows it. The constructor does all the
 * work: a fixed-size, non-modal, stay-on-top dialog with a close button and a non-wrapping text
 * box filled from kSearchHelpText, centred on its owner when one is given. Because the window
 * deletes itself when closed, any number can be opened without the caller keeping pointers.
 */
#include "app/search_help_window.h"

#include <QPlainTextEdit>
#include <QToolButton>

#include "app/widgets.h"

namespace ravolin::app {

// 40 lines, the last one empty; some lines keep a trailing blank.
const char* const kSearchHelpText =
    "Ravolin 에서 사용할 수 있는 검색식\n"
    "\n"
    "1. 앞부분 검색 : 필드이름 = \"찾을문자\" \n"
    "예를 들어, addr 필드에 서울... 로 시작하는 내용이 있는 데이타 검색한다면 \n"
    "addr = \"서울\" \n"
    "\n"
    "2. 포함된 문자 검색 : 필드이름 like \"%찾을문자%\"\n"
    "예를 들어, addr 필드에 서울 이라는 단어가 포함된 데이타 검색한다면 \n"
    "addr like \"%서울%\" \n"
    "\n"
    "3. 검색식 두개 이상을 조합할 때 : .and. .or. .not.\n"
    "두가지 조건에 동시에 맞는 데이타를 검색할 때에는 .and. 를 중간에 삽입합니다.\n"
    "\n"
    "예를들어 addr 필드에 서울 도 있고, 중앙 도 있는 데이타를 검색한다면 \n"
    "(addr like \"%서울%\") .and. (addr like \"%중앙%\")\n"
    "\n"
    "예를들어 addr 필드에 서울 이 있거나, 중앙 이 있거나 둘중 하나라도 맞는 데이타를 검색한다면 \n"
    "(addr like \"%서울%\") .or. (addr like \"%중앙%\")\n"
    "\n"
    "예를들어 addr 필드에 서울 이라는 단어가 포함되지 않은 데이타를 검색한다면 \n"
    ".not. (addr like \"%서울%\")\n"
    "\n"
    "예를들어 addr 필드에서 서울이 아닌 상도동을 검색한다면 \n"
    "(addr like \"%상도동%\") .and. .not. (addr like \"%서울%\")\n"
    "\n"
    "검색 조건이 여럿이면 하나하나를 괄호로 묶어주는 것이 오류를 피하는 지름길입니다.\n"
    "\n"
    "4. 빈칸 검색 : 필드이름 = \" \" \n"
    "예를들어 tel 필드가 빈칸인 데이타를 검색한다면 tel = \" \" 을 사용합니다. \n"
    "겹따옴표 중간에 공란 하나를 반드시 입력해야함.\n"
    "\n"
    "5. 완전일치 검색 : trim(필드이름) == \"찾을문자\" \n"
    "완전일치하는 데이타를 검색하기는 오히려 조금 복잡합니다.\n"
    "\n"
    "예를들어 dong 필드의 내용이 정확히 중앙동 인 데이타를 검색한다면\n"
    " trim(dong) == \"중앙동\"\n"
    "\n"
    "이렇게 검색하면 중앙1동, 중앙동상가, 중앙동 빌딩, 중앙동 1가 등은 \n"
    "검색에서 제외되고 오직 중앙동만 검색합니다.\n"
;

SearchHelpWindow::SearchHelpWindow(QWidget* owner) : QDialog(owner) {
  setAttribute(Qt::WA_DeleteOnClose);  // a closed window frees itself
  // Setting the flags explicitly replaces Qt's defaults, so the title bar gets only a title and a
  // close button.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QStringLiteral("검색 도움말"));
  setFont(WindowFont());
  setFixedSize(646, 571);
  // Non-modal: the owner window stays usable while the help is open.
  setModal(false);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(239, 239, 239));
  setPalette(pal);

  closeButton = new QToolButton(this);
  closeButton->setText(QStringLiteral("닫기"));
  closeButton->setGeometry(8, 8, 73, 25);
  // The button never takes focus, so keyboard focus stays with the text box.
  closeButton->setFocusPolicy(Qt::NoFocus);
  connect(closeButton, &QToolButton::clicked, this, &SearchHelpWindow::closeWindow);

  textBox = new QPlainTextEdit(this);
  textBox->setGeometry(8, 40, 633, 525);
  // No wrapping, with both scroll bars always on: long example lines scroll sideways instead of
  // breaking across lines.
  textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textBox->setPlainText(QString::fromUtf8(kSearchHelpText));

  // Centred on the owner window.
  if (owner) {
    const QRect o = owner->frameGeometry();
    // Example: an owner frame at (0, 0) sized 1000 by 800 has centre (499, 399); minus half of 646
    // by 571, that is (323, 285), the window's top-left goes to (176, 114).
    move(o.center() - QPoint(width() / 2, height() / 2));
  }
}

// Closing also deletes the window, through the WA_DeleteOnClose attribute set in the constructor.
void SearchHelpWindow::closeWindow() { close(); }

}  // namespace ravolin::app
