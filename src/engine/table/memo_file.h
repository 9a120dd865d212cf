// Memo files: the contents of memo and blob fields, outside the records. A
// record holds a pointer (4 or 10 bytes); the memo file holds the bytes.
//
// Three formats, chosen by the memo file's extension:
//
//   .fpt (FoxPro)   header block: +0 next free block (uint32 BE), +6 block
//                   size (uint16 BE); header 512 bytes. Each memo: +0 item
//                   type (uint32 BE: 0 picture/binary, 1 text, 2 object),
//                   +4 length (uint32 BE), +8 data. Pointer: 10 ASCII digits,
//                   or uint32 LE in Visual FoxPro tables (width 4).
//   .dbt (dBASE)    +0 next free block (uint32 LE); blocks of 512 bytes.
//                   dBASE III: data runs to the first 0x1A (we write 1A 1A).
//                   dBASE IV: block size at +20 (uint16 LE); each memo
//                   +0 FF FF 08 00, +4 length including these 8 bytes (LE).
//   .smt            +0 next free block (uint32 LE), +4 block size (uint32 LE),
//                   +8 "SIxMemo", +18 free-list count (we keep 0); header 512
//                   bytes. Data has no block header: the record's 10-byte
//                   pointer holds +0 type (uint16 LE, 1 = data, 0x2020 blank),
//                   +2 length (uint32 LE), +6 block (uint32 LE). The file is
//                   not padded to whole blocks.
//
// New files: .fpt and .smt get 64-byte blocks after a 512-byte header (so
// the first memo is block 8), .dbt 512-byte blocks (first memo block 1).
// In .smt files the header's free list is never used or filled: freed space
// stays unused, which every SIx-style reader accepts, and the type word of
// every stored item is 1 (data), for text and pictures alike.
//
// Writing (all formats), copy-on-write: a new content always goes to fresh
// blocks at the end of the file (the next free block, never below the end
// of the file), and the header's next-free pointer is moved past it; only
// then does the caller write the record's new pointer. Blocks already in the
// file are never written over, so a stop at any moment leaves the record
// with its old memo or its new one, and a block two records share (damaged
// tables have them) keeps its content for the other record. Freed space is
// not reused until a pack. A block number the pointer cannot hold is an
// Error, never a cut number.
//
// A block size of 0 in an .fpt header is a fault, not taken as some other
// size: the file opens (headerFault() names it) and every memo read or write
// throws Error(Corruption) naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/table/dbf_header.h"
#include "engine/base/platform_file.h"

namespace xbase {

class MemoFile {
 public:
  virtual ~MemoFile() = default;

  // Opens an existing memo file of `kind`. Throws Error (IOError, Corruption).
  // `faults` (may be null) sees every write (platform_file.h).
  static std::unique_ptr<MemoFile> Open(MemoKind kind, const std::string& path, bool writable,
                                        FileFaults* faults = nullptr);
  // Writes a new, empty memo file (what CreateExec and zap leave behind).
  static void CreateEmpty(MemoKind kind, const std::string& path, FileFaults* faults = nullptr);

  MemoKind kind() const { return kind_; }
  const std::string& path() const { return file_.path(); }
  // Makes every write so far durable.
  void sync() { file_.sync(); }
  uint32_t blockSize() const { return blockSize_; }
  // A fault of the header that makes every memo unreadable ("" when none);
  // the file still opens, and each read and write throws it.
  const std::string& headerFault() const { return headerFault_; }

  // True when the pointer bytes point at nothing.
  virtual bool isEmpty(std::span<const uint8_t> pointer) const = 0;
  // The memo's bytes. Throws Error(Corruption) naming the file and block when
  // the pointer or the block's length leads outside the file.
  virtual std::string read(std::span<const uint8_t> pointer) const = 0;
  // read() without changing the mapping, so that many threads may call it
  // at once as long as none calls anything else: false (and `out`
  // untouched) when the memo lies past what is mapped now or the file was
  // cut under the mapping; then read() under exclusive use maps anew and
  // tells which. Faults of the memo itself throw as from read().
  bool readMapped(std::span<const uint8_t> pointer, std::string& out) const;
  // Stores `content` in fresh blocks at the end of the file and writes the
  // pointer to it into `newPointer` (the field's width; blank for an empty
  // content). `binary` selects the item type where the format keeps one.
  // `shared`: take the memo lock around the allocation.
  virtual void write(std::string_view content, std::span<uint8_t> newPointer, bool binary, bool shared) = 0;
  // Empties the file: header only, next free block right after it.
  virtual void zap() = 0;

  // Blank pointer of the given width.
  virtual void clearPointer(std::span<uint8_t> pointer) const;

 protected:
  MemoFile(MemoKind kind, PlatformFile file) : kind_(kind), file_(std::move(file)) {}
  // Makes sure [offset, offset+length) lies inside the mapping; re-maps when
  // the file grew since. False when the file is shorter.
  bool ensureMapped(uint64_t offset, uint64_t length) const;
  const uint8_t* at(uint64_t offset) const { return file_.data() + offset; }
  // The bytes [offset, offset + length) of the mapping, inside it. Throws
  // Error(Corruption) "the file was cut while it was read" when another
  // program cut the file under this read or an earlier one (what was read
  // past the cut is the guard's zeros, PlatformFile::data), after mapping
  // the file anew so that later reads meet its real end.
  std::string bytesAt(uint64_t offset, size_t length) const;
  std::string name() const;
  [[noreturn]] void corrupt(const std::string& fault) const;
  // Block number of a pointer; Error(Corruption) naming the file when the
  // pointer is not one.
  uint64_t blockOf(std::span<const uint8_t> pointer) const;
  // Throws Error(NotSupported) when `blocks` blocks at `block` would not fit
  // the file's 32-bit block numbers or `pointer`'s width.
  void checkRoom(uint64_t block, uint64_t blocks, std::span<const uint8_t> pointer) const;
  // First block number that no memo uses yet (under the memo lock).
  uint64_t allocationStart(uint32_t headerNextFree) const;

  MemoKind kind_;
  mutable PlatformFile file_;
  uint32_t blockSize_ = 512;
  std::string headerFault_;
};

// Block number of a 10-byte ASCII or 4-byte binary pointer (0 = empty).
// Throws Error(Corruption) for a 10-byte pointer that is not digits.
uint64_t DecodeBlockPointer(std::span<const uint8_t> pointer, const std::string& fileName);
// The same without throwing: false when the pointer is not a block number.
bool ParseBlockPointer(std::span<const uint8_t> pointer, uint64_t* block);
// Throws Error(NotSupported) when `block` does not fit the pointer's width.
void EncodeBlockPointer(std::span<uint8_t> pointer, uint64_t block);

// How many blocks of `blockSize` bytes hold `bytes` (the last one partly).
inline uint64_t BlocksFor(uint64_t bytes, uint64_t blockSize) { return (bytes + blockSize - 1) / blockSize; }
// The file extension of a memo kind (".fpt", ".smt", ".dbt"; "" for none).
const char* MemoExtension(MemoKind kind);

}  // namespace xbase
