/*
 * Lets a whole-table read note bad fields and go on instead of stopping. ReadMemoOrFault and
 * NumericTextOrFault append a ReadFault (record, field name, message) to the caller's vector and
 * return a value that says whether the field was usable. RequireRecordsStillInFile instead throws
 * when the file now holds fewer records than were read.
 */
#include "engine/table/read_faults.h"

#include <charconv>

#include "engine/base/error.h"

namespace xbase {

std::string ReadFault::text() const {
  // For example, "record 5, field NAME: ...".
  return "record " + std::to_string(recno) + ", field " + field + ": " + what;
}

void RequireRecordsStillInFile(const Table& table, uint32_t highestRead) {
  const uint32_t inFile = table.recordsInFile();
  // A highest record equal to the count still in the file passes.
  if (highestRead <= inFile) return;
  throw Error(ErrorKind::Corruption, table.tableName + ": the file was cut while it was read: record " +
                                         std::to_string(highestRead) + " is gone (it holds " +
                                         std::to_string(inFile) + " records now); open the table again");
}

std::optional<std::string> ReadMemoOrFault(const Table& table, uint32_t recno, int field,
                                           std::vector<ReadFault>& faults) {
  try {
    return table.memo(recno, field);
  } catch (const Error& e) {
    // Only Corruption becomes a fault entry; other kinds, such as IOError, still stop the read.
    if (e.kind() != ErrorKind::Corruption) throw;
    faults.push_back({recno, table.field(field).name, e.what()});
    return std::nullopt;
  }
}

namespace {

// Digits with an optional minus and at most one point, at least one digit:
// the shape nearly every stored number has, and one from_chars takes whole.
bool PlainDecimal(std::string_view n) {
  // A lone "-" or "." has no digit and is rejected; "1." is accepted.
  size_t i = !n.empty() && n.front() == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < n.size(); ++i) {
    const char c = n[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else return false;
  }
  return digit;
}

}  // namespace

bool NumericTextOrFault(std::string_view t, uint32_t recno, const std::string& field,
                        std::vector<ReadFault>& faults) {
  // Empty text counts as a number.
  if (t.empty()) return true;
  // One leading '+' is stripped, since from_chars rejects it.
  std::string_view n = t.front() == '+' ? t.substr(1) : t;
  if (PlainDecimal(n)) return true;
  double v;
  auto r = std::from_chars(n.data(), n.data() + n.size(), v);
  // from_chars covers the remaining forms, such as "1e5", but must consume the whole text; a bare
  // "+" leaves n empty and fails.
  if (!n.empty() && r.ec == std::errc() && r.ptr == n.data() + n.size()) return true;
  std::string shown(t);
  // Control bytes show as '?' in the message.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  faults.push_back({recno, field, "'" + shown + "' is not a number"});
  return false;
}

}  // namespace xbase
