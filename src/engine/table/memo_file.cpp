/*
 * Reads and writes memo text in FPT, DBT (dBASE III and IV) and SMT files behind the MemoFile
 * interface. Each format turns the pointer stored in the record into a block, then reads at block
 * * blockSize_ through ensureMapped and bytesAt. Those two grow the mapping when the file has
 * grown, and report a short or cut file as Error(Corruption). Writes append new blocks: under a
 * lock on byte 0 they take the larger of the header's next-free block and the end of the file,
 * check the pointer can hold it, write the data, advance the header, and only then fill in the
 * record's pointer. readMapped runs a read that may use only the current mapping.
 */
#include "engine/base/byte_order.h"
#include "engine/table/memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error.h"

namespace xbase {

namespace {

constexpr uint32_t kHeaderBytes = 512;
constexpr uint64_t kMaxBlock = 0xFFFFFFFFu;

// Set while this thread reads through readMapped(): a read that would have
// to map the file anew stops with MappingStale instead.
thread_local bool t_mappingOnly = false;
// Thrown by ensureMapped and bytesAt only while t_mappingOnly is set; readMapped catches it.
struct MappingStale {};

// ---------------------------------------------------------------- FPT
class FptMemo final : public MemoFile {
 public:
  FptMemo(PlatformFile f) : MemoFile(MemoKind::Fpt, std::move(f)) {
    uint8_t h[8];
    if (file_.size() < 8) corrupt("the file is shorter than its header");
    file_.read(0, h, 8);
    // In FPT the next-free block is big-endian at +0 and the block size at +4. If the 32-bit value
    // is above 0xFFFF, only +6..7 are used, so 00 00 00 40 and 12 34 00 40 both give 64.
    uint32_t bs = Be32(h + 4);  // +4..7 read as one BE value, as +6 uint16 BE
    if (bs > 0xFFFF) bs = h[6] << 8 | h[7];
    if (bs == 0) {
      // Every read and write of this file fails with this fault; the table
      // still opens, so its other fields can be read.
      headerFault_ = "block size 0 in the header: the memos cannot be found";
      // A nonzero size is kept so offsets can still be computed. headerFault_ then stops each read
      // of a nonzero pointer, each non-empty write, and zap.
      bs = 512;
    }
    blockSize_ = bs;
    // This is the first block past the 512-byte header: with 64-byte blocks it is block 8.
    firstBlock_ = BlocksFor(kHeaderBytes, blockSize_);
  }

  bool isEmpty(std::span<const uint8_t> p) const override {
    return blockOf(p) == 0;
  }

  // An FPT block holds the type at +0, the length big-endian at +4, and the data from +8.
  std::string read(std::span<const uint8_t> p) const override {
    uint64_t block = blockOf(p);
    if (block == 0) return {};
    if (!headerFault_.empty()) corrupt(headerFault_);
    if (block < firstBlock_) corrupt("memo block " + std::to_string(block) + " lies inside the header");
    uint64_t off = block * blockSize_;
    // The 8-byte block header is mapped and checked first, because the length checked next is read
    // from it.
    if (!ensureMapped(off, 8))
      corrupt("memo block " + std::to_string(block) + " lies past the end of the file");
    uint32_t len = Be32(at(off + 4));
    if (!ensureMapped(off + 8, len))
      corrupt("memo block " + std::to_string(block) + " (" + std::to_string(len) +
              " bytes) runs past the end of the file");
    return bytesAt(off + 8, len);
  }

  void write(std::string_view content, std::span<uint8_t> newPtr, bool binary, bool shared) override {
    if (content.empty()) {
      clearPointer(newPtr);
      return;
    }
    if (!headerFault_.empty()) corrupt(headerFault_);
    // The limit keeps the 8 header bytes plus the content within 32 bits.
    if (content.size() > 0xFFFFFFFFu - 8) throw Error(ErrorKind::NotSupported, name() + ": memo too long");
    const uint64_t need = BlocksFor(8 + content.size(), blockSize_);
    std::vector<uint8_t> buf(8 + content.size());
    // Type 1 marks text and 0 marks binary data.
    PutBe32(buf.data(), binary ? 0 : 1);
    PutBe32(buf.data() + 4, static_cast<uint32_t>(content.size()));
    std::memcpy(buf.data() + 8, content.data(), content.size());
    // The lock is held from reading the header's next-free pointer until it is written back, so
    // the block is chosen and claimed under one lock on byte 0.
    RangeLock lock(file_, 0, 1, shared);
    uint8_t h[4];
    file_.read(0, h, 4);
    const uint64_t block = std::max(allocationStart(Be32(h)), firstBlock_);
    // checkRoom throws before anything is written, so a full file leaves both the file and the
    // record as they were.
    checkRoom(block, need, newPtr);
    buf.resize(need * blockSize_, 0);  // whole blocks, so the next one starts clean
    file_.write(block * blockSize_, buf.data(), buf.size());
    PutBe32(h, static_cast<uint32_t>(block + need));
    file_.write(0, h, 4);
    // The record's pointer is set last, after the data and the header are in the file.
    EncodeBlockPointer(newPtr, block);
  }

  void zap() override {
    if (!headerFault_.empty()) corrupt(headerFault_);
    // The file is cut back to its header blocks, the next-free pointer reset to firstBlock_, and
    // the mapping renewed for the new size.
    uint64_t header = firstBlock_ * blockSize_;
    file_.truncate(header);
    uint8_t h[4];
    PutBe32(h, static_cast<uint32_t>(firstBlock_));
    file_.write(0, h, 4);
    file_.remap();
  }

 private:
  uint64_t firstBlock_ = 8;
};

// ---------------------------------------------------------------- DBT
class DbtMemo final : public MemoFile {
 public:
  // Blocks are 512 bytes unless a dBASE IV file holds a 16-bit little-endian size of 64 or more at
  // +20.
  DbtMemo(MemoKind kind, PlatformFile f) : MemoFile(kind, std::move(f)) {
    if (file_.size() < 4) corrupt("the file is shorter than its header");
    blockSize_ = 512;
    if (kind_ == MemoKind::DbtIV && file_.size() >= 22) {
      uint8_t h[2];
      file_.read(20, h, 2);
      uint16_t bs = Le16(h);
      if (bs >= 64) blockSize_ = bs;  // smaller values are not dBASE IV's
    }
  }

  bool isEmpty(std::span<const uint8_t> p) const override {
    return blockOf(p) == 0;
  }

  std::string read(std::span<const uint8_t> p) const override {
    uint64_t block = blockOf(p);
    if (block == 0) return {};
    uint64_t off = block * blockSize_;
    if (!ensureMapped(off, 1))
      corrupt("memo block " + std::to_string(block) + " lies past the end of the file");
    // A dBASE IV block starts FF FF 08 00 followed by a little-endian length that counts those 8
    // bytes, so length 20 returns 12 bytes from +8. A block without that mark is read as dBASE III
    // text, even in a dBASE IV file.
    if (kind_ == MemoKind::DbtIV && ensureMapped(off, 8) && at(off)[0] == 0xFF &&
        at(off)[1] == 0xFF && at(off)[2] == 0x08 && at(off)[3] == 0x00) {
      uint32_t len = Le32(at(off + 4));
      if (len < 8 || !ensureMapped(off, len))
        corrupt("memo block " + std::to_string(block) + " (" + std::to_string(len) +
                " bytes) runs past the end of the file");
      return bytesAt(off + 8, len - 8);
    }
    // dBASE III: the text runs to the first 0x1A (or the end of the file).
    uint64_t size = file_.mappedSize();
    const uint8_t* start = at(off);
    // memchr searches only to the end of the mapping; ensureMapped(off, 1) above returned true
    // only with off inside it.
    const void* end = std::memchr(start, 0x1A, size - off);
    size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - start) : size - off;
    return bytesAt(off, n);
  }

  void write(std::string_view content, std::span<uint8_t> newPtr, bool, bool shared) override {
    if (content.empty()) {
      clearPointer(newPtr);
      return;
    }
    if (content.size() > 0xFFFFFFFFu - 8) throw Error(ErrorKind::NotSupported, name() + ": memo too long");
    std::vector<uint8_t> buf;
    if (kind_ == MemoKind::DbtIV) {
      buf.resize(8 + content.size());
      // The written dBASE IV length counts the 8 header bytes, matching how read subtracts them.
      buf[0] = 0xFF; buf[1] = 0xFF; buf[2] = 0x08; buf[3] = 0x00;
      PutLe32(buf.data() + 4, static_cast<uint32_t>(buf.size()));
      std::memcpy(buf.data() + 8, content.data(), content.size());
    } else {
      // A III memo is read up to its first 0x1A, so content holding that byte could not be read
      // back whole. Two 0x1A bytes then close the text.
      if (content.find('\x1A') != std::string_view::npos)
        throw Error(ErrorKind::NotSupported,
                    name() + " cannot hold data containing the byte 1A (a dBASE III memo ends there)");
      buf.assign(content.begin(), content.end());
      buf.push_back(0x1A);
      buf.push_back(0x1A);
    }
    const uint64_t need = BlocksFor(buf.size(), blockSize_);
    RangeLock lock(file_, 0, 1, shared);
    uint8_t h[4];
    file_.read(0, h, 4);
    // Block 0 holds the header, so a memo starts at block 1 at the earliest.
    const uint64_t block = std::max<uint64_t>(allocationStart(Le32(h)), 1);
    checkRoom(block, need, newPtr);
    buf.resize(need * blockSize_, 0);
    file_.write(block * blockSize_, buf.data(), buf.size());
    PutLe32(h, static_cast<uint32_t>(block + need));
    file_.write(0, h, 4);
    EncodeBlockPointer(newPtr, block);
  }

  void zap() override {
    // The header is kept as whole blocks of at least 512 bytes. 512-byte blocks leave next-free 1,
    // 64-byte blocks leave 8, and 1024-byte blocks leave 1.
    uint64_t header = std::max<uint64_t>(blockSize_, kHeaderBytes);
    file_.truncate(header);
    uint8_t h[4];
    PutLe32(h, static_cast<uint32_t>(header / blockSize_));
    file_.write(0, h, 4);
    file_.remap();
  }
};

// ---------------------------------------------------------------- SMT
class SmtMemo final : public MemoFile {
 public:
  explicit SmtMemo(PlatformFile f) : MemoFile(MemoKind::Smt, std::move(f)) {
    if (file_.size() < 8) corrupt("the file is shorter than its header");
    uint8_t h[8];
    file_.read(0, h, 8);
    // The SMT block size is little-endian at +4 and must lie in 1..65536.
    blockSize_ = Le32(h + 4);
    if (blockSize_ == 0 || blockSize_ > 0x10000)
      corrupt("block size " + std::to_string(blockSize_) + " is not valid");
    firstBlock_ = BlocksFor(kHeaderBytes, blockSize_);
  }

  // The SMT pointer in the record takes 10 bytes: type (uint16 LE), length (uint32 LE) and block
  // (uint32 LE).
  struct Pointer {
    uint16_t type;
    uint32_t length;
    uint32_t block;
  };
  static Pointer Decode(std::span<const uint8_t> p) {
    // A pointer shorter than 10 bytes decodes as all zeros, which Blank treats as no memo.
    if (p.size() < 10) return {0, 0, 0};
    return {Le16(p.data()), Le32(p.data() + 2), Le32(p.data() + 6)};
  }
  static bool Blank(const Pointer& ptr) {
    // 0x2020 is two blanks, which is what clearPointer leaves in the type.
    return ptr.type == 0x2020 || ptr.type == 0 || ptr.length == 0;
  }

  bool isEmpty(std::span<const uint8_t> p) const override { return Blank(Decode(p)); }

  std::string read(std::span<const uint8_t> p) const override {
    Pointer ptr = Decode(p);
    if (Blank(ptr)) return {};
    if (ptr.block < firstBlock_)
      corrupt("memo block " + std::to_string(ptr.block) + " lies inside the header");
    uint64_t off = uint64_t{ptr.block} * blockSize_;
    if (!ensureMapped(off, ptr.length))
      corrupt("memo block " + std::to_string(ptr.block) + " (" + std::to_string(ptr.length) +
              " bytes) runs past the end of the file");
    return bytesAt(off, ptr.length);
  }

  void write(std::string_view content, std::span<uint8_t> newPtr, bool, bool shared) override {
    if (content.empty()) {
      clearPointer(newPtr);
      return;
    }
    if (content.size() > 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, name() + ": memo too long");
    if (newPtr.size() < 10) throw Error(ErrorKind::NotSupported, name() + ": a memo pointer here takes 10 bytes");
    // The pointer carries the exact length, so only the content bytes are written, with no
    // padding. need still counts whole blocks, because the next-free pointer moves by blocks.
    const uint64_t need = BlocksFor(content.size(), blockSize_);
    RangeLock lock(file_, 0, 1, shared);
    uint8_t h[4];
    file_.read(0, h, 4);
    const uint64_t block = std::max(allocationStart(Le32(h)), firstBlock_);
    checkRoom(block, need, newPtr);
    file_.write(block * blockSize_, content.data(), content.size());
    PutLe32(h, static_cast<uint32_t>(block + need));
    file_.write(0, h, 4);
    // The type is set to 1, which is never Blank.
    PutLe16(newPtr.data(), 1);
    PutLe32(newPtr.data() + 2, static_cast<uint32_t>(content.size()));
    PutLe32(newPtr.data() + 6, static_cast<uint32_t>(block));
  }

  void zap() override {
    // After truncating to the header, the next-free pointer is reset to firstBlock_ and the free
    // list from +18 is zeroed.
    file_.truncate(kHeaderBytes);
    uint8_t h[4];
    PutLe32(h, static_cast<uint32_t>(firstBlock_));
    file_.write(0, h, 4);
    std::vector<uint8_t> noFreeList(kHeaderBytes - 18, 0);  // free-list count and items
    file_.write(18, noFreeList.data(), noFreeList.size());
    file_.remap();
  }

  // Blanks make the type 0x2020, so isEmpty holds for a cleared SMT pointer.
  void clearPointer(std::span<uint8_t> p) const override { std::fill(p.begin(), p.end(), ' '); }

 private:
  uint64_t firstBlock_ = 16;
};

}  // namespace

// A 4-byte pointer is a binary little-endian block number; any other size holds decimal digits
// between optional blanks or NULs. "      1234" gives 1234 and an all-blank pointer gives 0. "12
// 34", any other byte, or a value past 0xFFFFFFFF gives false.
bool ParseBlockPointer(std::span<const uint8_t> p, uint64_t* block) {
  *block = 0;
  if (p.size() == 4) {
    *block = Le32(p.data());
    return true;
  }
  uint64_t v = 0;
  size_t i = 0;
  while (i < p.size() && (p[i] == ' ' || p[i] == 0)) ++i;
  for (; i < p.size() && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > kMaxBlock) return false;
  }
  for (; i < p.size(); ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  *block = v;
  return true;
}

// The same parse as ParseBlockPointer, but a pointer that is not a block number throws Corruption
// naming fileName.
uint64_t DecodeBlockPointer(std::span<const uint8_t> p, const std::string& fileName) {
  uint64_t block = 0;
  if (!ParseBlockPointer(p, &block))
    throw Error(ErrorKind::Corruption, "memo pointer '" + std::string(p.begin(), p.end()) + "' for " + fileName +
                                           " is not a block number");
  return block;
}

// Decimal pointers are right-aligned in blanks, so block 42 in a 10-byte pointer gives 8 blanks
// and "42". A number longer than the pointer, or a 4-byte value past 32 bits, throws NotSupported
// before anything is written.
void EncodeBlockPointer(std::span<uint8_t> p, uint64_t block) {
  std::string digits = std::to_string(block);
  if ((p.size() == 4 && block > kMaxBlock) || (p.size() != 4 && digits.size() > p.size()))
    throw Error(ErrorKind::NotSupported, "memo block " + digits + " does not fit a " + std::to_string(p.size()) +
                                             "-byte memo pointer");
  if (p.size() == 4) {
    PutLe32(p.data(), static_cast<uint32_t>(block));
    return;
  }
  std::fill(p.begin(), p.end(), ' ');
  std::memcpy(p.data() + p.size() - digits.size(), digits.data(), digits.size());
}

void MemoFile::clearPointer(std::span<uint8_t> p) const {
  // Zeros in a binary pointer and blanks in a decimal one both parse as block 0, the empty memo.
  std::fill(p.begin(), p.end(), p.size() == 4 ? 0 : ' ');
}

uint64_t MemoFile::blockOf(std::span<const uint8_t> pointer) const {
  uint64_t block = 0;
  if (!ParseBlockPointer(pointer, &block))
    corrupt("memo pointer '" + std::string(pointer.begin(), pointer.end()) + "' is not a block number");
  return block;
}

bool MemoFile::readMapped(std::span<const uint8_t> pointer, std::string& out) const {
  // The flag is set for the read and cleared by the destructor on every way out, exceptions
  // included.
  struct MappingOnly {
    MappingOnly() { t_mappingOnly = true; }
    ~MappingOnly() { t_mappingOnly = false; }
  } scope;
  try {
    // out grows only when read returns. A read that would need a new mapping returns false with
    // out unchanged, and other errors pass through.
    out += read(pointer);
    return true;
  } catch (const MappingStale&) {
    return false;
  }
}

bool MemoFile::ensureMapped(uint64_t offset, uint64_t length) const {
  // Within the current mapping this is answered at once. Otherwise the file's size is asked for
  // and the mapping grown to it when the range fits; false means the range lies past the end of
  // the file.
  if (offset + length <= file_.mappedSize()) return true;
  if (t_mappingOnly) throw MappingStale{};
  const uint64_t now = file_.size();
  if (offset + length > now) return false;
  file_.grownTo(now);
  return offset + length <= file_.mappedSize();
}

std::string MemoFile::name() const { return FileBaseName(file_.path()); }

std::string MemoFile::bytesAt(uint64_t offset, size_t length) const {
  // The copy is taken before the cut check, so a file cut during the copy is still caught. A
  // failed remap is ignored, since Corruption is thrown either way.
  std::string out(reinterpret_cast<const char*>(at(offset)), length);
  if (file_.cutWhileMapped()) {
    if (t_mappingOnly) throw MappingStale{};
    try {
      file_.remap();
    } catch (const Error&) {
    }
    corrupt("the file was cut while it was read");
  }
  return out;
}

void MemoFile::corrupt(const std::string& fault) const {
  throw Error(ErrorKind::Corruption, name() + ": " + fault);
}

void MemoFile::checkRoom(uint64_t block, uint64_t blocks, std::span<const uint8_t> pointer) const {
  // The pointer must hold the block number and the header's next-free
  // pointer (32 bits in every format) the block after the new memo.
  uint64_t limit = kMaxBlock;
  // Decimal pointers under 10 bytes hold at most 10^n - 1, so an 8-byte pointer allows block
  // 99,999,999. SMT pointers are binary and keep the 32-bit limit.
  if (pointer.size() != 4 && kind_ != MemoKind::Smt && pointer.size() < 10) {
    limit = 1;
    for (size_t i = 0; i < pointer.size(); ++i) limit *= 10;
    limit -= 1;
  }
  // block + blocks becomes the header's next-free pointer, so it too must fit in 32 bits.
  if (block + blocks > kMaxBlock || block > limit)
    throw Error(ErrorKind::NotSupported, name() + " is full: block " + std::to_string(block) +
                                             " does not fit the memo pointer");
}

uint64_t MemoFile::allocationStart(uint32_t headerNextFree) const {
  // A next-free pointer below the end of the file would hand out blocks that
  // memos may still use; the end of the file is always safe.
  return std::max<uint64_t>(headerNextFree, BlocksFor(file_.size(), blockSize_));
}

std::unique_ptr<MemoFile> MemoFile::Open(MemoKind kind, const std::string& path, bool writable,
                                         FileFaults* faults) {
  PlatformFile f;
  f.open(path, writable, OpenLock::None);
  // The fault hooks are attached before the format's constructor reads the header.
  f.setFaults(faults);
  switch (kind) {
    case MemoKind::Fpt: return std::unique_ptr<MemoFile>(new FptMemo(std::move(f)));
    case MemoKind::Smt: return std::unique_ptr<MemoFile>(new SmtMemo(std::move(f)));
    case MemoKind::DbtIII:
    case MemoKind::DbtIV: return std::unique_ptr<MemoFile>(new DbtMemo(kind, std::move(f)));
    case MemoKind::None: break;
  }
  // MemoKind::None has no memo format, so it ends here.
  throw Error(ErrorKind::InvalidArgument, "no memo format for " + path);
}

void MemoFile::CreateEmpty(MemoKind kind, const std::string& path, FileFaults* faults) {
  // Every new file gets a zeroed 512-byte header. FPT and SMT use 64-byte blocks with next-free
  // 512 / 64 = 8: FPT big-endian with the size at +6..7, SMT little-endian with the size at +4 and
  // a signature at +8. DBT starts with next-free 1, and dBASE IV also stores the block size 512 at
  // +20.
  std::vector<uint8_t> h(kHeaderBytes, 0);
  switch (kind) {
    case MemoKind::Fpt: {
      constexpr uint32_t kBlock = 64;
      PutBe32(h.data(), kHeaderBytes / kBlock);
      h[6] = 0;
      h[7] = kBlock;
      break;
    }
    case MemoKind::Smt: {
      constexpr uint32_t kBlock = 64;
      PutLe32(h.data(), kHeaderBytes / kBlock);
      PutLe32(h.data() + 4, kBlock);
      std::memcpy(h.data() + 8, "SIxMemo", 7);
      break;
    }
    case MemoKind::DbtIII:
      PutLe32(h.data(), 1);
      break;
    case MemoKind::DbtIV:
      PutLe32(h.data(), 1);
      PutLe16(h.data() + 20, 512);
      break;
    case MemoKind::None:
      // No file is created for MemoKind::None.
      return;
  }
  PlatformFile f;
  f.create(path);
  f.setFaults(faults);
  f.write(0, h.data(), h.size());
  f.sync();
}

const char* MemoExtension(MemoKind k) {
  switch (k) {
    case MemoKind::Fpt: return ".fpt";
    case MemoKind::Smt: return ".smt";
    case MemoKind::DbtIII:
    case MemoKind::DbtIV: return ".dbt";
    case MemoKind::None: break;
  }
  // A table without memos has no memo extension: "".
  return "";
}

}  // namespace xbase
