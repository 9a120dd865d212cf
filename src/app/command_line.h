// The start-up rules for the command line: every argument joined with one
// blank, the result trimmed, taken as the path of one table file that must
// end in ".DBF" (any case) and exist.
#pragma once

#include <QString>
#include <QStringList>

namespace ravolin::app {

struct StartupCommandLine {
  QString text;         // the joined, trimmed command line (shown in the path label)
  QString startupDir;   // its directory part, no trailing separator
  QString startupFile;  // absolute path of the table to open; "" when none
  bool rejected = false;  // not a .dbf, or no such file: the panel says so
};

// `arguments` as the run time split them, without the program's own name.
// A relative path is taken from `currentDir`.
StartupCommandLine ParseCommandLine(const QStringList& arguments, const QString& currentDir);

// The message shown for a rejected command line.
inline constexpr const char* kNotADbfMessage = "DBF 파일이 아니거나 파일이 존재하지 않습니다.";

}  // namespace ravolin::app
