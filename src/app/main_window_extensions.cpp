// Where the other windows of the program plug into the main window: the
// viewers of the current record, and the structure and export windows the
// toolbar opens, each behind the typed interfaces of window_parts.h. The
// window's side of those interfaces (the hosts) is here too.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

#include "app/excel_export_command.h"
#include "app/text_export_command.h"
#include "app/long_task.h"
#include "app/record_grid.h"
#include "app/view_scanner.h"
#include "app/main_window.h"
#include "app/main_window_viewers.h"
#include "app/dat_export_dialog.h"
#include "app/table_model.h"
#include "structure/structure_window.h"

namespace ravolin::app {
namespace {

class WindowTools : public TableTools {
 public:
  explicit WindowTools(TableToolsHost& host) : host_(host) {}
  void showStructure() override {
    StructureWindow::RestructureHost restructure;
    restructure.aroundTable = [this](const QString& path, const std::function<void()>& change) {
      host_.aroundTableChange(path, change);
    };
    restructure.runLong = [this](const QString& what,
                                 const std::function<void(xbase::TaskProgress&)>& work) {
      return host_.longTasks().run(what, work) == LongTaskRunner::Outcome::Done;
    };
    ShowStructureWindow(host_.hostWindow(), &host_.openTable(), host_.tagNames(), host_.prompts(),
                        [this](const QString& text) { host_.showPanelMessage(text); },
                        std::move(restructure));
  }
  void exportDat() override { DatExportDialog::Run(host_); }
  void exportExcel() override { SaveViewAsExcel(host_); }
  void exportText(bool jsonLines) override {
    SaveViewAsText(host_, jsonLines ? exports::TextFormat::JsonLines : exports::TextFormat::Csv);
  }

 private:
  TableToolsHost& host_;
};

}  // namespace

void InstallExtensions(MainWindow& window) {
  RecordViewersHost& viewersHost = window;
  TableToolsHost& toolsHost = window;
  window.setRecordViewers(MakeRecordViewers(viewersHost));  // memo pane, picture pane, grid clicks
  window.setTableTools(std::make_unique<WindowTools>(toolsHost));
}

// ---- The window as host of its parts -------------------------------------------

bool MainWindow::openAfterExport() const { return openAfterExportBox_->isChecked(); }

QString MainWindow::fieldNameAt(int column) const { return model_->fieldName(column); }

LowerPaneControls MainWindow::lowerPane() {
  return LowerPaneControls{
      showMemoFieldsBox_, memoFieldBox_,         memoBox_,    lowerPane_, pictureFieldBox_,
      savePictureButton_, showPictureWindowBox_, pictureSlot_};
}

void MainWindow::placePicture(QWidget* picture) {
  if (picture->parentWidget() != pictureSlot_) {
    picture->setParent(pictureSlot_);
    picture->show();  // a widget given a new parent starts hidden
  }
  picture->setObjectName(QStringLiteral("pictureView"));
  picture->setToolTip(pictureView_->toolTip());
  picture->setGeometry(0, 0, 0, 0);
  delete pictureView_;
  pictureView_ = picture;
}

void MainWindow::aroundTableChange(const QString& path, const std::function<void()>& change) {
  const bool open = table_.active() &&
                    QFileInfo(QFile::decodeName(QByteArray::fromStdString(table_.path()))) ==
                        QFileInfo(path);
  if (!open) {
    change();
    return;
  }
  grid_->commitEditor();
  postPendingEdit();
  // The filter in force goes back on after the reopen, so that the view
  // still matches the filter box (applyFilter says so when the changed
  // table no longer takes it).
  const QString filter = filterInForce_;
  auto reopen = [this, &path, &filter] {
    openTableFile(path);
    if (filter.isEmpty() || !table_.active()) return;
    filterEdit_->setText(filter);
    applyFilter();
  };
  viewScan_->stop();
  table_.close();
  model_->reload();
  try {
    change();
  } catch (...) {
    reopen();
    throw;
  }
  reopen();
}

void MainWindow::onEditModeChanged(std::function<void(bool on)> changed) {
  connect(editModeBox_, &QCheckBox::toggled, this, std::move(changed));
}

}  // namespace ravolin::app
