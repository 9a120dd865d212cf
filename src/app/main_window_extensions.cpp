// Where the other windows of the program plug into the main window: the
// viewers of the current record, and the structure and export windows the
// toolbar opens, each behind the typed interfaces of window_parts.h. The
// window's side of those interfaces (the hosts) is here too.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/excel_export_command.h"
#include "app/main_window.h"
#include "app/main_window_viewers.h"
#include "app/save_to_dat_dialog.h"
#include "app/table_model.h"
#include "structure/structure_window.h"

namespace ravolin::app {
namespace {

class WindowTools : public TableTools {
 public:
  explicit WindowTools(TableToolsHost& host) : host_(host) {}
  void showStructure() override {
    ShowStructureWindow(host_.hostWindow(), &host_.openTable(), host_.tagNames(), host_.prompts(),
                        [this](const QString& text) { host_.ShowPanelMessage(text); });
  }
  void exportDat() override { TfmSaveToDat::Run(host_); }
  void exportExcel() override { ExcelExportClick(host_); }

 private:
  TableToolsHost& host_;
};

}  // namespace

void InstallExtensions(TfmViewDBF& window) {
  RecordViewersHost& viewersHost = window;
  TableToolsHost& toolsHost = window;
  window.setRecordViewers(MakeRecordViewers(viewersHost));  // memo pane, picture pane, grid clicks
  window.setTableTools(std::make_unique<WindowTools>(toolsHost));
}

// ---- The window as host of its parts -------------------------------------------

bool TfmViewDBF::openAfterExport() const { return CheckBox2->isChecked(); }

QString TfmViewDBF::fieldNameAt(int column) const { return model_->fieldName(column); }

LowerPaneControls TfmViewDBF::lowerPane() {
  return LowerPaneControls{cbVMemo, cbMEMO, DBMemo1, PanMemo, cbPic, btnJPG, ckVpicwin, Pan_jpg};
}

void TfmViewDBF::placePicture(QWidget* picture) {
  if (picture->parentWidget() != Pan_jpg) {
    picture->setParent(Pan_jpg);
    picture->show();  // a widget given a new parent starts hidden
  }
  picture->setObjectName(QStringLiteral("imgPic"));
  picture->setToolTip(imgPic->toolTip());
  picture->setGeometry(0, 0, 0, 0);
  delete imgPic;
  imgPic = picture;
}

void TfmViewDBF::onEditModeChanged(std::function<void(bool on)> changed) {
  connect(CheckBox1, &QCheckBox::toggled, this, std::move(changed));
}

}  // namespace ravolin::app
