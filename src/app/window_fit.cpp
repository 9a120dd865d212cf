/*
 * Sizes the main window to a screen and shares the window's height with the lower pane, as pure
 * arithmetic. PlaceWindow bounds the client size by the room the frame leaves, never below the
 * minimum unless that room is smaller, and then centres the outer frame. LowerPaneHeight gives the
 * pane whatever the fixed parts and the grid's minimum leave.
 */
#include "app/window_fit.h"

#include <algorithm>

namespace ravolin::app {

QRect PlaceWindow(QSize wanted, QSize minimum, QMargins frame, QRect available) {
  const QSize room(std::max(1, available.width() - frame.left() - frame.right()),
                   std::max(1, available.height() - frame.top() - frame.bottom()));
  // The minimum gives way only to a screen smaller than it.
  const QSize floor = minimum.boundedTo(room);
  // For example, a room of 1000x700, a wanted size of 1200x800 and a minimum of 600x400 give
  // 1000x700.
  const QSize size = wanted.boundedTo(room).expandedTo(floor);
  const int outerWidth = size.width() + frame.left() + frame.right();
  const int outerHeight = size.height() + frame.top() + frame.bottom();
  const int left = available.left() + std::max(0, (available.width() - outerWidth) / 2);
  const int top = available.top() + std::max(0, (available.height() - outerHeight) / 2);
  return QRect(QPoint(left + frame.left(), top + frame.top()), size);
}

int LowerPaneHeight(int paneWanted, int paneMinimum, int clientHeight, int fixedAbove,
                    int gridMinimum) {
  const int room = clientHeight - fixedAbove - gridMinimum;
  // With 300 wanted and a minimum of 120: room 200 gives 200, and room 50 gives 120. A wanted
  // height below the minimum is kept as it is.
  return std::max(std::min(paneWanted, room), std::min(paneMinimum, paneWanted));
}

}  // namespace ravolin::app
