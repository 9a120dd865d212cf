// The application's standard error report. Qt must not let an exception cross
// the event loop, so every command handler runs its body through RunGuarded:
// an engine error or any std::exception is shown in a message box with its
// text (through Prompts), and the window goes on with the state the command
// had reached.
#pragma once

#include <functional>

class QWidget;

namespace ravolin::ui {

class Prompts;

// Runs `body`; returns false when it threw (after reporting the error).
bool RunGuarded(QWidget* parent, Prompts& prompts, const std::function<void()>& body);

}  // namespace ravolin::ui
