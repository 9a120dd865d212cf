// File names handed between Qt and the engine. The engine takes a path as
// the bytes the system names the file by: UTF-8 on Windows (its platform
// file turns them into the wide-character names) and the locale's bytes on
// Linux (QFile::encodeName), so a Korean name reaches the same file on both.
#pragma once

#include <QString>
#include <string>

namespace ravolin::ui {

std::string EnginePath(const QString& path);
QString PathFromEngine(const std::string& path);

}  // namespace ravolin::ui
