/*
 * Writes the .xlsx zip container front to back. beginMember writes a local header with zero CRC
 * and sizes; write buffers bytes in input_ and deflates whole blocks in parallel once a window
 * fills; writeDeflated joins a piece deflated elsewhere; endMember deflates the rest as the final
 * block and patches the header; finish writes the central directory and end record. CRC and sizes
 * accumulate in members_.back() as blocks are joined, so each member needs begin, writes, end in
 * that order, then finish once. Without finish, the destructor closes and removes the file.
 */
#include "export/xlsx_zip.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "common/utf8_path.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "engine/base/record_ranges.h"
#include "export/biff_bytes.h"
#include "export/crc32.h"
#include "export/fast_deflate.h"

namespace ravolin::excel {

namespace {

// Bytes deflated as one independent block.
constexpr size_t kBlock = size_t(1) << 20;
// This is the largest value a 32-bit zip size or offset field holds; join and finish throw
// NotSupported when a value goes past it.
constexpr uint64_t kZip32Limit = 0xFFFFFFFFu;
constexpr uint16_t kDosTime = 0;                           // 00:00:00
constexpr uint16_t kDosDate = (2000 - 1980) << 9 | 1 << 5 | 1;  // 2000-01-01

}  // namespace

ZipWriter::ZipWriter(const std::string& path) : path_(path) {
  file_ = ravolin::OpenStdioFile(path, "wb");
  if (!file_)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot create " + path + ": " + std::strerror(errno));
  xbase::RecordPass pass;
  // blocks_ keeps one reusable DeflatedPiece per slot of a record pass, so it never grows later.
  blocks_.resize(pass.slots());
}

ZipWriter::~ZipWriter() {
  if (file_) {
    std::fclose(file_);
    if (!finished_) xbase::RemoveFile(path_);
  }
}

void ZipWriter::put(const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, file_) != size)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot write " + path_ + ": " + std::strerror(errno));
  // offset_ counts every byte put, giving each member's local-header offset and the central
  // directory's start.
  offset_ += size;
}

void ZipWriter::beginMember(const std::string& name) {
  Member m;
  m.name = name;
  m.offset = offset_;
  members_.push_back(m);
  // The CRC and both sizes (bytes 14 to 25) stay zero here; endMember overwrites them once the
  // member is complete.
  uint8_t h[30] = {};
  PutLe32(h, 0x04034b50);
  PutLe16(h + 4, 20);
  PutLe16(h + 6, 0x0800);
  PutLe16(h + 8, 8);
  PutLe16(h + 10, kDosTime);
  PutLe16(h + 12, kDosDate);
  PutLe16(h + 26, static_cast<uint16_t>(name.size()));
  put(h, sizeof h);
  put(name.data(), name.size());
  // The new member starts with crc 0, the CRC of no bytes, so crc32_combine can fold the first
  // block into it.
  input_.clear();
}

void ZipWriter::write(std::string_view bytes) {
  input_.append(bytes);
  // A window of blocks at a time, so that each thread has one or two.
  if (input_.size() >= kBlock * blocks_.size()) deflateInput(Rest::Keep);
}

void DeflatedPiece::deflate(std::string_view bytes, bool last) {
  size = bytes.size();
  crc = Crc32(0, bytes.data(), bytes.size());
  DeflateFast(bytes, last, deflated);
}

void ZipWriter::join(const DeflatedPiece& b) {
  Member& m = members_.back();
  // crc32_combine gives the CRC of the member's bytes followed by the block's, from the two CRCs
  // and the block's uncompressed length.
  m.crc = static_cast<uint32_t>(crc32_combine(m.crc, b.crc, static_cast<z_off_t>(b.size)));
  m.size += b.size;
  put(b.deflated.data(), b.deflated.size());
  m.compressed += b.deflated.size();
  if (m.size > kZip32Limit || offset_ > kZip32Limit)
    throw xbase::Error(xbase::ErrorKind::NotSupported, "the workbook is too large (over 4 GB): " + path_);
}

void ZipWriter::writeDeflated(const DeflatedPiece& piece) {
  // The flush comes first so every byte from write() precedes the piece in the stream; the tail
  // becomes a sync-flushed block, never a final one.
  deflateInput(Rest::Flush);
  join(piece);
}

void ZipWriter::deflateInput(Rest rest) {
  const size_t whole = input_.size() / kBlock;
  // The bytes after the whole blocks: kept for more to come, made a block
  // of their own (when there are any), or the member's last block (may be
  // empty).
  const size_t count = rest == Rest::Finish ? whole + 1
                       : rest == Rest::Flush && input_.size() % kBlock ? whole + 1
                                                                        : whole;
  if (count == 0) return;
  xbase::RecordPass pass;
  pass.last = uint32_t(count);
  pass.rangeRecords = 1;  // a block a range
  size_t taken = 0;  // input bytes of the blocks joined so far
  xbase::RunRecordPass(
      pass,
      [&](unsigned slot, uint32_t first, uint32_t) {
        // Records are numbered from 1, so block `first` starts at (first - 1) * kBlock; the last
        // block is shorter when the tail is partial.
        const size_t at = (first - 1) * kBlock;
        const std::string_view bytes = std::string_view(input_).substr(at, kBlock);
        blocks_[slot].deflate(bytes, rest == Rest::Finish && first == count);
      },
      [&](unsigned slot) {
        join(blocks_[slot]);
        // taken counts only the input bytes of joined blocks, so exactly those are erased
        // afterwards.
        taken += blocks_[slot].size;
        return true;
      });
  // The erase waits until the pass ends, so the views into input_ stay valid while the blocks
  // deflate.
  input_.erase(0, taken);
}

void ZipWriter::endMember() {
  deflateInput(Rest::Finish);
  const Member& m = members_.back();
  // These casts lose no bits, because join throws once the size or the file offset passes 4 GiB,
  // and the compressed bytes lie within the offset.
  uint8_t sizes[12];
  PutLe32(sizes, m.crc);
  PutLe32(sizes + 4, static_cast<uint32_t>(m.compressed));
  PutLe32(sizes + 8, static_cast<uint32_t>(m.size));
  // The code seeks back to the local header's CRC field, writes the CRC and both sizes, then
  // returns to the end so later puts append.
  if (std::fseek(file_, static_cast<long>(m.offset + 14), SEEK_SET) != 0 ||
      std::fwrite(sizes, 1, 12, file_) != 12 || std::fseek(file_, 0, SEEK_END) != 0)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot write " + path_ + ": " + std::strerror(errno));
}

void ZipWriter::finish() {
  const uint64_t cdStart = offset_;
  for (const Member& m : members_) {
    uint8_t h[46] = {};
    PutLe32(h, 0x02014b50);
    PutLe16(h + 4, 20);
    PutLe16(h + 6, 20);
    PutLe16(h + 8, 0x0800);
    PutLe16(h + 10, 8);
    PutLe16(h + 12, kDosTime);
    PutLe16(h + 14, kDosDate);
    PutLe32(h + 16, m.crc);
    PutLe32(h + 20, static_cast<uint32_t>(m.compressed));
    PutLe32(h + 24, static_cast<uint32_t>(m.size));
    PutLe16(h + 28, static_cast<uint16_t>(m.name.size()));
    PutLe32(h + 42, static_cast<uint32_t>(m.offset));
    put(h, sizeof h);
    put(m.name.data(), m.name.size());
  }
  uint8_t e[22] = {};
  PutLe32(e, 0x06054b50);
  PutLe16(e + 8, static_cast<uint16_t>(members_.size()));
  PutLe16(e + 10, static_cast<uint16_t>(members_.size()));
  PutLe32(e + 12, static_cast<uint32_t>(offset_ - cdStart));
  PutLe32(e + 16, static_cast<uint32_t>(cdStart));
  put(e, sizeof e);
  // The check comes after the end record is written, so an over-large file throws with file_ still
  // set, and the destructor closes and removes it.
  if (offset_ > kZip32Limit)
    throw xbase::Error(xbase::ErrorKind::NotSupported, "the workbook is too large (over 4 GB): " + path_);
  std::FILE* f = file_;
  // file_ is cleared before fclose so the destructor never closes it again; a failed close removes
  // the file here instead.
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    xbase::RemoveFile(path_);
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot write " + path_ + ": " + std::strerror(errno));
  }
  finished_ = true;
}

}  // namespace ravolin::excel
