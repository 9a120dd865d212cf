// The rewrite shared by alter and convert: the table's records copied into a
// new table file of another layout, field by field through the value
// conversion (value_conversion.h), memo contents into a fresh memo file,
// the structural index built anew over the new records, the old files kept
// as backups and the new ones switched in through the commit marker
// (rewrite_switch.h).
//
// Record numbers and deleted flags stay as they were. The old table is held
// exclusively from the start to the switch. Nothing beside the table
// changes before the commit marker is complete: a failure, a cancel or a
// refusal before it removes the temporary files and leaves the table as it
// was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/rewrite/table_alter.h"
#include "engine/rewrite/value_conversion.h"
#include "engine/table/field.h"

namespace xbase {

class FileFaults;
class TaskProgress;

struct RewritePlan {
  // The new fields in order (name, type, width, decimals; offsets from 1).
  std::vector<FieldDescriptor> fields;
  // Per new field: the old field (0-based) its values come from, -1 for none.
  std::vector<int> source;
  // The new header's language-driver byte; -1 keeps the old one.
  int languageDriver = -1;
  // The code page the new text is in (where characters end when a value is
  // cut); 0: the table's.
  int codePage = 0;
  // Applied to the canonical text of every C and M value before it is
  // written (convert's recoding); returns the loss it caused. May be empty.
  std::function<ValueLoss(std::string& text, uint32_t recno, int newField)> recode;
  // Applied to each kept index tag's expressions (convert recodes them).
  std::function<std::string(const std::string& expression)> recodeExpression;
};

struct RewriteOptions {
  bool dryRun = false;
  bool force = false;
  // Extra file to write beside the new table with the switch (a .cpg's
  // name and content); empty name: none.
  std::string extraFileName, extraFileContent;
  FileFaults* fileFaults = nullptr;
  TaskProgress* progress = nullptr;
  // The .ntx files kept with the table (index/single_index.h) are built
  // again over the new fields and switched in with the table. An index
  // this program cannot keep refuses the rewrite unless this is set (it is
  // then marked stale).
  bool staleIndexOk = false;
  // The command this rewrite is, named in the commit marker ("alter",
  // "convert").
  std::string operation = "alter";
};

// Runs the rewrite of the table at `path` (already open in `old`, held
// exclusively). Fills result.losses, notes, backups, applied / refused.
void RunRewrite(class Table& old, const std::string& path, const RewritePlan& plan, const RewriteOptions& options,
                AlterResult& result);

}  // namespace xbase
