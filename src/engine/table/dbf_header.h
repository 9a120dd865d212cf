// The table file's header and field descriptors.
//
// Layout (little-endian):
//   0   1  version byte (0x03 dBASE III, 0x30-0x32 Visual FoxPro, 0x83 dBASE
//          III + .dbt, 0x8B dBASE IV + .dbt, 0xE5 table with .smt, 0xF5
//          FoxPro 2 + .fpt, ...)
//   1   3  date of the last update: year (since 1900, or mod 100), month, day
//   4   4  record count
//   8   2  header length = offset of record 1
//   10  2  record length, deletion flag included
//   28  1  table flags: 0x01 structural index, 0x02 memo (Visual FoxPro)
//   29  1  language driver (code page mark)
//   32  32 per field: name (11, NUL-padded), type letter (1), offset in the
//          record (4, Visual FoxPro only), width (1), decimals (1; for C the
//          high byte of the width), VFP flags (1), autoincrement (5), ...
//   then 0x0D; Visual FoxPro adds a 263-byte backlink; the header length
//   covers whatever a writer put there.
// Records follow at the header length; after the last one usually 0x1A.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/field.h"

namespace xbase {

inline constexpr int kFieldNameLimit = 10;   // stored in 11 bytes with a NUL
inline constexpr int kCreateNameLimit = 63;  // longest name a caller may give
inline constexpr int kCharWidthLimit = 254;
inline constexpr int kNumericWidthLimit = 20;
inline constexpr int kCreateFieldLimit = 2000;  // most fields a created table gets
inline constexpr uint8_t kEndOfFile = 0x1A;
inline constexpr uint8_t kLive = 0x20;
inline constexpr uint8_t kDeleted = 0x2A;

enum class MemoKind { None, DbtIII, DbtIV, Fpt, Smt };

struct DbfHeader {
  uint8_t version = 0x03;
  uint8_t year = 0, month = 1, day = 1;  // as stored
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint8_t flags = 0;
  uint8_t languageDriver = 0;
  RecordLayout layout;

  bool isVisualFoxPro() const { return version >= 0x30 && version <= 0x32; }
  // The memo format the version byte suggests (None for tables without one).
  MemoKind memoKindFromVersion() const;
};

// Parses the header at the start of `bytes` (the whole file or at least the
// header); `fileSize` is the file's size; `name` names the file in messages.
// Throws Error(Corruption) for anything that is not a table, NotSupported for
// encrypted and dBASE 7 tables.
DbfHeader ParseDbfHeader(const uint8_t* bytes, uint64_t available, const std::string& name);

// How a field's bytes are stored, from its letter, width and the version.
Storage StorageFor(char type, uint16_t width, uint8_t version);

// Header bytes for a new table (32 + 32n + 1 bytes, no records).
std::vector<uint8_t> BuildDbfHeader(const DbfHeader& header);

// Today's date in the header's form (year since 1900).
void StampToday(uint8_t* ymd);

}  // namespace xbase
