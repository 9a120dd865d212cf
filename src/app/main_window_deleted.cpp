// Deleted records in the window: shown or hidden (greyed and struck through
// when shown), recalled, and removed for good by a pack.
#include <QFile>
#include <QItemSelectionModel>
#include <set>

#include "app/long_task.h"
#include "app/main_window.h"
#include "app/record_grid.h"
#include "app/table_model.h"
#include "app/table_reader.h"
#include "app/view_scanner.h"
#include "engine/rewrite/table_pack.h"
#include "ui/prompts.h"

namespace ravolin::app {

inline constexpr const char* kPackProgressText = "파일을 압축하는 중입니다...";
inline constexpr const char* kCountDeletedText = "삭제된 레코드를 세는 중입니다...";

void MainWindow::showDeletedRecords(bool show) {
  if (!table_.active() || table_.hideDeleted == !show) return;
  grid_->commitEditor();
  postPendingEdit();
  const bool hidden = table_.hideDeleted;
  table_.hideDeleted = !show;
  const std::string filter = table_.hasFilter() ? encodeText(filterInForce_) : std::string();
  bool taken = false;
  try {
    taken = TakeNextView(*longTasks_, table_, table_.order() != nullptr, filter,
                         QString::fromUtf8(kViewProgressText),
                         [this](auto&& view) { table_.refresh(std::forward<decltype(view)>(view)); });
  } catch (...) {
    table_.hideDeleted = hidden;
    throw;
  }
  if (!taken) {
    table_.hideDeleted = hidden;
    return;
  }
  refreshGrid();
}

// The selected rows' records (the current one when nothing is selected)
// lose their deletion mark; the cursor comes back to where it was.
void MainWindow::recallSelectedRecords() {
  if (!table_.active() || !allowStaleIndexes()) return;
  grid_->commitEditor();
  postPendingEdit();
  std::set<uint32_t> recnos;
  for (const QItemSelectionRange& range : grid_->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      if (row != model_->newRecordRow()) recnos.insert(table_.recnoAt(uint32_t(row)));
  if (recnos.empty() && table_.recNo() != 0) recnos.insert(table_.recNo());
  const uint32_t back = table_.recNo();
  int recalled = 0;
  for (uint32_t recno : recnos) {
    if (!table_.isDeleted(recno)) continue;
    table_.go(recno);
    table_.recallRecord();
    ++recalled;
  }
  if (back != 0 && table_.rowOf(back) >= 0) table_.go(back);
  if (recalled == 0) {
    prompts_.tell(this, QStringLiteral("되살릴 삭제된 레코드가 없습니다."));
    return;
  }
  refreshGrid();
  showPanelMessage(QStringLiteral("%1개 레코드를 되살렸습니다.").arg(recalled));
}

// Counts the deleted records on a worker, asks, then packs with the table
// closed (the pack holds it exclusively and renames new files over it) and
// opens it again. A pack that fails leaves the files as they were.
void MainWindow::packTable() {
  if (!table_.active() || !allowStaleIndexes()) return;
  grid_->commitEditor();
  postPendingEdit();
  const TableReaderSettings settings = TableReaderSettings::Of(table_);
  auto deleted = std::make_shared<uint32_t>(0);
  if (longTasks_->run(QString::fromUtf8(kCountDeletedText), [settings, deleted](xbase::TaskProgress& p) {
        auto reader = settings.open();
        const uint32_t records = reader->recordCount();
        for (uint32_t recno = 1; recno <= records; ++recno) {
          if (reader->isDeleted(recno)) ++*deleted;
          if (recno % xbase::TaskProgress::kStepEvery == 0) p.step(recno, records);
        }
      }) == LongTaskRunner::Outcome::Cancelled)
    return;
  if (*deleted == 0) {
    prompts_.tell(this, QStringLiteral("삭제된 레코드가 없습니다."));
    return;
  }
  if (!prompts_.askYesNo(this, QStringLiteral("삭제된 레코드 %1개를 완전히 지우고 파일을 압축합니다.\n"
                                              "레코드 번호가 바뀝니다. 계속하시겠습니까?")
                                   .arg(*deleted)))
    return;
  const QString path = QFile::decodeName(QByteArray::fromStdString(table_.path()));
  const std::string file = table_.path();
  xbase::PackOptions options;
  options.indexFiles = table_.indexFiles;
  options.staleIndexOk = table_.staleIndexOk;
  viewScan_->stop();
  table_.close();
  auto result = std::make_shared<xbase::PackResult>();
  QString failure;
  try {
    longTasks_->run(QString::fromUtf8(kPackProgressText),
                    [file, options, result](xbase::TaskProgress&) { *result = xbase::PackTable(file, options); });
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  }
  openTableFile(path);
  if (!failure.isEmpty()) {
    prompts_.showError(this, QStringLiteral("압축하지 못했습니다.\n") + failure);
    return;
  }
  QString text = QStringLiteral("%1개 레코드를 지우고 압축했습니다.").arg(result->recordsRemoved);
  for (const std::string& note : result->notes) text += QLatin1Char('\r') + QString::fromLocal8Bit(note.c_str());
  showPanelMessage(text);
}

}  // namespace ravolin::app
