// The .dat branch of `ravolin-cli export`: the one export command hands a
// target ending in ".dat" (any case) to RunDatExport.
#pragma once

#include "cli/commands.h"

namespace cli {

inline constexpr const char* kDatExportUsage =
    "export TABLE OUT.dat [--filter EXPR] [--order EXPR [--descending]] [--no NAME] "
    "[--index FIELD]...";

// True when the command's second positional word (options left out) names a
// .dat file. Leaves `args` as it is.
bool IsDatExport(const CommandArgs& args);

// Exports the table's view (filter and order applied) to a new .dat file:
// --no NAME adds the numbered NO column under NAME, each --index FIELD asks
// for an index. The run's messages ("이미 존재하는 파일명입니다." and the
// NO-field clash) end the command with status 1, like errors.
int RunDatExport(CommandArgs& args);

}  // namespace cli
