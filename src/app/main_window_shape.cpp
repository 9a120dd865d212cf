// Commands of the grid's context menu that rewrite the open table's files:
// "코드페이지 변환…" moves its text to another code page and "복구…" mends
// what the integrity check finds. Each runs a dry run first, shows what it
// found and asks; the change itself runs with the window's table closed
// (aroundTableChange) on a worker with the progress window, and the table
// comes back with the filter in force.
#include <QFile>
#include <QFileInfo>

#include "app/code_page_names.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/record_grid.h"
#include "common/codepage.h"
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
constexpr size_t kShownLines = 12;  // lines of findings a question lists before "…"

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// Up to kShownLines of `lines`, each on its own line after `indent`.
QString ListLines(const std::vector<std::string>& lines, const QString& indent = QStringLiteral("  ")) {
  QString text;
  for (size_t i = 0; i < lines.size() && i < kShownLines; ++i) text += indent + Local(lines[i]) + '\n';
  if (lines.size() > kShownLines) text += indent + QStringLiteral("… 외 %1개\n").arg(lines.size() - kShownLines);
  return text;
}

// The backups on one line: the message panel shows a few lines only.
QString BackupsText(const std::vector<std::string>& backups) {
  QStringList names;
  for (const std::string& backup : backups) names << QFile::decodeName(QByteArray::fromStdString(backup));
  return names.isEmpty() ? QString() : QStringLiteral("\r백업: ") + names.join(QStringLiteral(", "));
}

}  // namespace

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
    std::vector<std::string> lines;
    for (const xbase::Unconvertible& u : findings->unconvertible)
      lines.push_back((u.recno ? "record " + std::to_string(u.recno) + ", " : std::string("field name, ")) +
                      u.field + ": " + u.character);
    question += ListLines(lines);
  }
  if (findings->rewrite.lossy()) {
    question += QStringLiteral("\n필드 너비에 다 담기지 않아 잘리는 값이 있습니다:\n");
    std::vector<std::string> lines;
    for (const xbase::FieldLoss& loss : findings->rewrite.losses)
      for (const std::string& line : xbase::DescribeLoss(loss)) lines.push_back(line);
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
        text += QStringLiteral("\n\n고치지 못하는 것:\n") + ListLines(findings->notMended);
      prompts_.tell(this, text);
      return;
    }
    QString question = QStringLiteral("%1에서 다음을 고칩니다.\n").arg(QFileInfo(path).fileName()) +
                       ListLines(findings->fixes);
    if (!findings->notMended.empty())
      question += QStringLiteral("\n고치지 못하는 것:\n") + ListLines(findings->notMended);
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
