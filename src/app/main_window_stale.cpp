// The question before a change to a table that has an index this program
// cannot keep up to date: a dBASE III .ndx, a FoxPro .idx, a dBASE IV
// production .mdx, or a Clipper .ntx whose key it cannot evaluate or that is
// descending. The engine refuses every write while such an index belongs to
// the open table; the window says which files of which programs would go
// stale and, on a yes, reopens the table with stale indexes allowed for as
// long as it stays open (check then reports them, reindex or their own
// program rebuilds them).
#include <QFileInfo>

#include "app/main_window.h"
#include "engine/index/single_index.h"
#include "ui/engine_path.h"
#include "ui/prompts.h"

namespace ravolin::app {
namespace {

QString IndexKind(const QString& suffix) {
  if (suffix == QLatin1String("ndx")) return QStringLiteral("dBASE III 인덱스");
  if (suffix == QLatin1String("idx")) return QStringLiteral("FoxPro 인덱스");
  if (suffix == QLatin1String("mdx")) return QStringLiteral("dBASE IV 통합 인덱스");
  if (suffix == QLatin1String("ntx")) return QStringLiteral("Clipper 인덱스");
  return QStringLiteral("인덱스");
}

// Why the file cannot be kept, in Korean, from the engine's reason.
QString WhyNotKept(const std::string& why) {
  if (why.find("cannot be read") != std::string::npos) return QStringLiteral("읽을 수 없는 파일");
  if (why.find("descending") != std::string::npos) return QStringLiteral("내림차순 인덱스는 갱신하지 못함");
  if (why.find("cannot be evaluated") != std::string::npos)
    return QStringLiteral("이 프로그램이 계산하지 못하는 키 식");
  if (why.find("cannot be opened for writing") != std::string::npos)
    return QStringLiteral("쓰기로 열 수 없음");
  return QStringLiteral("이 프로그램은 읽기만 하고 갱신하지 못함");
}

}  // namespace

bool MainWindow::allowStaleIndexes() {
  if (!table_.active() || table_.readOnly || table_.staleIndexOk || indexesAllKept_) return true;
  QString files;
  for (const xbase::index::SingleIndexFile& index :
       xbase::index::FindSingleIndexes(table_, table_.indexFiles)) {
    if (index.whyNotKept.empty()) continue;
    const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(index.path)));
    files += QStringLiteral("\n  %1 — %2 (%3)")
                 .arg(file.fileName(), IndexKind(file.suffix().toLower()), WhyNotKept(index.whyNotKept));
  }
  if (files.isEmpty()) {
    // The table's indexes were settled when it opened; no need to look again.
    indexesAllKept_ = true;
    return true;
  }
  if (!prompts_.askYesNo(
          this, QStringLiteral("이 테이블에 딸린 다음 인덱스는 이 프로그램이 갱신할 수 없습니다.") + files +
                    QStringLiteral("\n\n테이블을 고치면 이 인덱스는 테이블과 맞지 않게 되어, 그 인덱스를 "
                                   "쓰는 프로그램에서 다시 만들어야 합니다.\n계속 고치시겠습니까?")))
    return false;
  staleIndexesAllowedFor_ =
      ui::PathFromEngine(table_.databaseName) + QLatin1Char('/') + ui::PathFromEngine(table_.tableName);
  if (reopenTable(table_.exclusive) == Reopen::Cancelled) {
    staleIndexesAllowedFor_.clear();
    return false;
  }
  return table_.active() && table_.staleIndexOk;
}

}  // namespace ravolin::app
