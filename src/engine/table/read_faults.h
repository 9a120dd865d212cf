// Damage met while reading, reported instead of thrown: a reader that walks
// many records (dump, the exports) shows a field it cannot decode as empty,
// records what was wrong, and goes on with the next field. The caller tells
// the user afterwards (a warning line per fault, a count in a message).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/table.h"

namespace xbase {

struct ReadFault {
  uint32_t recno = 0;
  std::string field;
  // Names the file and the fault ("cust.fpt: memo block 9 ..."); quoted
  // stored bytes are in the table's code page, as in every engine message.
  std::string what;

  std::string text() const;  // "record 12, field NOTE: <what>"
};

// Throws Error(Corruption) naming the table when record `highestRead`, read
// earlier through the table's mapping, is no longer in the file: another
// program cut the table while it was walked, and what was read past the new
// end is zeros, not records. One system call: a walk calls it at its batch
// boundaries and once at its end, before it hands on what it read.
void RequireRecordsStillInFile(const Table& table, uint32_t highestRead);

// The content of a memo field, or nullopt with a fault added when the memo
// file is damaged there (Error of kind Corruption). Other errors are thrown.
std::optional<std::string> ReadMemoOrFault(const Table& table, uint32_t recno, int field,
                                           std::vector<ReadFault>& faults);

// True when the stored text of a N/F field is a number or blank; otherwise
// adds a fault ("'12a' is not a number") and gives false.
bool NumericTextOrFault(std::string_view trimmed, uint32_t recno, const std::string& field,
                        std::vector<ReadFault>& faults);

}  // namespace xbase
