/*
 * Builds the screen font: a pixel size and a family list Qt tries in order until one is installed.
 */
#include "ui/screen_font.h"

#include <QStringList>

namespace ravolin::ui {

QFont GulimCheFont(int pixels) {
  QFont font;
  font.setFamilies({QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
                    QStringLiteral("NanumGothic"), QStringLiteral("NanumBarunGothic")});
  font.setPixelSize(pixels);
  return font;
}

}  // namespace ravolin::ui
