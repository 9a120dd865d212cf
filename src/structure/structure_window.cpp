/*
 * Implements the structure dialog: a plain-text editor with one line per field, plus buttons that
 * fill it from an open or borrowed table or from a text file, save it, create a new table from it,
 * or alter the target table in place. Text moves between the editor and the structure routines as
 * CR LF bytes in codePage_, which listStructure and borrowStructure reset from the table they
 * read. targetTable_ records the table last listed or borrowed, and restructureTable acts on it.
 * Each button handler wraps its body in RunGuarded, so an exception becomes a message and the
 * editor keeps its text.
 */
#include "structure/structure_window.h"

#include "engine/base/progress.h"
#include "engine/rewrite/table_alter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

#include "ui/guard.h"
#include "ui/prompts.h"
#include "common/codepage.h"
#include "ui/text_codec.h"
#include "structure/structure_text.h"
#include "structure/table_from_text.h"
#include "ui/engine_path.h"

namespace {

using ravolin::ui::RunGuarded;
namespace st = ravolin::structure;

// Initial size in pixels only; the layout lets the text box take whatever size the user resizes
// the window to.
constexpr int kWidth = 467;
constexpr int kHeight = 652;
const QColor kBackground(239, 239, 239);  // 15724527
// The largest text file "TXT불러오기" takes: a structure text is a few
// kilobytes, and a file far beyond that is not one.
constexpr qint64 kMemoCapacity = 64 * 1024 * 1024;

// Builds a monospace font at a pixel size. The listed families are tried in order, so the field
// columns still line up when the first family is missing, and the style hint steers Qt toward a
// fixed-width fallback when none of them is installed.
QFont GulimChe(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
                    QStringLiteral("NanumGothicCoding"), QStringLiteral("NanumGothic")});
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixels);
  return font;
}

// Encode and Decode must be given the same codePage_, or a round trip of the text through the
// editor changes its bytes.
QString Decode(const std::string& bytes, int codePage) { return ravolin::ui::DecodeText(bytes, codePage); }

std::string Encode(const QString& text, int codePage) { return ravolin::ui::EncodeText(text, codePage); }

// File names go to the engine and to std::filesystem in the local 8-bit form.
std::string LocalPath(const QString& path) { return ravolin::ui::EnginePath(path); }

// A file named `name` in `dir`, compared without regard to ASCII case when
// no exact match exists (tables copied from elsewhere often carry X.SMT).
bool HasFileNamed(const QString& dir, const QString& name) {
  // The exact name is tried first. The directory listing, hidden files included, is read only when
  // that lookup misses.
  if (QFileInfo::exists(QDir(dir).filePath(name))) return true;
  const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  for (const QString& entry : entries)
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

// toNativeSeparators gives the path in the form the user's platform shows, with backslashes on
// Windows.
QString TableCreatedNotice(const QString& path) {
  return QStringLiteral("DBF 파일을 만들었습니다.\r") + QDir::toNativeSeparators(path);
}

StructureWindow::StructureWindow(QWidget* owner, ravolin::ui::Prompts& prompts,
                                 QStringList tagNames, Announce announce)
    : QDialog(owner),
      prompts_(prompts),
      tagNames_(std::move(tagNames)),
      announce_(std::move(announce)) {
  setObjectName(QStringLiteral("structureWindow"));
  setWindowTitle(QStringLiteral("DBF 구조"));
  resize(kWidth, kHeight);
  setFont(GulimChe(12));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  // Without auto-fill, the palette's Window colour would not be painted behind the dialog's
  // children.
  setAutoFillBackground(true);

  // autoDefault is off, so no button becomes the dialog's default and gets pressed by Enter. Every
  // button has the same minimum size, so the two rows align.
  auto makeButton = [this](const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setMinimumSize(96, 25);
    return button;
  };
  borrowButton = makeButton("borrowButton", QStringLiteral("DBF구조빌리기"));
  loadTextButton = makeButton("loadTextButton", QStringLiteral("TXT불러오기"));
  saveTextButton = makeButton("saveTextButton", QStringLiteral("TXT저장"));
  createButton = makeButton("createButton", QStringLiteral("DBF 생성"));
  restructureButton = makeButton("restructureButton", QStringLiteral("구조변경"));
  restructureButton->setToolTip(
      QStringLiteral("이 구조를 목록의 테이블에 적용합니다 (레코드는 새 필드로 옮겨집니다)"));
  closeButton = makeButton("closeButton", QStringLiteral("닫기"));

  // Shows 0 until listStructure, borrowStructure or loadText sets the count through setFieldCount.
  fieldCountLabel = new QLabel(QStringLiteral("0"), this);
  fieldCountLabel->setObjectName(QStringLiteral("fieldCountLabel"));

  textBox = new QPlainTextEdit(this);
  textBox->setObjectName(QStringLiteral("textBox"));
  textBox->setFont(GulimChe(13));
  // No wrapping keeps one field per visible line, so a long line scrolls sideways instead of
  // looking like two fields.
  textBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  textBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Two rows of buttons, the count just above the text; the text takes every
  // pixel the window grows by (anchored to all four sides).
  auto* top = new QHBoxLayout;
  top->addWidget(borrowButton);
  top->addWidget(loadTextButton);
  top->addWidget(saveTextButton);
  top->addStretch(1);
  auto* second = new QHBoxLayout;
  second->addWidget(createButton);
  second->addWidget(restructureButton);
  second->addStretch(1);
  second->addWidget(closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addLayout(top);
  layout->addLayout(second);
  layout->addWidget(fieldCountLabel);
  layout->addWidget(textBox, 1);

  // The handlers are public member functions connected by pointer, so they can also be called
  // directly without a click.
  connect(closeButton, &QPushButton::clicked, this, &StructureWindow::closeWindow);
  connect(createButton, &QPushButton::clicked, this, &StructureWindow::createTable);
  connect(borrowButton, &QPushButton::clicked, this, &StructureWindow::borrowStructure);
  connect(saveTextButton, &QPushButton::clicked, this, &StructureWindow::saveText);
  connect(loadTextButton, &QPushButton::clicked, this, &StructureWindow::loadText);
  connect(restructureButton, &QPushButton::clicked, this, &StructureWindow::restructureTable);
}

StructureWindow::~StructureWindow() = default;

// Centres the window on its screen on the first show only. placed_ stops a later show, after a
// hide, from undoing a move the user made.
void StructureWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // screen() can be null before the window is attached to a screen, hence the primary-screen
  // fallback. With no screen at all, the window stays where Qt put it.
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

// QPlainTextEdit holds line breaks as \n. They become CR LF before encoding, so
// "A,C,10,0\nB,N,5,2" is handed on as "A,C,10,0\r\nB,N,5,2" in the bytes of codePage_.
std::string StructureWindow::textBytes() const {
  QString text = textBox->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return Encode(text, codePage_);
}

// The reverse of textBytes: it decodes with the current codePage_, then folds CR LF to \n for the
// editor, so textBytes gives the same CR LF text back.
void StructureWindow::setTextBytes(const std::string& crlfText) {
  QString text = Decode(crlfText, codePage_);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  textBox->setPlainText(text);
}

// The count follows a fixed caption, so three fields show as 필드갯수:3.
void StructureWindow::setFieldCount(int count) {
  fieldCountLabel->setText(QStringLiteral("필드갯수:") + QString::number(count));
}

// Returns true without asking when nothing exists at path. Otherwise the user's answer decides,
// and a no makes the caller stop without writing.
bool StructureWindow::confirmReplace(const QString& path) {
  if (!QFileInfo::exists(path)) return true;
  return prompts_.askYesNo(
      this, QFileInfo(path).fileName() + QStringLiteral("이(가) 이미 있습니다.\n바꾸시겠습니까?"));
}

void StructureWindow::listStructure(const xbase::Table& table) {
  // codePage_ is set first because the tag names below and setTextBytes both convert with it. This
  // puts the tags in the same code page as the listing.
  codePage_ = table.codePage();
  std::vector<std::string> tags;
  tags.reserve(size_t(tagNames_.size()));
  for (const QString& tag : tagNames_) tags.push_back(Encode(tag, codePage_));
  const std::vector<st::ListedField> fields = st::FieldsOf(table);
  setTextBytes(st::ListOpenTable(fields, tags, codePage_));
  setFieldCount(int(fields.size()));
  // The table's path comes as engine bytes and is turned into a QString with QFile::decodeName.
  // restructureTable uses it later.
  targetTable_ = QFile::decodeName(QByteArray::fromStdString(table.path()));
}

void StructureWindow::closeWindow() { close(); }

void StructureWindow::borrowStructure() {
  RunGuarded(this, prompts_, [this] {
    const QString chosen = prompts_.chooseOpenFile(this, QString(), QStringLiteral("DBF (*.dbf)"),
                                                   QStringLiteral("dbf"));
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    const QString dir = info.absolutePath();
    const QString fileName = info.fileName();
    // The stem is the name before the last dot: ORDERS.DBF gives ORDERS, A.B.DBF gives A.B, and a
    // name with no dot is kept whole.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);

    // borrowedTable is a member reused across borrows, so whatever it still has open is closed
    // before its settings change.
    borrowedTable.close();
    // An .smt memo beside the table makes it an NSX table; anything else is
    // opened FoxPro-style, whether an .fpt exists or not.
    borrowedTable.tableType = HasFileNamed(dir, base + QStringLiteral(".smt"))
                                  ? xbase::TableType::SXNSX
                                  : xbase::TableType::SXFOX;
    borrowedTable.databaseName = LocalPath(QDir::toNativeSeparators(dir));
    borrowedTable.tableName = LocalPath(fileName);
    // Any failure to open is reported as one plain message, and the text in the editor stays as it
    // was.
    try {
      borrowedTable.open();
    } catch (...) {
      prompts_.tell(this, QStringLiteral("파일을 열지 못하겠습니다."));
      return;
    }
    // Closes the borrowed table when the lambda leaves, also when FieldsOf or setTextBytes throws,
    // so no file stays open between borrows.
    struct Closer {
      xbase::Table& table;
      ~Closer() { table.close(); }
    } closer{borrowedTable};
    const std::vector<st::ListedField> fields = st::FieldsOf(borrowedTable);
    const int codePage = borrowedTable.codePage();
    // The borrowed table's code page becomes the window's. Later saves, table creation and
    // restructuring then read the text in that page.
    codePage_ = codePage;
    setTextBytes(st::ListBorrowed(fields));
    setFieldCount(int(fields.size()));
    // From here on 구조변경 applies to the borrowed file, not to the table the window was first listed
    // from.
    targetTable_ = info.absoluteFilePath();
  });
}

void StructureWindow::saveText() {
  RunGuarded(this, prompts_, [this] {
    const QString path = prompts_.chooseSaveFile(this, QString(), QStringLiteral("TEXT (*.txt)"),
                                                 QStringLiteral("txt"), QString());
    // A cancelled dialog or a no to replacing ends the handler here, before anything is written.
    if (path.isEmpty() || !confirmReplace(path)) return;
    const std::string bytes = textBytes();
    // QSaveFile writes to a temporary file, and commit replaces path only when every byte was
    // written. A failed save therefore leaves an existing file intact and throws, with the path
    // and Qt's reason, for RunGuarded to show.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
      throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
  });
}

void StructureWindow::loadText() {
  RunGuarded(this, prompts_, [this] {
    const QString path = prompts_.chooseOpenFile(this, QString(), QStringLiteral("TEXT (*.txt)"),
                                                 QStringLiteral("txt"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    // The size is checked before reading and again on the read itself. The read asks for one byte
    // more than the limit, so a file that grew after the first check is refused instead of being
    // cut short.
    if (file.size() > kMemoCapacity) throw std::runtime_error("Text exceeds memo capacity");
    const QByteArray raw = file.read(kMemoCapacity + 1);
    if (raw.size() > kMemoCapacity) throw std::runtime_error("Text exceeds memo capacity");
    if (file.error() != QFileDevice::NoError)
      throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    // The text is normalised before it is shown and counted. The count is CountLines of that text,
    // which can differ from the number of valid field lines.
    const std::string text = st::NormaliseLineBreaks(std::string_view(raw.data(), size_t(raw.size())));
    setTextBytes(text);
    setFieldCount(st::CountLines(text));
  });
}

void StructureWindow::createTable() {
  RunGuarded(this, prompts_, [this] {
    // A text that describes no field cannot make a table: say so before a
    // file name is asked for, rather than stop as if all had gone well.
    const st::CreationPlan plan = st::PlanFromText(textBytes(), codePage_);
    if (plan.fields.empty()) {
      prompts_.showError(this, QString::fromUtf8(kNoFieldLineMessage));
      return;
    }
    const QString path = prompts_.chooseSaveFile(this, QString(), QStringLiteral("DBF (*.dbf)"),
                                                 QStringLiteral("dbf"), QString());
    if (path.isEmpty()) return;
    // The engine takes the path in its byte form. When PathNamesTable rejects it, the handler ends
    // without a message of its own.
    const std::string local = LocalPath(path);
    if (!st::PathNamesTable(local)) return;
    // Replacing a table destroys its records: ask first, like any save.
    if (!confirmReplace(path)) return;
    // CreateTable writes through the window's own tableCreator, and engine errors propagate to
    // RunGuarded. Only the Created outcome is announced, and only when an announce callback was
    // given.
    if (st::CreateTable(tableCreator, local, plan) == st::CreateOutcome::Created && announce_)
      announce_(TableCreatedNotice(path));
  });
}

void StructureWindow::restructureTable() {
  RunGuarded(this, prompts_, [this] {
    // targetTable_ stays empty until a table has been listed or borrowed.
    if (targetTable_.isEmpty()) {
      prompts_.tell(this, QStringLiteral("구조를 바꿀 테이블이 없습니다.\n"
                                         "DBF구조빌리기로 테이블을 고르십시오."));
      return;
    }
    const st::CreationPlan plan = st::PlanFromText(textBytes(), codePage_);
    if (plan.fields.empty()) {
      prompts_.showError(this, QString::fromUtf8(kNoFieldLineMessage));
      return;
    }
    std::vector<xbase::NewField> fields;
    // Each planned field is copied into the engine's NewField in plan order: name, type, width,
    // decimals.
    for (const auto& f : plan.fields) fields.push_back({f.name, f.type, f.width, f.decimals});
    const std::string path = LocalPath(targetTable_);
    // Copied once for decoding every change, loss and note line below.
    const int codePage = codePage_;
    // Uses the host's runLong when one is set and passes on its false for a cancel. Without a
    // host, the work runs here with a local progress object and always reports true.
    auto run = [this](const QString& what, const std::function<void(xbase::TaskProgress&)>& work) {
      if (restructureHost_.runLong) return restructureHost_.runLong(what, work);
      xbase::TaskProgress progress;
      work(progress);
      return true;
    };
    // A dry run first: what changes and what would be lost, for the
    // question. It only reads, beside the main window's handle of the table.
    xbase::AlterResult findings;
    if (!run(QStringLiteral("구조를 검사하는 중입니다..."), [&](xbase::TaskProgress& p) {
          xbase::AlterOptions options;
          options.dryRun = true;
          options.progress = &p;
          findings = xbase::AlterTable(path, fields, options);
        }))
      return;
    // With no change and no loss, the text already matches the table, so nothing is written and no
    // question is asked.
    if (findings.changes.empty() && !findings.lossy()) {
      prompts_.tell(this, QStringLiteral("바뀌는 것이 없습니다."));
      return;
    }
    // The question names the file, then lists one change line per entry of findings.changes, e.g.
    // "ORDERS.DBF의 구조를 다음과 같이 바꿉니다." followed by those lines.
    QString question =
        QStringLiteral("%1의 구조를 다음과 같이 바꿉니다.\n").arg(QFileInfo(targetTable_).fileName());
    for (const std::string& line : findings.changes) question += Decode(line, codePage) + '\n';
    // Loss lines are added only when the dry run found values that would not fit the new fields.
    if (findings.lossy()) {
      question += QStringLiteral("\n새 필드에 다 담기지 않는 값이 있습니다:\n");
      for (const xbase::FieldLoss& loss : findings.losses)
        for (const std::string& line : xbase::DescribeLoss(loss)) question += Decode(line, codePage) + '\n';
    }
    question += QStringLiteral("\n원래 파일은 백업으로 남깁니다. 계속하시겠습니까?");
    if (!prompts_.askYesNo(this, question)) return;
    QString told;  // what the user hears once the change is done
    // The real change runs inside aroundTable when the host provides it, so the main window's
    // handle is closed meanwhile. A cancelled run returns early and leaves told empty, so nothing
    // is said afterwards.
    auto change = [&] {
      xbase::AlterResult result;
      if (!run(QStringLiteral("구조를 바꾸는 중입니다..."), [&](xbase::TaskProgress& p) {
            xbase::AlterOptions options;
            options.force = findings.lossy();  // the user has seen the losses and agreed
            options.progress = &p;
            result = xbase::AlterTable(path, fields, options);
          }))
        return;
      // A run that finished without applying is turned into an error for RunGuarded, rather than
      // reported as a success.
      if (!result.applied) throw std::runtime_error("the structure was not changed");
      told = QStringLiteral("구조를 바꿨습니다.");
      // Engine notes are decoded with the table's code page, and backup paths with
      // QFile::decodeName.
      for (const std::string& note : result.notes) told += '\n' + Decode(note, codePage);
      for (const std::string& backup : result.backups)
        told += QStringLiteral("\n백업: ") + QFile::decodeName(QByteArray::fromStdString(backup));
    };
    if (restructureHost_.aroundTable)
      restructureHost_.aroundTable(targetTable_, change);
    else
      change();
    // Said once the main window shows the changed table again.
    if (!told.isEmpty()) prompts_.tell(this, told);
  });
}

// The window lives only for this call: exec blocks until it closes, then the unique_ptr deletes
// it, which also detaches it from owner's children.
void ShowStructureWindow(QWidget* owner, xbase::Table* openTable, const QStringList& tagNames,
                         ravolin::ui::Prompts& prompts, StructureWindow::Announce announce,
                         StructureWindow::RestructureHost restructure) {
  auto form = std::make_unique<StructureWindow>(owner, prompts, tagNames, std::move(announce));
  form->setRestructureHost(std::move(restructure));
  // A null or inactive table leaves the text empty, the field count at 0, and no target for 구조변경.
  if (openTable && openTable->active()) form->listStructure(*openTable);
  form->exec();
}
