/*
 * Writes a compound file holding one stream. The constructor reserves the header sector with
 * zeros, write() appends stream bytes through a 64 KB buffer so they fill sectors from 0 upward,
 * and patch() rewrites earlier bytes in the buffer or in the file. finish() pads the stream,
 * appends FAT, DIFAT and directory sectors after it, then seeks back to fill the header.
 * ComputeCfbLayout supplies the sector counts those structures need. Without a completed finish()
 * the destructor deletes the file.
 */
#include "export/cfb_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/utf8_path.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "export/biff_bytes.h"

namespace ravolin::excel {

namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr uint32_t kFatEntriesPerSector = kCfbSectorSize / 4;          // 128
// The last four bytes of each DIFAT sector link to the next one, so only 127 entries hold FAT
// sector numbers.
constexpr uint32_t kDifatEntriesPerSector = kCfbSectorSize / 4 - 1;    // 127
constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Rounds up: CeilDiv(1001, 128) is 8. The result is cut to 32 bits.
uint32_t CeilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
[[noreturn]] void ThrowIo(const std::string& path, const char* what) {
  throw xbase::Error(xbase::ErrorKind::IOError,
                     std::string(what) + " " + path + ": " + std::strerror(errno));
}

// One 128-byte directory entry.
void PutDirEntry(uint8_t* e, const std::u16string& name, uint8_t type, uint32_t left,
                 uint32_t right, uint32_t child, uint32_t start, uint32_t size) {
  std::memset(e, 0, 128);
  for (size_t i = 0; i < name.size(); ++i) PutLe16(e + 2 * i, name[i]);
  // The length counts the terminating null: "Workbook" (8 units) gives 18. Unused entries get 0.
  PutLe16(e + 64, static_cast<uint16_t>(name.empty() ? 0 : (name.size() + 1) * 2));
  e[66] = type;
  // With no siblings and no other children, an all-black tree is valid.
  e[67] = 1;  // black
  PutLe32(e + 68, left);
  PutLe32(e + 72, right);
  PutLe32(e + 76, child);
  PutLe32(e + 116, start);
  PutLe32(e + 120, size);
}

}  // namespace

// Example: 1000 stream sectors give 1001 in total and 8 FAT sectors, hence 1009 in total, which
// still needs 8, so the loop stops.
CfbLayout ComputeCfbLayout(uint32_t streamSectors) {
  // The FAT must also cover its own sectors, the DIFAT sectors and the
  // directory sector; grow the counts until they describe themselves.
  CfbLayout l;
  l.streamSectors = streamSectors;
  for (;;) {
    uint32_t fat = CeilDiv(l.totalSectors(), kFatEntriesPerSector);
    uint32_t difat = fat > kCfbHeaderDifatEntries
                         ? CeilDiv(fat - kCfbHeaderDifatEntries, kDifatEntriesPerSector)
                         : 0;
    if (fat == l.fatSectors && difat == l.difatSectors) return l;
    // The counts only grow, so the loop cannot swing back and forth.
    l.fatSectors = std::max(fat, l.fatSectors);
    l.difatSectors = std::max(difat, l.difatSectors);
  }
}

CfbWriter::CfbWriter(const std::string& path, std::u16string streamName)
    : path_(path), streamName_(std::move(streamName)) {
  // Limited to 31 so that the name and its null fit the 64-byte name field.
  if (streamName_.empty() || streamName_.size() > 31)
    throw xbase::Error(xbase::ErrorKind::InvalidArgument,
                       "compound file stream name must have 1 to 31 characters");
  file_ = ravolin::OpenStdioFile(path, "wb");
  if (!file_) ThrowIo(path, "cannot create");
  buffer_.reserve(kBufferSize);
  // The header is written at the end; its place is reserved now.
  uint8_t zeros[kCfbSectorSize] = {};
  // With this sector in front, stream sector s starts at file offset (s + 1) * 512.
  writeFile(zeros, sizeof zeros);
}

CfbWriter::~CfbWriter() {
  if (file_) {
    std::fclose(file_);
    // finish() clears file_ before its own fclose, so a finished or failed finish never closes
    // twice here.
    if (!finished_) xbase::RemoveFile(path_);
  }
}

void CfbWriter::writeFile(const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, file_) != size) ThrowIo(path_, "cannot write");
}

void CfbWriter::flush() {
  writeFile(buffer_.data(), buffer_.size());
  flushedSize_ += buffer_.size();
  buffer_.clear();
}

void CfbWriter::write(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  // A write that would overflow the buffer flushes it first. A write of 64 KB or more then goes
  // straight to the file; a smaller one starts the new buffer.
  if (buffer_.size() + size > kBufferSize) {
    flush();
    if (size >= kBufferSize) {
      writeFile(p, size);
      flushedSize_ += size;
      size_ += size;
      return;
    }
  }
  buffer_.insert(buffer_.end(), p, p + size);
  size_ += size;
}

void CfbWriter::patch(uint64_t offset, const void* data, size_t size) {
  if (offset + size > size_)
    throw xbase::Error(xbase::ErrorKind::InvalidArgument,
                       "patch past the end of the compound file stream");
  const auto* p = static_cast<const uint8_t*>(data);
  // The part still in the buffer is changed there, the rest in the file.
  if (offset >= flushedSize_) {
    // The whole range is still buffered, because buffered bytes always follow the flushed ones.
    std::memcpy(buffer_.data() + (offset - flushedSize_), p, size);
    return;
  }
  // A patch across the boundary is split: with flushedSize_ 65536, offset 65534 and size 4, two
  // bytes go to the file and two to the start of the buffer.
  size_t inFile = static_cast<size_t>(std::min<uint64_t>(size, flushedSize_ - offset));
  // Stream offsets are shifted by the header sector.
  if (std::fseek(file_, static_cast<long>(kCfbSectorSize + offset), SEEK_SET) != 0)
    ThrowIo(path_, "cannot seek in");
  writeFile(p, inFile);
  // Returns to the end so later appends continue after the flushed bytes.
  if (std::fseek(file_, 0, SEEK_END) != 0) ThrowIo(path_, "cannot seek in");
  if (inFile < size) std::memcpy(buffer_.data(), p + inFile, size - inFile);
}

void CfbWriter::finish() {
  if (finished_ || !file_) return;
  // Pad to the mini-stream cutoff (readers stop at the last EOF record) and
  // to a whole sector.
  uint64_t padded = std::max<uint64_t>(size_, kMiniStreamCutoff);
  padded = (padded + kCfbSectorSize - 1) / kCfbSectorSize * kCfbSectorSize;
  if (padded > kCfbMaxStreamSize)
    throw xbase::Error(xbase::ErrorKind::NotSupported,
                       "the workbook is too large for an .xls file (over 4 GB): " + path_);
  std::vector<uint8_t> zeros(static_cast<size_t>(padded - size_), 0);
  write(zeros.data(), zeros.size());
  // The stream length now includes the padding and is a whole number of sectors, so the division
  // below is exact.
  const uint64_t streamSize = size_;
  flush();

  const CfbLayout l = ComputeCfbLayout(static_cast<uint32_t>(streamSize / kCfbSectorSize));
  const uint32_t n = l.streamSectors;
  const uint32_t firstFat = n;
  const uint32_t firstDifat = n + l.fatSectors;
  const uint32_t dirSector = firstDifat + l.difatSectors;

  // FAT.
  std::vector<uint8_t> fat(size_t{l.fatSectors} * kCfbSectorSize, 0xFF);
  auto setFat = [&](uint32_t s, uint32_t v) { PutLe32(fat.data() + size_t{s} * 4, v); };
  // The stream is one contiguous chain: each sector points to the next, and the last ends the
  // chain.
  for (uint32_t s = 0; s < n; ++s) setFat(s, s + 1 < n ? s + 1 : kCfbEndOfChain);
  for (uint32_t i = 0; i < l.fatSectors; ++i) setFat(firstFat + i, kCfbFatSector);
  for (uint32_t i = 0; i < l.difatSectors; ++i) setFat(firstDifat + i, kCfbDifatSector);
  setFat(dirSector, kCfbEndOfChain);
  writeFile(fat.data(), fat.size());

  // DIFAT sectors: the FAT sector numbers beyond the header's 109.
  if (l.difatSectors) {
    std::vector<uint8_t> difat(size_t{l.difatSectors} * kCfbSectorSize, 0xFF);
    // Numbering continues where the header's 109 entries stop.
    uint32_t fatIndex = kCfbHeaderDifatEntries;
    for (uint32_t d = 0; d < l.difatSectors; ++d) {
      uint8_t* sector = difat.data() + size_t{d} * kCfbSectorSize;
      for (uint32_t i = 0; i < kDifatEntriesPerSector && fatIndex < l.fatSectors; ++i, ++fatIndex)
        PutLe32(sector + i * 4, firstFat + fatIndex);
      // The last DIFAT sector ends the chain instead of pointing on.
      PutLe32(sector + kDifatEntriesPerSector * 4,
             d + 1 < l.difatSectors ? firstDifat + d + 1 : kCfbEndOfChain);
    }
    writeFile(difat.data(), difat.size());
  }

  // Directory.
  uint8_t dir[kCfbSectorSize];
  // The root points to entry 1 as its child; it starts nowhere and has size 0 because no mini
  // stream is written.
  PutDirEntry(dir, u"Root Entry", 5, kNoStream, kNoStream, 1, kCfbEndOfChain, 0);
  PutDirEntry(dir + 128, streamName_, 2, kNoStream, kNoStream, kNoStream, 0,
              static_cast<uint32_t>(streamSize));
  // Two empty entries fill the rest of the 512-byte directory sector.
  PutDirEntry(dir + 256, u"", 0, kNoStream, kNoStream, kNoStream, 0, 0);
  PutDirEntry(dir + 384, u"", 0, kNoStream, kNoStream, kNoStream, 0, 0);
  writeFile(dir, sizeof dir);

  // Header.
  uint8_t h[kCfbSectorSize] = {};
  static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h, kSignature, 8);
  PutLe16(h + 24, 0x003E);
  PutLe16(h + 26, 0x0003);
  PutLe16(h + 28, 0xFFFE);
  PutLe16(h + 30, 9);
  PutLe16(h + 32, 6);
  PutLe32(h + 40, 0);
  PutLe32(h + 44, l.fatSectors);
  PutLe32(h + 48, dirSector);
  PutLe32(h + 52, 0);
  PutLe32(h + 56, kMiniStreamCutoff);
  PutLe32(h + 60, kCfbEndOfChain);
  PutLe32(h + 64, 0);
  PutLe32(h + 68, l.difatSectors ? firstDifat : kCfbEndOfChain);
  PutLe32(h + 72, l.difatSectors);
  for (uint32_t i = 0; i < kCfbHeaderDifatEntries; ++i)
    PutLe32(h + 76 + i * 4, i < l.fatSectors ? firstFat + i : kCfbFreeSector);
  // The header goes over the zeros reserved by the constructor.
  if (std::fseek(file_, 0, SEEK_SET) != 0) ThrowIo(path_, "cannot seek in");
  writeFile(h, sizeof h);

  // file_ is cleared first, so a failing close removes the file here and the destructor has
  // nothing left to close.
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    xbase::RemoveFile(path_);
    ThrowIo(path_, "cannot write");
  }
  finished_ = true;
}

}  // namespace ravolin::excel
