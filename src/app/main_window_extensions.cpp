// Where the other windows of the program plug into the main window. Each
// part installs its handlers into `window.hooks` with one line here, calling
// a function of its own file (for example the structure window's
// SpeedButton3Click body). A hook left empty makes its control inert.
#include "app/main_window.h"
#include "app/main_window_viewers.h"

namespace ravolin::app {

void InstallExtensions(TfmViewDBF& window) {
  InstallViewers(window);  // memo pane, picture pane, grid clicks
}

}  // namespace ravolin::app
