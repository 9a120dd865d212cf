// ZipWriter — the zip container of an .xlsx file, written front to back:
// each member is deflated (raw deflate, export/fast_deflate.h) as its bytes
// arrive, and its local header is patched with CRC and sizes when it ends.
// The CRC-32s come from export/crc32.h, joined with zlib's crc32_combine.
//
// A member's bytes are deflated in blocks of a fixed size (1 MiB), each on
// its own deflate stream so that several blocks are deflated at once, on
// every core (engine/base/record_ranges.h). Every block but the member's
// last ends with a sync flush (an empty stored block, byte-aligned, not
// final), so the blocks joined make one deflate stream; the last block
// ends it. Each block's CRC-32 is joined with crc32_combine. The block
// boundaries do not depend on the thread count: the file's bytes are the
// same on one thread as on several.
//
// A member may also take pieces deflated elsewhere (DeflatedPiece, on any
// thread): the bytes written before such a piece are first ended as a
// sync-flushed block, then the piece follows as it is, so the member stays
// one deflate stream and its bytes depend only on where the pieces were cut.
//
// Layout (little-endian): per member a local header (50 4B 03 04, version 20,
// flags 0x0800 = UTF-8 names, method 8, DOS time/date, CRC-32, compressed and
// uncompressed size, name length, extra 0, name) and the deflated data; then
// the central directory (50 4B 01 02 per member, with the local header's
// offset) and the end record (50 4B 05 06). No zip64: members and the whole
// file stay below 4 GiB, which is checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/cache_line.h"

namespace ravolin::excel {

// Bytes of a member deflated apart from the writer: a raw deflate stream
// ended by a sync flush (never final), with the CRC-32 and length of the
// bytes it holds.
struct alignas(xbase::kCacheLine) DeflatedPiece {
  std::vector<unsigned char> deflated;
  uint32_t crc = 0;
  size_t size = 0;
  // Deflates `bytes` into this piece (any thread); `last` ends the stream
  // instead (the writer's own last block only).
  void deflate(std::string_view bytes, bool last = false);
};

class ZipWriter {
 public:
  // Creates (or truncates) `path`; throws xbase::Error (IOError).
  explicit ZipWriter(const std::string& path);
  // Without finish() the partial file is closed and removed.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void beginMember(const std::string& name);
  void write(std::string_view bytes);
  // Appends a piece to the member being written, after what write() gave.
  void writeDeflated(const DeflatedPiece& piece);
  void endMember();
  void finish();  // central directory, end record, close

 private:
  struct Member {
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0, size = 0, offset = 0;
  };
  using Block = DeflatedPiece;
  // Deflates the whole blocks of input_ and writes them, in order; the rest
  // is kept (Keep), made a sync-flushed block (Flush) or made the member's
  // last block (Finish).
  enum class Rest { Keep, Flush, Finish };
  void deflateInput(Rest rest);
  void put(const void* data, size_t size);
  // Joins a deflated block to the member's stream.
  void join(const DeflatedPiece& block);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<Member> members_;
  std::string input_;
  std::vector<Block> blocks_;  // one a slot of the deflating pass
  uint64_t offset_ = 0;
  bool finished_ = false;
};

}  // namespace ravolin::excel
