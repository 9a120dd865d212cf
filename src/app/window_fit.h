// Where the main window goes on a screen and how its height is shared
// between the grid and the lower pane. Pure geometry, no widgets, so the
// rules can be tested on any screen size.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace ravolin::app {

// The window's client rectangle on a screen whose usable area (without task
// bars) is `available`, for a window that would like `wanted` and needs at
// least `minimum`; `frame` is the title bar and borders around the client
// area. The whole frame stays inside `available`: the size shrinks to fit
// (never below `minimum` unless the screen itself is smaller), and the
// window is centred when it fits, else put at the area's top left.
QRect PlaceWindow(QSize wanted, QSize minimum, QMargins frame, QRect available);

// Heights of the lower pane (memo section, splitter, picture section) for a
// client area `clientHeight` high. `fixedAbove` is what the toolbar and the
// splitter above the pane take; the grid keeps `gridMinimum`, and the pane
// gives way first: it shrinks from the height the user chose
// (`paneWanted`) down to `paneMinimum`, and grows back to it when there is
// room again.
int LowerPaneHeight(int paneWanted, int paneMinimum, int clientHeight, int fixedAbove,
                    int gridMinimum);

}  // namespace ravolin::app
