// MemoAppender: a fresh memo file written from its start, item after item,
// through a buffer: what a rewrite needs for a million memos, where the
// table's MemoFile (memo_file.h) makes two system calls per item to keep
// every write safe beside readers.
//
// The file starts as MemoFile::CreateEmpty leaves one (.fpt and .smt: 64-byte
// blocks after a 512-byte header; .dbt: 512-byte blocks), each item is laid
// out as MemoFile::write lays it out and starts on a block boundary, padded
// with zeros; finish() sets the header's next-free pointer and syncs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/rewrite/appender.h"
#include "engine/table/dbf_header.h"

namespace xbase {

class MemoAppender {
 public:
  MemoAppender(MemoKind kind, const std::string& path, FileFaults* faults);

  // Writes `content` as a new item and its pointer into `pointer` (the
  // field's bytes); an empty content leaves the pointer as it is (blank).
  // `binary` picks the item type where the format keeps one.
  void write(std::string_view content, std::span<uint8_t> pointer, bool binary);

  void finish();

 private:
  MemoKind kind_;
  std::string name_;
  uint64_t blockSize_ = 64;
  uint64_t next_ = 0;  // the next free block
  std::unique_ptr<Appender> out_;
  std::string item_;
};

}  // namespace xbase
