// The seam a structural index (or anything else that must follow every
// write of a table) plugs into. A Table with a listener calls it around each
// write of append, post, delete, recall and zap:
//
//   checkWritable()   before any byte of the operation is written; throwing
//                     Error refuses the write and leaves the table unchanged
//                     (delete and recall change no keys but still ask);
//   recordAppended()  after an append wrote record `recno`;
//   recordChanged()   after a post wrote `after` over `before` (`before` is
//                     the record as re-read under its lock at the post);
//   tableZapped()     after zap removed every record.
//
// The Table opens the structural index's listener itself at open() through
// OpenStructuralIndex (open_structural_index.h); setWriteListener replaces it.
#pragma once

#include <cstdint>
#include <span>

namespace xbase {

class RecordWriteListener {
 public:
  virtual ~RecordWriteListener() = default;
  virtual void checkWritable() = 0;
  virtual void recordAppended(uint32_t recno, std::span<const uint8_t> record) = 0;
  virtual void recordChanged(uint32_t recno, std::span<const uint8_t> before, std::span<const uint8_t> after) = 0;
  virtual void tableZapped() = 0;
};

}  // namespace xbase
