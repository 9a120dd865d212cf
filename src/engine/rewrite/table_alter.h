// Alter: a table that holds records given another structure, keeping every
// value the new fields can hold.
//
// The new fields are matched to the old ones by name (case ignored) or by
// a rename (old name -> new name); a new field without a match starts
// blank, an old field without one goes. Values are converted by type
// (value_conversion.h). A value that does not survive whole is a loss:
// cut (text too long), rounded (a non-zero digit dropped) or not converted
// (not a number, not a date, too wide); each is counted per field with the
// first record numbers. Without `force` any loss refuses the change (the
// result says so, and nothing changes); `dryRun` only counts.
//
// Record numbers and deleted flags are kept; memo contents are copied into a
// fresh memo file; the structural index is built anew from its tags over the
// new records (a renamed field renamed in its expressions too), a tag whose
// expression no longer evaluates over the new fields being dropped (and a
// note saying so). The old files are kept as
// backups (rewrite_switch.h) and the switch is all-or-nothing.
//
// Visual FoxPro tables (nullable fields, backlink) are refused.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xbase {

class FileFaults;
class TaskProgress;

// A field of the new structure as a structure text gives it.
struct NewField {
  std::string name;
  std::string type;  // one letter
  int width = 0;
  int decimals = 0;
};

struct AlterOptions {
  std::vector<std::pair<std::string, std::string>> renames;  // old name, new name
  bool dryRun = false;
  bool force = false;
  FileFaults* fileFaults = nullptr;  // test seam (platform_file.h); not owned
  TaskProgress* progress = nullptr;  // records done of all; cancel stops before the switch
  // Go on although an index of the table this program cannot keep (.ndx,
  // .idx, .mdx, a descending .ntx) will be stale afterwards (refused
  // otherwise). The .ntx files it keeps are built again over the new fields.
  bool staleIndexOk = false;
  // Single-index files named as the table's (Table::indexFiles); an .ntx
  // among them in another folder is rebuilt beside itself and put in place
  // right after the switch.
  std::vector<std::string> indexFiles{};
};

// Values of one field that did not survive whole.
struct FieldLoss {
  std::string field;  // the new field's name
  uint32_t cut = 0, rounded = 0, notConverted = 0;
  // The first record numbers of each (at most kFirstRecords).
  std::vector<uint32_t> firstCut, firstRounded, firstNotConverted;
  static constexpr size_t kFirstRecords = 5;
  uint32_t total() const { return cut + rounded + notConverted; }
};

struct AlterResult {
  uint32_t records = 0;
  std::vector<std::string> changes;  // one line per field added, dropped, renamed or changed
  std::vector<FieldLoss> losses;     // fields with a loss, in field order
  std::vector<std::string> notes;    // tags dropped, files removed, characters replaced
  std::vector<std::string> backups;  // the backup files made
  bool applied = false;              // the new table is in place
  bool refused = false;              // a loss without force: nothing changed
  bool lossy() const { return !losses.empty(); }
};

// Throws Error: InvalidArgument for a structure the table cannot take (a bad
// field, a rename of a field that is not there, a blob into a number),
// Locked when another program has the table open, Corruption naming the
// record and field for an unreadable memo, Cancelled, IOError.
AlterResult AlterTable(const std::string& path, const std::vector<NewField>& fields,
                       const AlterOptions& options = {});

// One line per loss kind of `loss`: "NAME: 3 cut (records 1, 5, 9)".
std::vector<std::string> DescribeLoss(const FieldLoss& loss);

}  // namespace xbase
