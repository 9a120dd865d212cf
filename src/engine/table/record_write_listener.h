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
// A write stopped or failed part-way is settled (table_intent.cpp) through
// settleRecord() and verify(); see there.
//
// The Table opens the structural index's listener itself at open() through
// OpenStructuralIndex (open_structural_index.h); setWriteListener replaces it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace xbase {

class Table;

class RecordWriteListener {
 public:
  virtual ~RecordWriteListener() = default;
  virtual void checkWritable() = 0;
  virtual void recordAppended(uint32_t recno, std::span<const uint8_t> record) = 0;
  virtual void recordChanged(uint32_t recno, std::span<const uint8_t> before, std::span<const uint8_t> after) = 0;
  virtual void tableZapped() = 0;

  // After a write was stopped or failed part-way and the table was brought
  // to a whole operation: makes the entries for record `recno` in every tag
  // exactly the one `image` gives (none when `image` is empty: the record is
  // gone) and removes every entry of a record past `records`. Idempotent.
  // Throws Error when the index is too damaged to be mended entry by entry.
  // A listener that keeps no file has nothing to settle.
  virtual void settleRecord(uint32_t /*recno*/, std::span<const uint8_t> /*image*/, uint32_t /*records*/) {}
  // Every tag walked against `table`'s records: "" when each record is in
  // each tag once under its key and in order, else the first fault found.
  virtual std::string verify(const Table& /*table*/) { return {}; }
  // Makes every write so far durable (a listener that keeps a file syncs it).
  virtual void sync() {}
};

}  // namespace xbase
