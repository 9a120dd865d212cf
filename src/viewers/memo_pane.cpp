#include "viewers/memo_pane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "common/strings.h"
#include "viewers/byte_board.h"
#include "viewers/excerpt_window.h"
#include "viewers/memo_source.h"
#include "viewers/memo_text.h"
#include "viewers/picture_pane.h"

namespace ravolin::viewers {
namespace {

int FindEntry(const QComboBox* box, const QString& name) {
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

std::string UpperType(const FieldSource& source, const QString& name) {
  return AsciiUpper(source.fieldType(name.toStdString()));
}

}  // namespace

std::string ByteBoardBuffer(const std::string& fieldBytes) {
  std::string buffer = fieldBytes;
  buffer.push_back('\0');
  if (buffer.size() > kByteBoardBytes) buffer.resize(kByteBoardBytes);
  return buffer;
}

MemoPane::MemoPane(QWidget* window, const Controls& controls, std::function<bool()> hasMemoFile,
                   PicturePane& picture, FieldSource& source, ui::Prompts& prompts)
    : window_(window),
      c_(controls),
      hasMemoFile_(std::move(hasMemoFile)),
      picture_(picture),
      source_(source),
      prompts_(prompts) {
  showModal = [](QDialog& dialog) { dialog.exec(); };
  updateReadOnly();
  QObject::connect(c_.memoBox, &QPlainTextEdit::textChanged, c_.memoBox,
                   [this] { onTextEdited(); });
}

void MemoPane::applyVisibility() {
  const bool show = hasMemoFile_() && c_.showMemoFieldsBox->isChecked();
  // Showing the pane again puts the splitter back between the grid and the
  // pane; in Qt the splitter handle is laid out with the pane.
  c_.lowerPane->setVisible(show);
  if (c_.lowerPaneSplitter) c_.lowerPaneSplitter->setVisible(show);
}

void MemoPane::showOrHideLowerPane() {
  if (!source_.active()) return;
  applyVisibility();
}

void MemoPane::memoFieldChosen() {
  dataField_ = c_.memoFieldBox->currentIndex() >= 0 ? c_.memoFieldBox->currentText() : QString();
  ui::RunGuarded(window_, prompts_, [&] { recordChanged(); });
}

void MemoPane::recordChanged() {
  loading_ = true;
  editable_ = false;
  struct Done {
    MemoPane* p;
    ~Done() {
      p->loading_ = false;
      p->updateReadOnly();
    }
  } done{this};
  c_.memoBox->clear();
  shownRecno_ = source_.active() ? source_.recordNumber() : 0;
  if (dataField_.isEmpty() || !source_.active()) return;
  const std::string name = dataField_.toStdString();
  if (!source_.isBlobField(name)) return;
  std::string bytes = source_.fieldBytes(name);
  // The box shows text up to the first zero byte, as an edit control does;
  // a blob such as a JPEG shows its first few bytes, not megabytes.
  const size_t zero = bytes.find('\0');
  const bool cut = zero != std::string::npos;
  if (cut) bytes.resize(zero);
  c_.memoBox->setPlainText(DecodeMemoText(bytes, source_.codePage()));
  // Only text memos without zero bytes survive a trip through the text box;
  // a blob or a cut memo stays read-only so typing cannot corrupt it.
  editable_ = !cut && UpperType(source_, dataField_) == "M";
}

void MemoPane::setEditMode(bool on) {
  editMode_ = on;
  updateReadOnly();
}

void MemoPane::updateReadOnly() { c_.memoBox->setReadOnly(!(editMode_ && editable_)); }

void MemoPane::onTextEdited() {
  if (loading_ || !editMode_ || !editable_ || dataField_.isEmpty()) return;
  if (source_.recordNumber() != shownRecno_) {
    // The text was typed over another record's memo: storing it would put
    // that memo into the current record. Show the current record instead.
    ui::RunGuarded(window_, prompts_, [&] { recordChanged(); });
    prompts_.tell(window_, QStringLiteral("메모 창이 다른 레코드의 메모를 보이고 있었습니다.\n"
                                          "입력한 내용은 저장하지 않았습니다."));
    return;
  }
  ui::RunGuarded(window_, prompts_, [&] {
    source_.storeFieldBytes(dataField_.toStdString(),
                            EncodeMemoText(c_.memoBox->toPlainText(), source_.codePage()));
  });
}

void MemoPane::gridCellClicked(const QString& fieldName) {
  const std::string type = UpperType(source_, fieldName);
  if (type != "M" && type != "B") return;
  const int memoEntry = FindEntry(c_.memoFieldBox, fieldName);
  if (memoEntry >= 0) {
    const QSignalBlocker block(c_.memoFieldBox);
    c_.memoFieldBox->setCurrentIndex(memoEntry);
    memoFieldChosen();
  }
  const int picEntry = FindEntry(c_.pictureFieldBox, fieldName);
  if (picEntry >= 0) {
    const QSignalBlocker block(c_.pictureFieldBox);
    c_.pictureFieldBox->setCurrentIndex(picEntry);
    picture_.pictureFieldChosen();
  }
}

void MemoPane::gridCellDoubleClicked(const QString& fieldName) {
  if (!source_.active()) return;
  const std::string type = UpperType(source_, fieldName);
  if (type == "M") {
    QString text;
    if (!ui::RunGuarded(window_, prompts_, [&] {
          text = MemoExcerptText(source_.fieldBytes(fieldName.toStdString()), source_.codePage());
        }))
      return;
    ExcerptWindow excerpt(window_);
    excerpt.textBox->setPlainText(text);
    showModal(excerpt);
  } else if (type == "B" && source_.isBlobField(fieldName.toStdString())) {
    // (In Visual FoxPro tables "B" is a double stored in the record, not a blob.)
    std::string buffer;
    if (!ui::RunGuarded(window_, prompts_, [&] {
          buffer = ByteBoardBuffer(source_.fieldBytes(fieldName.toStdString()));
        }))
      return;
    ByteBoard board(source_.codePage(), window_);
    for (size_t i = 0; i < buffer.size(); ++i) board.bytes[i + 1] = static_cast<uint8_t>(buffer[i]);
    board.showBytes();
    showModal(board);
  }
}

void MemoPane::beforeOpen() {
  c_.lowerPane->setVisible(false);
  if (c_.lowerPaneSplitter) c_.lowerPaneSplitter->setVisible(false);
  dataField_.clear();
  recordChanged();
}

void MemoPane::afterOpen() {
  if (hasMemoFile_() && c_.showMemoFieldsBox->isChecked()) {
    if (c_.memoFieldBox->count() > 0) {
      const QSignalBlocker block(c_.memoFieldBox);
      c_.memoFieldBox->setCurrentIndex(0);
    }
    memoFieldChosen();
    applyVisibility();
  }
}

}  // namespace ravolin::viewers
