// Edit scripts: one operation a line, in UTF-8 JSON.
//
//   {"op":"append","values":{"CUSTNO":283234,"NAME":"정서연","JOINED":"2024-11-18","ACTIVE":true}}
//   {"op":"update","recno":1917,"values":{"NAME":"똠방각하","JOINED":""}}
//   {"op":"delete","recno":77}
//   {"op":"recall","recno":1302}
//   {"op":"zap"}
//
// A line of `dump --format jsonl` output ({"_recno":…,"_deleted":…, fields})
// is an append of those values (deleted again when "_deleted" is true).
// Empty lines are skipped.
//
// Values by field type: text (C, and memo text for M) a string; N/F/I/Y/B
// a number; D "YYYY-MM-DD" ("" blank); T "YYYY-MM-DDTHH:MM:SS"; L true or
// false; blobs (B/G/P memo) a string whose UTF-8 bytes are stored as they
// are. `null` blanks a field. In an append an absent field stays blank, in
// an update it keeps its value. Text is stored in the table's code page; a
// character the code page lacks is refused, never replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/json.h"
#include "common/codepage_decoder.h"
#include "engine/table/table.h"

namespace cli {

struct EditOp {
  enum class Kind { Append, Update, Delete, Recall, Zap };
  Kind kind = Kind::Append;
  uint32_t recno = 0;     // Update, Delete, Recall
  bool deleted = false;   // an append from a dump line marked deleted
  std::vector<std::pair<std::string, JsonValue>> values;  // field name (UTF-8), value
};

// Reads one script line. Throws CliError with the reason (no line number).
EditOp ParseEditLine(std::string_view line);

// Carries out operations on an open, writable table. Each operation is
// checked whole before anything is written (every field and value), then
// written by one post (an append of a deleted dump line: post, then delete).
// Throws CliError with a reason a user can act on; the table is left as it
// was before the failed operation.
class TableEditor {
 public:
  explicit TableEditor(xbase::Table& table);
  TableEditor(const TableEditor&) = delete;
  TableEditor& operator=(const TableEditor&) = delete;

  void run(const EditOp& op);

  // Checks the values of an append without writing anything: calls
  // `bad(i, reason)` for each value i (of op.values) a post would refuse.
  void check(const EditOp& op, const std::function<void(size_t, const std::string&)>& bad);

  // A FIELD=VALUE word of the command line as a value for that field: ""
  // is null; a logical takes T/F, Y/N, true/false, .T./.F.; a number its
  // text; anything else the text itself.
  std::pair<std::string, JsonValue> commandLineValue(std::string_view word) const;

 private:
  void setValues(const EditOp& op);
  void setValue(int field, const JsonValue& value);
  std::string toCodePage(const std::string& fieldName, const std::string& utf8);
  void requireRecord(uint32_t recno) const;

  xbase::Table& table_;
  const ravolin::CodePageEncoder* encoder_ = nullptr;
};

}  // namespace cli
