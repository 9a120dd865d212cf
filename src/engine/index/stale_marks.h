// Indexes this program left stale: when the user lets a write go on past an
// index that belongs to the table but that this program cannot keep (an
// .ndx, an .idx, an .ntx it cannot evaluate), the write notes that index in
// NAME.dbf.stale-indexes beside the table (a file other programs never
// open), so that `check` reports it stale afterwards.
//
// Each line: the index file's size, its last-change time in nanoseconds and
// its name. A note holds while the index file is still as it was when the
// note was made; once its own program rewrites it (a rebuild, an update) the
// note no longer applies.
#pragma once

#include <string>

namespace xbase::index {

// Notes `indexPath` as stale for the table at `tablePath` (once; later notes
// of an unchanged index add nothing). Throws Error when the note cannot be
// written.
void MarkStale(const std::string& tablePath, const std::string& indexPath);
// True when a note for `indexPath` holds.
bool MarkedStale(const std::string& tablePath, const std::string& indexPath);

}  // namespace xbase::index
