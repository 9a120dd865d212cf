/*
 * Reads and writes the fixed 32-byte table header and its 32-byte field descriptors.
 * ParseDbfHeader checks the version byte, reads the counts and lengths, then walks the
 * descriptors. It gives each field an offset counted from byte 1, sorts it into a storage class
 * through StorageFor, and numbers the Visual FoxPro null and length bits. BuildDbfHeader does the
 * reverse for a new table. memoKindFromVersion maps the version byte to a memo file format, and
 * StampToday fills in the three date bytes.
 */
#include "engine/base/byte_order.h"
#include "engine/table/dbf_header.h"

#include <cstring>
#include <ctime>

#include "engine/base/calendar.h"
#include "engine/base/error.h"

namespace xbase {

namespace {


// Gives two uppercase hex digits for error text, so 0xAB gives "AB".
std::string Hex(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{digits[b >> 4], digits[b & 15]};
}

// Because this function never returns, each check in the parser can be a one-line if with no else.
[[noreturn]] void Corrupt(const std::string& name, const std::string& fault) {
  throw Error(ErrorKind::Corruption, name + " is not a valid table: " + fault);
}

// Encrypted and dBASE 7 version bytes are not listed here because the parser rejects them earlier
// as NotSupported.
bool KnownVersion(uint8_t v) {
  switch (v) {
    case 0x03: case 0x07: case 0x30: case 0x31: case 0x32: case 0x43: case 0x63:
    case 0x83: case 0x84: case 0x87: case 0x8B: case 0xCB: case 0xE5: case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

}  // namespace

MemoKind DbfHeader::memoKindFromVersion() const {
  switch (version) {
    case 0x83: case 0x87: return MemoKind::DbtIII;
    case 0x84: case 0x8B: case 0xCB: return MemoKind::DbtIV;
    case 0xE5: return MemoKind::Smt;
    case 0xF5: return MemoKind::Fpt;
    // The Visual FoxPro versions do not encode a memo in the version byte. Only table flag 0x02
    // says a memo file exists.
    case 0x30: case 0x31: case 0x32: return (flags & 0x02) ? MemoKind::Fpt : MemoKind::None;
    default: return MemoKind::None;
  }
}

// A letter whose width does not fit its binary form becomes Text. For example, 'D' is a Date only
// at width 8, and at any other width its bytes are read as text.
Storage StorageFor(char type, uint16_t width, uint8_t version) {
  const bool vfp = version >= 0x30 && version <= 0x32;
  switch (type) {
    case 'C': return Storage::Text;
    case 'N': case 'F': return Storage::Numeric;
    case 'D': return width == 8 ? Storage::Date : Storage::Text;
    case 'L': return Storage::Logical;
    case 'M': case 'G': case 'P': case 'W':
      // Memo-type fields are pointers only at width 10 or 4; any other width is kept as raw text.
      return (width == 10 || width == 4) ? Storage::MemoPointer : Storage::Text;
    case 'B':
      // Visual FoxPro (and Harbour everywhere) store an 8-byte double; other
      // tables keep a binary memo pointer.
      if (width == 8) return Storage::Double;
      return (width == 10 || width == 4) ? Storage::MemoPointer : Storage::Text;
    case 'I': return width == 4 ? Storage::Integer : Storage::Text;
    case 'Y': return width == 8 ? Storage::Currency : Storage::Text;
    case 'O': return width == 8 ? Storage::Double : Storage::Text;
    case 'T': case '@': return width == 8 ? Storage::DateTime : Storage::Text;
    case 'V': case 'Q': return vfp ? Storage::VarText : Storage::Text;
    default: return Storage::Text;
  }
}

DbfHeader ParseDbfHeader(const uint8_t* p, uint64_t available, const std::string& name) {
  if (available < 32) Corrupt(name, "the file is shorter than a table header (32 bytes)");
  DbfHeader h;
  h.version = p[0];
  switch (h.version) {
    case 0x06: case 0x86: case 0xE6: case 0xF6:
      throw Error(ErrorKind::NotSupported, name + " is encrypted and cannot be read");
    case 0x04: case 0x8C:
      throw Error(ErrorKind::NotSupported, name + " is a dBASE 7 table, which is not supported");
    default:
      break;
  }
  if (!KnownVersion(h.version))
    Corrupt(name, "unknown version byte 0x" + Hex(h.version));
  h.year = p[1];
  h.month = p[2];
  h.day = p[3];
  h.recordCount = Le32(p + 4);
  h.headerLength = Le16(p + 8);
  const uint16_t recordLength = Le16(p + 10);
  h.flags = p[28];
  h.languageDriver = p[29];
  // A length of at least 33 leaves room for the terminator and keeps the subtraction in the slot
  // count from going below zero.
  if (h.headerLength < 33)
    Corrupt(name, "header length " + std::to_string(h.headerLength) + " is too small");
  // This check keeps every descriptor read below inside the bytes the caller supplied.
  if (h.headerLength > available)
    Corrupt(name, "header length " + std::to_string(h.headerLength) + " runs past the end of the file");
  // A record is at least its deletion flag; tools that keep geometry elsewhere
  // write tables with no fields at all (record length 1).
  if (recordLength < 1) Corrupt(name, "record length 0 is too small");

  // Descriptors run until the 0x0D terminator; the header length bounds them.
  const bool vfp = h.isVisualFoxPro();
  // Counts only whole descriptors. A header length of 97 gives 2 slots: 32 + 64 bytes of header
  // and descriptors, plus the terminator at byte 96.
  const size_t slots = (h.headerLength - 32u) / 32u;
  bool terminated = false;
  uint32_t offset = 1;
  int nullBits = 0;
  for (size_t i = 0; i < slots; ++i) {
    const uint8_t* f = p + 32 + 32 * i;
    if (f[0] == 0x0D) {
      terminated = true;
      break;
    }
    FieldDescriptor fd;
    size_t len = 0;
    while (len < 11 && f[len] != 0) ++len;
    fd.name.assign(reinterpret_cast<const char*>(f), len);
    while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
    char type = static_cast<char>(f[11]);
    // Lowercase type letters are upper-cased by subtracting 32.
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 32);
    fd.type = type;
    fd.width = f[16];
    fd.decimals = f[17];
    if (type == 'C' && f[17] != 0 && !vfp) {
      // Clipper/FoxPro: a character field's width uses byte 17 as high byte.
      fd.width = static_cast<uint16_t>(f[16] | (f[17] << 8));
      fd.decimals = 0;
    }
    fd.flags = vfp ? f[18] : 0;
    // Offsets start at 1 because byte 0 of each record is the deletion flag.
    fd.offset = offset;
    if (fd.width == 0) Corrupt(name, "field " + fd.name + " has width 0");
    offset += fd.width;
    // This bounds the running total so it can never wrap, and a sum this large could not match a
    // 16-bit record length anyway.
    if (offset > 65536) Corrupt(name, "the fields are longer than a record can be");
    // _NullFlags still takes space in the record offsets, but it is left out of the field list.
    if (vfp && type == '0') {  // _NullFlags: hidden, kept aside
      h.layout.nullFlagsOffset = static_cast<int>(fd.offset);
      h.layout.nullFlagsWidth = fd.width;
      continue;
    }
    fd.storage = StorageFor(type, fd.width, h.version);
    if (vfp) {
      // Bits are handed out in descriptor order: a variable-length field first gets its length
      // bit, then its null bit if flag 0x02 is set.
      if (fd.storage == Storage::VarText) fd.lengthBit = nullBits++;
      if (fd.flags & 0x02) fd.nullBit = nullBits++;
    }
    h.layout.fields.push_back(std::move(fd));
  }
  if (!terminated) {
    const size_t end = 32 + 32 * slots;
    // A few dBASE III writers end the descriptors exactly at the header length.
    if (!((end < h.headerLength && p[end] == 0x0D) || end == h.headerLength))
      Corrupt(name, "the field list has no end marker inside the header length");
  }
  if (offset != recordLength)
    Corrupt(name, "record length " + std::to_string(recordLength) +
                      " does not match the fields (" + std::to_string(offset) + " bytes)");
  h.layout.recordLength = recordLength;
  // This check runs only when a _NullFlags field exists; each of its bytes holds 8 bits.
  if (h.layout.nullFlagsOffset >= 0 && nullBits > h.layout.nullFlagsWidth * 8)
    Corrupt(name, "the _NullFlags field is too short for its nullable fields");
  return h;
}

std::vector<uint8_t> BuildDbfHeader(const DbfHeader& header) {
  const auto& fields = header.layout.fields;
  // The header length is the size of this buffer, so 3 fields give 129 bytes. No Visual FoxPro
  // backlink is added.
  std::vector<uint8_t> out(32 + 32 * fields.size() + 1, 0);
  uint8_t* p = out.data();
  p[0] = header.version;
  p[1] = header.year;
  p[2] = header.month;
  p[3] = header.day;
  PutLe32(p + 4, header.recordCount);
  PutLe16(p + 8, static_cast<uint16_t>(out.size()));
  PutLe16(p + 10, header.layout.recordLength);
  p[28] = header.flags;
  p[29] = header.languageDriver;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* f = p + 32 + 32 * i;
    const FieldDescriptor& fd = fields[i];
    // At most 10 name bytes are copied, so byte 10 always stays as the NUL from the zero fill.
    std::memcpy(f, fd.name.data(), std::min<size_t>(fd.name.size(), 10));
    f[11] = static_cast<uint8_t>(fd.type);
    PutLe32(f + 12, fd.offset);
    f[16] = static_cast<uint8_t>(fd.width & 0xFF);
    // A character field stores the high byte of its width here, which matches how the parser reads
    // it. Width 300 becomes 44 and 1.
    f[17] = fd.type == 'C' ? static_cast<uint8_t>(fd.width >> 8) : fd.decimals;
  }
  out.back() = 0x0D;
  return out;
}

void StampToday(uint8_t* ymd) {
  const std::tm tm = LocalNow();
  // tm_year counts years since 1900, and only its low byte is kept. tm_mon starts at 0, hence the
  // +1 below.
  ymd[0] = static_cast<uint8_t>(tm.tm_year);
  ymd[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  ymd[2] = static_cast<uint8_t>(tm.tm_mday);
}

}  // namespace xbase
