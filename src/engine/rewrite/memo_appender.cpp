// MemoAppender (memo_appender.h).
#include "engine/rewrite/memo_appender.h"

#include <algorithm>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/table/memo_file.h"

namespace xbase {

// Lets MemoFile::CreateEmpty write the format's empty file and reads its 512-byte header back for
// the block size. It then writes the file afresh through an Appender, starting with that header.
MemoAppender::MemoAppender(MemoKind kind, const std::string& path, FileFaults* faults)
    : kind_(kind), name_(FileBaseName(path)) {
  MemoFile::CreateEmpty(kind, path, faults);
  std::vector<uint8_t> header(512);
  {
    PlatformFile empty;
    empty.open(path, false, OpenLock::None);
    empty.read(0, header.data(), header.size());
  }
  // Fpt stores the block size as a big-endian 16-bit value at offset 6, and Smt stores it as a
  // little-endian 32-bit value at offset 4.
  blockSize_ = kind == MemoKind::Fpt ? (header[6] << 8 | header[7]) : kind == MemoKind::Smt ? Le32(header.data() + 4) : 512;
  // The header fills the first blocks: 512 bytes over 64-byte blocks makes the first item start at
  // block 8.
  next_ = BlocksFor(header.size(), blockSize_);
  out_ = std::make_unique<Appender>(path, faults);
  out_->append(header.data(), header.size());
}

void MemoAppender::write(std::string_view content, std::span<uint8_t> pointer, bool binary) {
  if (content.empty()) return;
  if (content.size() > 0xFFFFFFF0u) throw Error(ErrorKind::NotSupported, name_ + ": a memo of 4 GB or more");
  uint8_t head[8];
  size_t headLength = 0;
  const char* tail = "";
  switch (kind_) {
    case MemoKind::Fpt:
      PutBe32(head, binary ? 0 : 1);
      PutBe32(head + 4, static_cast<uint32_t>(content.size()));
      headLength = 8;
      break;
    case MemoKind::DbtIV:
      head[0] = 0xFF, head[1] = 0xFF, head[2] = 0x08, head[3] = 0x00;
      PutLe32(head + 4, static_cast<uint32_t>(content.size() + 8));
      headLength = 8;
      break;
    case MemoKind::DbtIII:
      tail = "\x1A\x1A";
      break;
    default:
      break;
  }
  // For example, Fpt with 100 bytes of content: 8 + 100 = 108 bytes, 2 blocks of 64, and 20 zero
  // bytes of padding.
  const uint64_t length = headLength + content.size() + std::char_traits<char>::length(tail);
  const uint64_t blocks = std::max<uint64_t>(BlocksFor(length, blockSize_), 1);
  // Block numbers are stored in 32 bits, so the last block of the item must still fit.
  if (next_ + blocks > 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, name_ + ": the memo file would outgrow its block numbers");
  if (kind_ == MemoKind::Smt) {
    PutLe16(pointer.data(), 1);
    PutLe32(pointer.data() + 2, static_cast<uint32_t>(content.size()));
    PutLe32(pointer.data() + 6, static_cast<uint32_t>(next_));
  } else {
    EncodeBlockPointer(pointer, next_);
  }
  out_->append(head, headLength);
  out_->append(content.data(), content.size());
  out_->append(tail, std::char_traits<char>::length(tail));
  out_->zeros(blocks * blockSize_ - length);
  next_ += blocks;
}

void MemoAppender::finish() {
  uint8_t h[4];
  if (kind_ == MemoKind::Fpt) PutBe32(h, static_cast<uint32_t>(next_));
  else PutLe32(h, static_cast<uint32_t>(next_));
  // file() flushes the buffer first, so these four bytes overwrite the header already on disk
  // instead of being overwritten later by a flush.
  out_->file().write(0, h, 4);
  out_->finish();
}

}  // namespace xbase
