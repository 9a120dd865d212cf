#include "app/command_line.h"

#include <QDir>
#include <QFileInfo>

namespace ravolin::app {
namespace {

bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20; }

}  // namespace

StartupCommandLine ParseCommandLine(const QStringList& arguments, const QString& currentDir) {
  StartupCommandLine r;
  QString text;
  for (const QString& a : arguments) {
    if (a.isEmpty()) continue;  // an empty pair of quotes is no argument
    text += a;
    text += QLatin1Char(' ');
  }
  int b = 0;
  int e = text.size();
  while (b < e && IsBlankOrControl(text.at(b))) ++b;
  while (e > b && IsBlankOrControl(text.at(e - 1))) --e;
  r.text = text.mid(b, e - b);

  const int slash = r.text.lastIndexOf(QLatin1Char('/'));
  const QString fileName = slash >= 0 ? r.text.mid(slash + 1) : r.text;
  r.startupDir = slash > 0 ? r.text.left(slash) : QString();
  if (r.text.isEmpty()) return r;

  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot >= 0 ? fileName.mid(dot).toUpper() : QString();
  if (ext != QLatin1String(".DBF")) {
    r.rejected = true;
    return r;
  }
  // The path as given, joined to the current directory when it is relative
  // (a bare file name has no directory part at all).
  const QString path = slash == 0 ? r.text
                                  : (r.startupDir.isEmpty() ? fileName
                                                            : r.startupDir + QLatin1Char('/') + fileName);
  const QFileInfo info(QDir(currentDir), path);
  if (info.exists() && info.isFile())
    r.startupFile = info.absoluteFilePath();
  else
    r.rejected = true;
  return r;
}

}  // namespace ravolin::app
