// The program's screen font: 굴림체 (GulimChe), as every window asks for it.
// Where it is not installed, a Korean gothic font of the same kind stands in
// (NanumGothic, then NanumBarunGothic): unlike a coding font, its line
// spacing keeps Hangul lines apart at 12 pixels.
#pragma once

#include <QFont>

namespace ravolin::ui {

// 굴림체 at `pixels` pixels high, with the stand-ins above behind it.
QFont GulimCheFont(int pixels);

}  // namespace ravolin::ui
