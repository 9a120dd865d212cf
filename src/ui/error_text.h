// The text the standard error report shows for an error. The table engine
// writes its messages in English (the command-line tool shows them as they
// are); in the windows they read in Korean. The known messages are matched by
// their pattern and rewritten with their details (file names, field names,
// values, the system's reason) kept; any other engine message gets a Korean
// first line chosen by its kind, followed by the message itself. The field
// checks of table creation keep the first line users know them by ("Invalid
// field length.") with the detail below it in Korean. Errors that are not the
// engine's, and "Dataset is not active", pass as they are.
#pragma once

#include <QString>
#include <exception>

#include "engine/base/error.h"

namespace ravolin::ui {

// The Korean text for an engine message of the given kind.
QString KoreanEngineMessage(const QString& message, xbase::ErrorKind kind);

// What the standard error report shows for `error`.
QString UserErrorText(const std::exception& error);

}  // namespace ravolin::ui
