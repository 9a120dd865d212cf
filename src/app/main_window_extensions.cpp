// Where the other windows of the program plug into the main window. Each
// part installs its handlers into `window.hooks` with one line here, calling
// a function of its own file (for example the structure window's
// SpeedButton3Click body). A hook left empty makes its control inert.
#include "app/excel_export_command.h"
#include "app/main_window.h"
#include "app/main_window_viewers.h"
#include "app/save_to_dat_dialog.h"
#include "structure/structure_window.h"

namespace ravolin::app {

void InstallExtensions(TfmViewDBF& window) {
  InstallViewers(window);  // memo pane, picture pane, grid clicks
  window.hooks.structure = [&window] {  // DBF 구조
    ShowStructureWindow(&window, &window.ApolloTable1, window.TagNames, window.prompts());
  };
  window.hooks.datExport = [&window] { TfmSaveToDat::Run(window); };  // DAT파일로
  window.hooks.excelExport = [&window] { ExcelExportClick(window); };  // 엑셀파일로
}

}  // namespace ravolin::app
