// Convert: a table's text moved from its code page to another.
//
// Every C and M value and every field name is read in the table's code page
// and written in the target one; the tags of the structural index are built
// again (their keys change with the bytes, and string literals in their
// expressions are recoded too). A character the target code page cannot
// hold is reported (record, field, character); any such character, and any
// value that grows past its field's width in the new code page (a Korean
// character takes two bytes in 949 and three in UTF-8), refuses the change
// unless `force`, which writes '?' for the character and cuts the value at
// a character boundary. The header's language-driver byte is set to the
// target's when one exists; otherwise (UTF-8, say) it is cleared and a .cpg
// file beside the table names the code page. A .cpg already there is
// rewritten in any case, since it would otherwise still name the old page.
// Backups and the all-or-nothing switch are alter's (table_alter.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rewrite/table_alter.h"

namespace xbase {

struct ConvertOptions {
  bool dryRun = false;
  bool force = false;
  int fromCodePage = 0;  // 0: the table's own
  FileFaults* fileFaults = nullptr;
  TaskProgress* progress = nullptr;
  bool staleIndexOk = false;  // as AlterOptions::staleIndexOk
  std::vector<std::string> indexFiles{};  // as AlterOptions::indexFiles
};

// A character of the old text the target code page lacks.
struct Unconvertible {
  uint32_t recno = 0;      // 0 for a field name
  std::string field;       // the field's name (ASCII, or as converted)
  std::string character;   // the character, UTF-8
};

struct ConvertResult {
  int fromCodePage = 0, toCodePage = 0;
  AlterResult rewrite;  // losses (cut, not converted), notes, backups, applied/refused
  std::vector<Unconvertible> unconvertible;  // the first kMaxListed
  uint64_t unconvertibleCount = 0;
  static constexpr size_t kMaxListed = 1000;
};

// Throws Error: InvalidArgument for an unknown target code page or a field
// name that does not fit in the target; Locked, Corruption, Cancelled and
// IOError as alter does.
ConvertResult ConvertTable(const std::string& path, int toCodePage, const ConvertOptions& options = {});

}  // namespace xbase
