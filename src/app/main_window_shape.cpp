// Commands of the grid's context menu that change the open table's files:
// "가져오기…" appends the rows of a CSV, spreadsheet or JSON-lines file,
// "코드페이지 변환…" moves its text to another code page and "복구…" mends
// what the integrity check finds. Each runs a dry run first, shows what it
// found and asks; the change itself runs with the window's table closed
// (aroundTableChange) on a worker with the progress window, and the table
// comes back with the filter in force.
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "app/code_page_names.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/record_grid.h"
#include "app/table_reader.h"
#include "cli/import_rows.h"
#include "common/codepage.h"
#include "engine/table/code_page_choice.h"
#include "engine/rewrite/table_convert.h"
#include "engine/rewrite/table_repair.h"
#include "ui/engine_path.h"
#include "ui/prompts.h"

namespace ravolin::app {
namespace {

inline constexpr const char* kConvertCheckText = "변환할 내용을 검사하는 중입니다...";
inline constexpr const char* kConvertText = "코드페이지를 변환하는 중입니다...";
inline constexpr const char* kRepairCheckText = "테이블을 검사하는 중입니다...";
inline constexpr const char* kRepairText = "테이블을 복구하는 중입니다...";
inline constexpr const char* kImportCheckText = "가져올 파일을 검사하는 중입니다...";
inline constexpr const char* kImportText = "레코드를 추가하는 중입니다...";
constexpr size_t kShownLines = 12;  // lines of findings a question lists before "…"

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// Up to kShownLines of `lines`, each on its own line, indented; `total`
// counts the lines there are (more than `lines` holds when only the first
// ones were kept).
QString ListLines(const QStringList& lines, size_t total = 0) {
  QString text;
  const size_t shown = std::min<size_t>(size_t(lines.size()), kShownLines);
  for (size_t i = 0; i < shown; ++i) text += QStringLiteral("  ") + lines[qsizetype(i)] + '\n';
  total = std::max<size_t>(total, size_t(lines.size()));
  if (total > shown) text += QStringLiteral("  … 외 %1개\n").arg(total - shown);
  return text;
}

QStringList Local(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << Local(line);
  return list;
}

// The backups on one line: the message panel shows a few lines only.
QString BackupsText(const std::vector<std::string>& backups) {
  QStringList names;
  for (const std::string& backup : backups) names << QFile::decodeName(QByteArray::fromStdString(backup));
  return names.isEmpty() ? QString() : QStringLiteral("\r백업: ") + names.join(QStringLiteral(", "));
}

// The code page a text file to import is read in: UTF-8 (0) when it starts
// with a byte-order mark or its first megabyte reads as UTF-8 (plain ASCII
// included); otherwise the table's own, or 949 for a UTF-8 table, since a
// CSV saved by a Korean spreadsheet is in 949.
int TextFileCodePage(const QString& path, int tableCodePage) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = file.read(1 << 20);
  if (head.startsWith("\xEF\xBB\xBF")) return 0;
  bool ascii = true;
  for (char c : head) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || xbase::LooksLikeUtf8({std::string_view(head.constData(), size_t(head.size()))})) return 0;
  return tableCodePage == 65001 ? 949 : tableCodePage;
}

}  // namespace

// The rows are appended through a handle of the worker's own, opened as the
// window opens the table (code page, indexes named, stale indexes allowed).
void MainWindow::importFile() {
  if (!table_.active() || !allowStaleIndexes()) return;
  const QString chosen =
      prompts_.chooseOpenFile(this, QStringLiteral("가져올 파일"),
                              QStringLiteral("CSV, 엑셀, JSON lines (*.csv *.txt *.tsv *.xlsx *.xls *.jsonl *.json);;"
                                             "모든 파일 (*)"),
                              QStringLiteral("csv"));
  if (chosen.isEmpty()) return;
  grid_->commitEditor();
  postPendingEdit();
  const std::string source = chosen.toUtf8().toStdString();
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  const bool text = suffix != QLatin1String("xlsx") && suffix != QLatin1String("xls");
  const int fileCodePage = text ? TextFileCodePage(chosen, table_.codePage()) : 0;
  const TableReaderSettings settings = TableReaderSettings::Of(table_);
  const std::vector<std::string> indexFiles = table_.indexFiles;
  const bool staleIndexOk = table_.staleIndexOk;
  auto import = [settings, indexFiles, staleIndexOk, source, fileCodePage](const cli::ImportOptions& options) {
    xbase::Table t;
    settings.configure(t);
    t.indexFiles = indexFiles;
    t.staleIndexOk = staleIndexOk;
    t.open();
    const std::unique_ptr<cli::RowReader> rows = cli::OpenSource(source, fileCodePage, std::string());
    return cli::ImportRows(t, *rows, options);
  };
  const QString path = QFile::decodeName(QByteArray::fromStdString(table_.path()));
  const uint32_t before = table_.recordCount();
  QString told;
  bool cancelled = false;  // while appending: the records before the cancel stay
  aroundTableChange(path, [&] {
    auto findings = std::make_shared<cli::ImportResult>();
    if (longTasks_->run(QString::fromUtf8(kImportCheckText), [import, findings](xbase::TaskProgress& p) {
          cli::ImportOptions dry;
          dry.dryRun = true;
          dry.progress = &p;
          *findings = import(dry);
        }) != LongTaskRunner::Outcome::Done)
      return;
    const size_t good = findings->rows - findings->badRows;
    QString question = QStringLiteral("%1의 %2개 행을 %3에 추가합니다.\n")
                           .arg(QFileInfo(chosen).fileName())
                           .arg(findings->rows)
                           .arg(QFileInfo(path).fileName());
    if (text)
      question += QStringLiteral("파일의 글자: %1\n").arg(CodePageText(fileCodePage ? fileCodePage : 65001));
    if (!findings->leftOutColumns.empty()) {
      QStringList columns;
      for (const std::string& c : findings->leftOutColumns) columns << QString::fromUtf8(c);
      question += QStringLiteral("\n같은 이름의 필드가 없어 빠지는 열: %1\n").arg(columns.join(QStringLiteral(", ")));
    }
    if (findings->badRows) {
      question += QStringLiteral("\n필드에 맞지 않는 값이 있는 행 %1개는 빠집니다:\n").arg(findings->badRows);
      QStringList lines;
      for (const cli::BadValue& bad : findings->badValues)
        lines << QStringLiteral("line %1, column %2: %3")
                     .arg(bad.line)
                     .arg(QString::fromUtf8(bad.column), QString::fromUtf8(bad.reason));
      question += ListLines(lines, findings->badValueCount);
    }
    if (good == 0) {
      prompts_.tell(this, question + QStringLiteral("\n추가할 행이 없습니다."));
      return;
    }
    question += QStringLiteral("\n%1개 레코드를 추가하시겠습니까?").arg(good);
    if (!prompts_.askYesNo(this, question)) return;
    auto result = std::make_shared<cli::ImportResult>();
    if (longTasks_->run(QString::fromUtf8(kImportText), [import, result](xbase::TaskProgress& p) {
          cli::ImportOptions run;
          run.skipBad = true;  // the user has seen the rows left out and agreed
          run.progress = &p;
          *result = import(run);
        }) != LongTaskRunner::Outcome::Done) {
      // The records appended before the cancel stay (each was whole and durable).
      told = QStringLiteral("가져오기를 취소했습니다.");
      cancelled = true;
      return;
    }
    told = QStringLiteral("%1개 레코드를 추가했습니다 (%2-%3).")
               .arg(result->appended)
               .arg(result->firstRecno)
               .arg(result->lastRecno);
    if (result->badRows) told += QStringLiteral("\r맞지 않는 값이 있는 %1개 행은 뺐습니다.").arg(result->badRows);
  });
  if (told.isEmpty()) return;
  if (table_.active() && table_.recordCount() > before) {
    // The view shows the first record appended.
    const uint32_t first = before + 1;
    if (table_.rowOf(first) >= 0) table_.go(first);
    if (cancelled)
      told += QStringLiteral("\r그 전에 %1개 레코드가 추가되었습니다.").arg(table_.recordCount() - before);
  }
  showPanelMessage(told);
}

void MainWindow::convertCodePage() {
  if (!table_.active() || !allowStaleIndexes()) return;
  const int from = table_.codePage();
  QStringList names;
  std::vector<int> codePages;
  for (const CodePageName& c : kCodePages) {
    if (c.codePage == from || !ravolin::IsKnownCodePage(c.codePage)) continue;
    names << QString::fromUtf8(c.name);
    codePages.push_back(c.codePage);
  }
  const int chosen = prompts_.chooseItem(
      this, QStringLiteral("코드페이지 변환"),
      QStringLiteral("지금 코드페이지: %1\n어느 코드페이지로 변환하시겠습니까?").arg(CodePageText(from)), names, 0);
  if (chosen < 0) return;
  const int to = codePages[size_t(chosen)];
  const QString path = QFile::decodeName(QByteArray::fromStdString(table_.path()));
  const std::string file = table_.path();
  xbase::ConvertOptions options;
  options.fromCodePage = from;
  options.staleIndexOk = table_.staleIndexOk;
  // The dry run reads the table's file beside the window's handle (what is
  // typed is written first); only the change itself needs the table closed.
  grid_->commitEditor();
  postPendingEdit();
  auto findings = std::make_shared<xbase::ConvertResult>();
  if (longTasks_->run(QString::fromUtf8(kConvertCheckText), [file, to, options, findings](xbase::TaskProgress& p) {
        xbase::ConvertOptions dry = options;
        dry.dryRun = true;
        dry.progress = &p;
        *findings = xbase::ConvertTable(file, to, dry);
      }) != LongTaskRunner::Outcome::Done)
    return;
  QString question = QStringLiteral("%1의 글자를 %2에서 %3(으)로 바꿉니다.\n")
                         .arg(QFileInfo(path).fileName(), CodePageText(from), CodePageText(to));
  const bool lossy = findings->unconvertibleCount > 0 || findings->rewrite.lossy();
  if (findings->unconvertibleCount > 0) {
    question += QStringLiteral("\n%1에 없는 글자가 %2개 있어 '?'로 바뀝니다:\n")
                    .arg(CodePageText(to))
                    .arg(findings->unconvertibleCount);
    QStringList lines;  // the characters are UTF-8
    for (const xbase::Unconvertible& u : findings->unconvertible)
      lines << QString::fromUtf8((u.recno ? "record " + std::to_string(u.recno) + ", " : std::string("field name, ")) +
                                 u.field + ": " + u.character);
    question += ListLines(lines, findings->unconvertibleCount);
  }
  if (findings->rewrite.lossy()) {
    question += QStringLiteral("\n필드 너비에 다 담기지 않아 잘리는 값이 있습니다:\n");
    QStringList lines;
    for (const xbase::FieldLoss& loss : findings->rewrite.losses)
      for (const std::string& line : xbase::DescribeLoss(loss)) lines << Local(line);
    question += ListLines(lines);
  }
  question += QStringLiteral("\n원래 파일은 백업으로 남깁니다. 계속하시겠습니까?");
  if (!prompts_.askYesNo(this, question)) return;
  QString told;
  aroundTableChange(path, [&] {
    auto result = std::make_shared<xbase::ConvertResult>();
    if (longTasks_->run(QString::fromUtf8(kConvertText), [file, to, options, lossy, result](xbase::TaskProgress& p) {
          xbase::ConvertOptions run = options;
          run.force = lossy;  // the user has seen what is replaced or cut and agreed
          run.progress = &p;
          *result = xbase::ConvertTable(file, to, run);
        }) != LongTaskRunner::Outcome::Done)
      return;
    if (!result->rewrite.applied) throw std::runtime_error("the code page was not converted");
    // The table now says its own code page; a page chosen by hand would hide it.
    codePageChosenFor_.clear();
    table_.codePageOverride = 0;
    told = QStringLiteral("코드페이지를 %1(으)로 변환했습니다.").arg(CodePageText(to));
    for (const std::string& note : result->rewrite.notes) told += QLatin1Char('\r') + Local(note);
    told += BackupsText(result->rewrite.backups);
  });
  if (!told.isEmpty()) showPanelMessage(told);
}

// With no table open (one that would not open, say) the user picks the file.
void MainWindow::repairTable() {
  QString path;
  if (table_.active()) {
    path = QFile::decodeName(QByteArray::fromStdString(table_.path()));
  } else {
    path = prompts_.chooseOpenFile(this, QString(), QStringLiteral("DBF (*.dbf)"), QStringLiteral("dbf"));
    if (path.isEmpty()) return;
    path = QFileInfo(path).absoluteFilePath();
  }
  const std::string file = ui::EnginePath(path);
  QString told;
  const bool wasOpen = table_.active();
  auto work = [&] {
    auto findings = std::make_shared<xbase::RepairResult>();
    if (longTasks_->run(QString::fromUtf8(kRepairCheckText), [file, findings](xbase::TaskProgress&) {
          xbase::RepairOptions dry;
          dry.dryRun = true;
          *findings = xbase::RepairTable(file, dry);
        }) != LongTaskRunner::Outcome::Done)
      return;
    if (findings->fixes.empty()) {
      QString text = QStringLiteral("고칠 것이 없습니다.");
      if (!findings->notMended.empty())
        text += QStringLiteral("\n\n고치지 못하는 것:\n") + ListLines(Local(findings->notMended));
      prompts_.tell(this, text);
      return;
    }
    QString question = QStringLiteral("%1에서 다음을 고칩니다.\n").arg(QFileInfo(path).fileName()) +
                       ListLines(Local(findings->fixes));
    if (!findings->notMended.empty())
      question += QStringLiteral("\n고치지 못하는 것:\n") + ListLines(Local(findings->notMended));
    question += QStringLiteral("\n바뀌는 파일은 백업으로 남깁니다. 계속하시겠습니까?");
    if (!prompts_.askYesNo(this, question)) return;
    auto result = std::make_shared<xbase::RepairResult>();
    if (longTasks_->run(QString::fromUtf8(kRepairText), [file, result](xbase::TaskProgress&) {
          *result = xbase::RepairTable(file);
        }) != LongTaskRunner::Outcome::Done)
      return;
    told = QStringLiteral("복구했습니다.");
    for (const std::string& fix : result->fixes) told += QLatin1Char('\r') + Local(fix);
    told += BackupsText(result->backups);
  };
  if (wasOpen)
    aroundTableChange(path, work);
  else
    work();
  if (told.isEmpty()) return;
  if (!wasOpen) openTableFile(path);
  showPanelMessage(told);
}

}  // namespace ravolin::app
