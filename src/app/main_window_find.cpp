// Filter ("필터링!", "해제"), find ("다음검색") and the search help ("?").
#include <QLineEdit>

#include "app/record_grid.h"
#include "app/search_help_window.h"
#include "app/long_task.h"
#include "app/main_window.h"
#include "app/table_model.h"
#include "app/table_reader.h"
#include "app/view_scanner.h"
#include "ui/prompts.h"
#include "engine/table/find.h"
#include "engine/expr/query.h"

namespace ravolin::app {
namespace {

QString TrimBlanksAndControls(const QString& s) {
  int b = 0;
  int e = s.size();
  while (b < e && s.at(b).unicode() <= 0x20) ++b;
  while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
  return s.mid(b, e - b);
}

}  // namespace

// The expression is answered for every record on a worker over its own
// handle; the window's table then takes the answers, so building its view
// costs a look-up per record. A cancel leaves the filter as it was.
void MainWindow::applyFilter() {
  if (!table_.active()) return;
  const QString expression = TrimBlanksAndControls(filterEdit_->text());
  grid_->commitEditor();
  try {
    postPendingEdit();
    const std::string bytes = encodeText(expression);
    if (bytes.empty()) {
      xbase::Query(table_, std::string());
      filterInForce_.clear();
    } else {
      const TableReaderSettings settings = TableReaderSettings::Of(table_);
      auto answers = std::make_shared<std::vector<uint8_t>>();
      if (longTasks_->run(QString::fromUtf8(kFilterProgressText),
                          [settings, bytes, answers](xbase::TaskProgress& p) {
                            auto reader = settings.open();
                            *answers = xbase::AnswerQuery(*reader, bytes, &p);
                          }) == LongTaskRunner::Outcome::Cancelled)
        return;
      filterInForce_.clear();
      xbase::Query(table_, bytes, answers);
      answers->clear();
      filterInForce_ = expression;
    }
  } catch (const std::exception&) {
    xbase::Query(table_, std::string());
    filterInForce_.clear();
    refreshGrid();
    prompts_.tell(this, QStringLiteral("검색식을 다시 작성하십시오."));
    return;
  }
  refreshGrid();
}

// Without an order the view after the release is every live record: a
// worker reads the records up to the current one through its own handle, so
// that the current record's row is known without reading the file here, and
// the rest is read in the background (view_scanner.h). Under an order the
// worker works out the whole view in that order. A cancel leaves the filter
// as it was.
void MainWindow::clearFilter() {
  if (!table_.active()) return;
  grid_->commitEditor();
  postPendingEdit();
  if (!TakeNextView(*longTasks_, table_, table_.order() != nullptr, std::string(),
                    QString::fromUtf8(kViewProgressText), [this](auto&& view) {
                      viewScan_->stop();
                      table_.setFilter({}, std::forward<decltype(view)>(view));
                    }))
    return;
  filterInForce_.clear();
  refreshGrid();
}

// Walks the view from the record after the current one; stops on the first
// record whose stored bytes hold the find text and makes the first column
// whose shown text holds it current. No wrap-around, no message at the end.
void MainWindow::findNext() {
  grid_->commitEditor();
  // No picture is loaded and nothing is redrawn for the records passed over.
  table_.afterScroll = nullptr;
  disableControls();
  struct Closing {
    MainWindow* w;
    ~Closing() {
      w->enableControls();
      w->table_.afterScroll = [win = w] { win->recordChanged(); };
    }
  } closing{this};

  if (!table_.active()) throw xbase::Error(xbase::ErrorKind::NotOpen, "Table is not open");
  const std::string needle = encodeText(findEdit_->text());
  postPendingEdit();

  // The walk runs on a worker over its own handle, through a snapshot of the
  // view's rows after the current one. A cancel leaves the current record
  // where it was.
  if (!makeViewWhole()) return;  // the snapshot below needs every row
  const TableReaderSettings settings = TableReaderSettings::Of(table_);
  auto rows = std::make_shared<std::vector<uint32_t>>();
  if (table_.recNo() != 0) *rows = SnapshotView(table_, table_.row() + 1);
  auto found = std::make_shared<uint32_t>(0);
  if (!rows->empty() &&
      longTasks_->run(QString::fromUtf8(kFindProgressText),
                      [settings, rows, needle, found](xbase::TaskProgress& p) {
                        auto reader = settings.open();
                        const int64_t at = xbase::FindInRecords(*reader, *rows, needle, &p);
                        *found = at < 0 ? 0 : (*rows)[size_t(at)];
                      }) == LongTaskRunner::Outcome::Cancelled)
    return;

  if (*found == 0) {
    // No later record holds the text: the view ends on its last record.
    table_.last();
    table_.next();
    return;
  }
  table_.go(*found);
  for (int c = 0; c < model_->columnCount(); ++c) {
    const int field = table_.fieldIndex(model_->fieldName(c).toStdString());
    if (field < 0) continue;
    if (table_.asString(field).find(needle) != std::string::npos) {
      pendingColumn_ = c;
      break;
    }
  }
}

void MainWindow::showSearchHelp() {
  auto* help = new SearchHelpWindow(this);
  help->show();
}

}  // namespace ravolin::app
