// CfbWriter — a compound file (version 3, 512-byte sectors) holding a single
// stream, written front to back as its bytes arrive.
//
// File layout this writer produces (sector s starts at file offset
// (s + 1) * 512; all numbers little-endian):
//
//   offset 0      header, 512 bytes (written last, once the counts are known)
//   sectors 0..n-1          the stream, contiguous, padded with zeros to at
//                           least kMiniStreamCutoff bytes (so it never belongs
//                           in the mini stream) and to a whole sector
//   sectors n..n+F-1        FAT: uint32 per sector, next sector of its chain;
//                           FAT sectors marked 0xFFFFFFFD, DIFAT 0xFFFFFFFC
//   sectors n+F..n+F+D-1    DIFAT (only when F > 109): 127 FAT sector numbers
//                           each, the last uint32 the next DIFAT sector
//   sector n+F+D            directory: "Root Entry" (type 5, child 1, no mini
//                           stream), the stream entry (type 2), two unused
//
// Header fields: signature D0 CF 11 E0 A1 B1 1A E1, CLSID 0, minor 0x003E,
// major 3, byte order 0xFFFE, sector shift 9, mini sector shift 6, directory
// sector count 0 (must be 0 in version 3), FAT sector count, first directory
// sector, transaction 0, mini stream cutoff 4096, first mini-FAT sector
// 0xFFFFFFFE and count 0, first DIFAT sector (0xFFFFFFFE if none), DIFAT
// sector count, then the first 109 FAT sector numbers (0xFFFFFFFF unused).
//
// Because the stream's sectors come first and in order, nothing of it has to
// be kept: the writer holds one small buffer, and the FAT is computed from the
// stream's length alone when the file is finished.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ravolin::excel {

inline constexpr uint32_t kCfbSectorSize = 512;
inline constexpr uint32_t kMiniStreamCutoff = 4096;
inline constexpr uint32_t kCfbHeaderDifatEntries = 109;
inline constexpr uint32_t kCfbFreeSector = 0xFFFFFFFF;
inline constexpr uint32_t kCfbEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kCfbFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kCfbDifatSector = 0xFFFFFFFC;
// Version 3 stores a stream's size in 32 bits.
inline constexpr uint64_t kCfbMaxStreamSize = 0xFFFFFE00u;

// Sector counts of a file whose stream has `streamSectors` sectors.
struct CfbLayout {
  uint32_t streamSectors = 0;
  uint32_t fatSectors = 0;
  uint32_t difatSectors = 0;
  uint32_t totalSectors() const { return streamSectors + fatSectors + difatSectors + 1; }
};
CfbLayout ComputeCfbLayout(uint32_t streamSectors);

class CfbWriter {
 public:
  // Creates (or truncates) `path`. `streamName` is the directory name of the
  // one stream ("Workbook"), at most 31 UTF-16 characters. Throws
  // xbase::Error (IOError) when the file cannot be created.
  explicit CfbWriter(const std::string& path, std::u16string streamName = u"Workbook");
  // Without finish() the partial file is closed and removed.
  ~CfbWriter();
  CfbWriter(const CfbWriter&) = delete;
  CfbWriter& operator=(const CfbWriter&) = delete;

  // Appends bytes to the stream.
  void write(const void* data, size_t size);
  // Bytes of the stream written so far (the offset of the next byte).
  uint64_t size() const { return size_; }
  // Overwrites bytes already written (offset + size <= size()).
  void patch(uint64_t offset, const void* data, size_t size);
  // Pads the stream, writes FAT, DIFAT, directory and header, and closes the
  // file. Throws xbase::Error on a write failure or a stream too large.
  void finish();

 private:
  void flush();
  void writeFile(const void* data, size_t size);

  std::string path_;
  std::u16string streamName_;
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  uint64_t size_ = 0;         // stream bytes written (buffered included)
  uint64_t flushedSize_ = 0;  // stream bytes already in the file
  bool finished_ = false;
};

}  // namespace ravolin::excel
