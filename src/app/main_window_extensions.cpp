// Where the other windows of the program plug into the main window: the
// viewers of the current record, and the structure and export windows the
// toolbar opens, each behind the typed interface of window_parts.h.
#include "app/excel_export_command.h"
#include "app/main_window.h"
#include "app/main_window_viewers.h"
#include "app/save_to_dat_dialog.h"
#include "structure/structure_window.h"

namespace ravolin::app {
namespace {

class WindowTools : public TableTools {
 public:
  explicit WindowTools(TfmViewDBF& window) : window_(window) {}
  void showStructure() override {
    ShowStructureWindow(&window_, &window_.ApolloTable1, window_.TagNames, window_.prompts());
  }
  void exportDat() override { TfmSaveToDat::Run(window_); }
  void exportExcel() override { ExcelExportClick(window_); }

 private:
  TfmViewDBF& window_;
};

}  // namespace

void InstallExtensions(TfmViewDBF& window) {
  window.setRecordViewers(MakeRecordViewers(window));  // memo pane, picture pane, grid clicks
  window.setTableTools(std::make_unique<WindowTools>(window));
}

}  // namespace ravolin::app
