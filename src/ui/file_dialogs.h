// The open and save dialogs that QtPrompts shows, built here so that tests
// can look at them without running them.
//
// Where the platform has a file dialog of its own (Windows, a desktop
// portal), Qt shows that one, in the desktop's language and at the size the
// desktop keeps. Where it has none, Qt's own dialog is set up for this
// program's users: a detail list with whole names, sizes and dates,
// opened at a size taken from the screen's free area, and the size, type and
// date columns given in the default locale (Korean, see translations.h):
// "폴더", "152.20 KiB", "2026-12-13 오후 2:56". Qt's own list shows sizes
// and dates in the system locale and names folders "Folder" whatever the
// translations.
#pragma once

#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

namespace ravolin::ui {

// How a file's time is written in the list: the date year first, then the
// time with 오전/오후, as Korean desktops list files.
inline constexpr const char* kFileTimeFormat = "yyyy-MM-dd AP h:mm";

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* parent, const QString& title,
                                                const QString& filter,
                                                const QString& defaultSuffix);

// The question before replacing a file is left to the caller (see
// ChooseSaveFileAskingToReplace), where tests can answer it.
std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& title,
                                                const QString& filter,
                                                const QString& defaultSuffix,
                                                const QString& suggestedName);

}  // namespace ravolin::ui
