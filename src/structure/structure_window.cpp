#include "structure/structure_window.h"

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

namespace {

using ravolin::ui::RunGuarded;
namespace st = ravolin::structure;

constexpr int kWidth = 467;
constexpr int kHeight = 652;
const QColor kBackground(239, 239, 239);  // 15724527
// The largest text file "TXT불러오기" takes: a structure text is a few
// kilobytes, and a file far beyond that is not one.
constexpr qint64 kMemoCapacity = 64 * 1024 * 1024;

QFont GulimChe(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
                    QStringLiteral("NanumGothicCoding"), QStringLiteral("NanumGothic")});
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixels);
  return font;
}

QString Decode(const std::string& bytes, int codePage) { return ravolin::ui::DecodeText(bytes, codePage); }

std::string Encode(const QString& text, int codePage) { return ravolin::ui::EncodeText(text, codePage); }

// File names go to the engine and to std::filesystem in the local 8-bit form.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A file named `name` in `dir`, compared without regard to ASCII case when
// no exact match exists (tables copied from elsewhere often carry X.SMT).
bool HasFileNamed(const QString& dir, const QString& name) {
  if (QFileInfo::exists(QDir(dir).filePath(name))) return true;
  const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  for (const QString& entry : entries)
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

QString TableCreatedNotice(const QString& path) {
  return QStringLiteral("DBF 파일을 만들었습니다.\r") + QDir::toNativeSeparators(path);
}

TForm1::TForm1(QWidget* owner, ravolin::ui::Prompts& prompts, QStringList tagNames,
               Announce announce)
    : QDialog(owner),
      prompts_(prompts),
      tagNames_(std::move(tagNames)),
      announce_(std::move(announce)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("DBF 구조"));
  resize(kWidth, kHeight);
  setFont(GulimChe(12));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  setAutoFillBackground(true);

  auto makeButton = [this](const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setMinimumSize(96, 25);
    return button;
  };
  Button2 = makeButton("Button2", QStringLiteral("DBF구조빌리기"));
  Button4 = makeButton("Button4", QStringLiteral("TXT불러오기"));
  Button3 = makeButton("Button3", QStringLiteral("TXT저장"));
  Button1 = makeButton("Button1", QStringLiteral("DBF 생성"));
  SpeedButton1 = makeButton("SpeedButton1", QStringLiteral("닫기"));

  LaEA = new QLabel(QStringLiteral("0"), this);
  LaEA->setObjectName(QStringLiteral("LaEA"));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFont(GulimChe(13));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Two rows of buttons, the count just above the text; the text takes every
  // pixel the window grows by (anchored to all four sides).
  auto* top = new QHBoxLayout;
  top->addWidget(Button2);
  top->addWidget(Button4);
  top->addWidget(Button3);
  top->addStretch(1);
  auto* second = new QHBoxLayout;
  second->addWidget(Button1);
  second->addStretch(1);
  second->addWidget(SpeedButton1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  layout->addLayout(top);
  layout->addLayout(second);
  layout->addWidget(LaEA);
  layout->addWidget(Memo1, 1);

  connect(SpeedButton1, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (placed_) return;
  placed_ = true;
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

std::string TForm1::textBytes() const {
  QString text = Memo1->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return Encode(text, codePage_);
}

void TForm1::setTextBytes(const std::string& crlfText) {
  QString text = Decode(crlfText, codePage_);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Memo1->setPlainText(text);
}

void TForm1::setFieldCount(int count) {
  LaEA->setText(QStringLiteral("필드갯수:") + QString::number(count));
}

bool TForm1::confirmReplace(const QString& path) {
  if (!QFileInfo::exists(path)) return true;
  return prompts_.askYesNo(
      this, QFileInfo(path).fileName() + QStringLiteral("이(가) 이미 있습니다.\n바꾸시겠습니까?"));
}

void TForm1::ListStructure(const xbase::Table& table) {
  codePage_ = table.codePage();
  std::vector<std::string> tags;
  tags.reserve(size_t(tagNames_.size()));
  for (const QString& tag : tagNames_) tags.push_back(Encode(tag, codePage_));
  const std::vector<st::ListedField> fields = st::FieldsOf(table);
  setTextBytes(st::ListOpenTable(fields, tags, codePage_));
  setFieldCount(int(fields.size()));
}

void TForm1::SpeedButton1Click() { close(); }

void TForm1::Button2Click() {
  RunGuarded(this, prompts_, [this] {
    const QString chosen = prompts_.chooseOpenFile(this, QString(), QStringLiteral("DBF (*.dbf)"),
                                                   QStringLiteral("dbf"));
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    const QString dir = info.absolutePath();
    const QString fileName = info.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);

    Apollo1.close();
    // An .smt memo beside the table makes it an NSX table; anything else is
    // opened FoxPro-style, whether an .fpt exists or not.
    Apollo1.tableType = HasFileNamed(dir, base + QStringLiteral(".smt"))
                            ? xbase::TableType::SXNSX
                            : xbase::TableType::SXFOX;
    Apollo1.databaseName = LocalPath(QDir::toNativeSeparators(dir));
    Apollo1.tableName = LocalPath(fileName);
    try {
      Apollo1.open();
    } catch (...) {
      prompts_.tell(this, QStringLiteral("파일을 열지 못하겠습니다."));
      return;
    }
    struct Closer {
      xbase::Table& table;
      ~Closer() { table.close(); }
    } closer{Apollo1};
    const std::vector<st::ListedField> fields = st::FieldsOf(Apollo1);
    const int codePage = Apollo1.codePage();
    codePage_ = codePage;
    setTextBytes(st::ListBorrowed(fields));
    setFieldCount(int(fields.size()));
  });
}

void TForm1::Button3Click() {
  RunGuarded(this, prompts_, [this] {
    const QString path = prompts_.chooseSaveFile(this, QString(), QStringLiteral("TEXT (*.txt)"),
                                                 QStringLiteral("txt"), QString());
    if (path.isEmpty() || !confirmReplace(path)) return;
    const std::string bytes = textBytes();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
      throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
  });
}

void TForm1::Button4Click() {
  RunGuarded(this, prompts_, [this] {
    const QString path = prompts_.chooseOpenFile(this, QString(), QStringLiteral("TEXT (*.txt)"),
                                                 QStringLiteral("txt"));
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    if (file.size() > kMemoCapacity) throw std::runtime_error("Text exceeds memo capacity");
    const QByteArray raw = file.read(kMemoCapacity + 1);
    if (raw.size() > kMemoCapacity) throw std::runtime_error("Text exceeds memo capacity");
    if (file.error() != QFileDevice::NoError)
      throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    const std::string text = st::NormaliseLineBreaks(std::string_view(raw.data(), size_t(raw.size())));
    setTextBytes(text);
    setFieldCount(st::CountLines(text));
  });
}

void TForm1::Button1Click() {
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
    const std::string local = LocalPath(path);
    if (!st::PathNamesTable(local)) return;
    // Replacing a table destroys its records: ask first, like any save.
    if (!confirmReplace(path)) return;
    if (st::CreateTable(Apollo99, local, plan) == st::CreateOutcome::Created && announce_)
      announce_(TableCreatedNotice(path));
  });
}

void ShowStructureWindow(QWidget* owner, xbase::Table* openTable, const QStringList& tagNames,
                         ravolin::ui::Prompts& prompts, TForm1::Announce announce) {
  auto form = std::make_unique<TForm1>(owner, prompts, tagNames, std::move(announce));
  if (openTable && openTable->active()) form->ListStructure(*openTable);
  form->exec();
}
