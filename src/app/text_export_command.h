// "CSV로 저장…" and "JSON lines로 저장…" of the grid's menu: the open
// table's view (filter and order applied) written as the tool's dump writes
// it, CSV with a byte-order mark so that spreadsheets read the Korean text
// as UTF-8; deleted records the grid shows are written too, marked as
// `dump --all` marks them. Asks for the file (and before replacing one), writes on a worker
// with the cancellable progress window (a cancel leaves no file and an
// existing file untouched), and says how many fields were damaged, if any.
#pragma once

#include "export/text_export.h"

namespace ravolin::app {

class TableToolsHost;

inline constexpr const char* kTextProgressText = "파일로 저장하는 중...";

// Errors go to the caller (the window runs its handlers under the standard
// error report).
void SaveViewAsText(TableToolsHost& host, exports::TextFormat format);

}  // namespace ravolin::app
