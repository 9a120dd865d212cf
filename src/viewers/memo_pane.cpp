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
  UpdateReadOnly();
  QObject::connect(c_.DBMemo1, &QPlainTextEdit::textChanged, c_.DBMemo1,
                   [this] { OnTextEdited(); });
}

void MemoPane::ApplyVisibility() {
  const bool show = hasMemoFile_() && c_.cbVMemo->isChecked();
  // Showing the pane again puts the splitter back between the grid and the
  // pane; in Qt the splitter handle is laid out with the pane.
  c_.PanMemo->setVisible(show);
  if (c_.spl) c_.spl->setVisible(show);
}

void MemoPane::cbVMemoClick() {
  if (!source_.active()) return;
  ApplyVisibility();
}

void MemoPane::cbMEMOChange() {
  dataField_ = c_.cbMEMO->currentIndex() >= 0 ? c_.cbMEMO->currentText() : QString();
  ui::RunGuarded(window_, prompts_, [&] { RecordChanged(); });
}

void MemoPane::RecordChanged() {
  loading_ = true;
  editable_ = false;
  struct Done {
    MemoPane* p;
    ~Done() {
      p->loading_ = false;
      p->UpdateReadOnly();
    }
  } done{this};
  c_.DBMemo1->clear();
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
  c_.DBMemo1->setPlainText(DecodeMemoText(bytes, source_.codePage()));
  // Only text memos without zero bytes survive a trip through the text box;
  // a blob or a cut memo stays read-only so typing cannot corrupt it.
  editable_ = !cut && UpperType(source_, dataField_) == "M";
}

void MemoPane::SetEditMode(bool on) {
  editMode_ = on;
  UpdateReadOnly();
}

void MemoPane::UpdateReadOnly() { c_.DBMemo1->setReadOnly(!(editMode_ && editable_)); }

void MemoPane::OnTextEdited() {
  if (loading_ || !editMode_ || !editable_ || dataField_.isEmpty()) return;
  if (source_.recordNumber() != shownRecno_) {
    // The text was typed over another record's memo: storing it would put
    // that memo into the current record. Show the current record instead.
    ui::RunGuarded(window_, prompts_, [&] { RecordChanged(); });
    prompts_.tell(window_, QStringLiteral("메모 창이 다른 레코드의 메모를 보이고 있었습니다.\n"
                                          "입력한 내용은 저장하지 않았습니다."));
    return;
  }
  ui::RunGuarded(window_, prompts_, [&] {
    source_.storeFieldBytes(dataField_.toStdString(),
                            EncodeMemoText(c_.DBMemo1->toPlainText(), source_.codePage()));
  });
}

void MemoPane::DBGridEh1CellClick(const QString& fieldName) {
  const std::string type = UpperType(source_, fieldName);
  if (type != "M" && type != "B") return;
  const int memoEntry = FindEntry(c_.cbMEMO, fieldName);
  if (memoEntry >= 0) {
    const QSignalBlocker block(c_.cbMEMO);
    c_.cbMEMO->setCurrentIndex(memoEntry);
    cbMEMOChange();
  }
  const int picEntry = FindEntry(c_.cbPic, fieldName);
  if (picEntry >= 0) {
    const QSignalBlocker block(c_.cbPic);
    c_.cbPic->setCurrentIndex(picEntry);
    picture_.cbPicChange();
  }
}

void MemoPane::DBGridEh1DblClick(const QString& fieldName) {
  if (!source_.active()) return;
  const std::string type = UpperType(source_, fieldName);
  if (type == "M") {
    QString text;
    if (!ui::RunGuarded(window_, prompts_, [&] {
          text = MemoExcerptText(source_.fieldBytes(fieldName.toStdString()), source_.codePage());
        }))
      return;
    TForm2 excerpt(window_);
    excerpt.Memo1->setPlainText(text);
    showModal(excerpt);
  } else if (type == "B" && source_.isBlobField(fieldName.toStdString())) {
    // (In Visual FoxPro tables "B" is a double stored in the record, not a blob.)
    std::string buffer;
    if (!ui::RunGuarded(window_, prompts_, [&] {
          buffer = ByteBoardBuffer(source_.fieldBytes(fieldName.toStdString()));
        }))
      return;
    TfmASC board(source_.codePage(), window_);
    for (size_t i = 0; i < buffer.size(); ++i)
      board.Bytes[i + 1] = static_cast<uint8_t>(buffer[i]);
    board.ShowBytes();
    showModal(board);
  }
}

void MemoPane::BeforeOpen() {
  c_.PanMemo->setVisible(false);
  if (c_.spl) c_.spl->setVisible(false);
  dataField_.clear();
  RecordChanged();
}

void MemoPane::AfterOpen() {
  if (hasMemoFile_() && c_.cbVMemo->isChecked()) {
    if (c_.cbMEMO->count() > 0) {
      const QSignalBlocker block(c_.cbMEMO);
      c_.cbMEMO->setCurrentIndex(0);
    }
    cbMEMOChange();
    ApplyVisibility();
  }
}

}  // namespace ravolin::viewers
