// A field of a table as its descriptor in the table header gives it, and the
// record layout the rest of the engine reads records through.
//
// A record is `recordLength` bytes: byte 0 is the deletion flag (0x20 live,
// 0x2A deleted), then the fields back to back in descriptor order, each at
// `offset` for `width` bytes. Offsets are computed by summing widths from 1,
// never taken from the descriptor bytes 12-15.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

// How the bytes of a field are stored (the type letter alone does not say:
// B is a double in Visual FoxPro tables and a memo pointer elsewhere).
enum class Storage : uint8_t {
  Text,         // C, and any unknown letter: bytes shown as text
  Numeric,      // N, F: ASCII digits, blank = empty
  Date,         // D: YYYYMMDD, blank = empty
  Logical,      // L: T/t/Y/y true, F/f/N/n false, other = unknown
  MemoPointer,  // M, G, P, B (non-VFP), W: pointer into the memo file
  Integer,      // I: int32 LE
  Currency,     // Y: int64 LE, value x 10,000
  Double,       // B (VFP), O: IEEE double LE
  DateTime,     // T, @: int32 LE Julian day, int32 LE milliseconds
  VarText,      // V, Q (VFP 9): bytes, the last one may hold the length
};

struct FieldDescriptor {
  std::string name;      // as stored (ASCII), without the NUL padding
  char type = 'C';       // type letter as stored, upper-cased
  uint32_t offset = 0;   // byte offset inside the record (>= 1)
  uint16_t width = 0;    // bytes in the record
  uint8_t decimals = 0;  // 0 for C fields whose width uses byte 17
  uint8_t flags = 0;     // VFP field flags (0x02 nullable, 0x04 binary)
  Storage storage = Storage::Text;
  int nullBit = -1;      // bit in _NullFlags for a nullable VFP field, else -1
  int lengthBit = -1;    // bit in _NullFlags marking a short V/Q value, else -1

  bool isMemo() const { return storage == Storage::MemoPointer; }
};

// The fields of one table, in descriptor order, without the hidden
// _NullFlags field (kept aside in `nullFlags` when the table has one).
struct RecordLayout {
  std::vector<FieldDescriptor> fields;
  uint16_t recordLength = 1;
  int nullFlagsOffset = -1;  // offset of _NullFlags in the record, else -1
  uint16_t nullFlagsWidth = 0;

  // Index of the field called `name` (compared without regard to ASCII case,
  // trailing blanks ignored), or -1.
  int find(std::string_view name) const;
};

}  // namespace xbase
