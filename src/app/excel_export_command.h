// The main window's "엑셀파일로" (saveAsExcel): asks for a file name (the
// filters below), writes the open table's view (filter and order applied) into
// it as .xls or .xlsx on a worker, with the cancellable progress window,
// says how many fields were damaged (written empty) if any, and opens the
// file afterwards when "저장후XLS열기" is checked (or says that no program
// opens it). The dialog asks before replacing a file.
// The workbook itself is made by export/excel_export.h, free of widgets.
#pragma once

#include <QString>
#include <vector>

#include "engine/table/read_faults.h"

class QWidget;

namespace ravolin::app {

class LongTaskRunner;
class TableToolsHost;

// The save dialog's filters: "엑셀" *.xls first and the default, .xlsx second.
inline constexpr const char* kExcelSaveFilter = "엑셀 (*.xls);;엑셀 통합 문서 (*.xlsx)";
inline constexpr const char* kExcelSaveTitle = "엑셀파일로 저장";
inline constexpr const char* kExcelProgressText = "엑셀파일로 저장하는 중...";
// "저장후XLS열기" when no program on the computer opens the saved file.
inline constexpr const char* kExcelNoProgram = "저장된 엑셀파일을 열 수 있는 프로그램이 없습니다.";

// The name as the dialog gave it, with ".xlsx" added when the .xlsx filter
// was chosen and the name has neither extension (the dialog adds "xls" on
// its own for the default filter).
QString ExcelTargetPath(const QString& chosen, const QString& selectedFilter);

// The export run on a worker of `runner`, over its own handle of the table
// and a snapshot of the view (the window's table is only read for that
// snapshot), with the progress window that can cancel it. True when the
// file was written; false when cancelled (no file, an existing file
// untouched). Throws xbase::Error on failure, with "Dataset is not active"
// when the table is closed. `damaged` (when given) receives the fields that
// could not be read and were written as empty cells.
bool RunExcelExport(LongTaskRunner& runner, const xbase::Table& table, const QString& path,
                    std::vector<xbase::ReadFault>* damaged = nullptr);

// The main window's saveAsExcel: dialog, export, optional opening of the
// file. Errors go to the caller (the window runs its handlers under the
// standard error report).
void SaveViewAsExcel(TableToolsHost& host);

}  // namespace ravolin::app
