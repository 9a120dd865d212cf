// The field content viewers in the main window: the memo pane's text box,
// the picture pane (pictureView), the grid's cell click and double click, and
// the picture window (PictureWindow). They reach the window only through its
// RecordViewersHost.
#pragma once

#include <memory>

#include "app/window_parts.h"

namespace ravolin::viewers {
class PictureWindow;
}

namespace ravolin::app {

class MainWindow;

// Puts the image control in the picture slot and makes the viewers the
// window drives through RecordViewers (called by InstallExtensions).
std::unique_ptr<RecordViewers> MakeRecordViewers(RecordViewersHost& host);

// Creates the picture window, hidden, and connects it to the main window's
// picture pane; main() keeps it for the program's lifetime.
std::unique_ptr<viewers::PictureWindow> CreatePictureWindow(MainWindow& window);

}  // namespace ravolin::app
