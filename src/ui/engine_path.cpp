/*
 * Converts paths between QString and the engine's byte form: UTF-8 on Windows, and QFile's locale
 * encoding elsewhere, each pair undoing the other.
 */
#include "ui/engine_path.h"

#include <QByteArray>
#include <QFile>

namespace ravolin::ui {

#ifdef Q_OS_WIN

std::string EnginePath(const QString& path) { return path.toUtf8().toStdString(); }
QString PathFromEngine(const std::string& path) { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

#else

std::string EnginePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString PathFromEngine(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

#endif

}  // namespace ravolin::ui
