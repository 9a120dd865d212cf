// The write intent: a small record beside a table that makes one write
// operation (append, post, zap) one unit across the table, its memo file
// and its structural index.
//
// File NAME.dbf.write-intent beside NAME.dbf (other xBase programs never
// open it). Little-endian; one write of the whole record, so that a stop
// while it is written leaves a checksum that fails (and then no byte of the
// table or the index was written yet: the intent is simply absent).
//
//   offset  size  field
//   0       4     magic "RVWI"
//   4       1     format version, 1
//   5       1     state: 0 none (cleared), 1 pending, 2 out of step (a
//                 settle failed: writes wait for a rebuilt index)
//   6       1     operation: 1 append, 2 update, 3 zap
//   7       1     0
//   8       4     record number (append: the new record; update: the record)
//   12      4     records the table held before the operation
//   16      4     image length L: the record length (append, update), 0 (zap)
//   20      4     checksum: FNV-1a over bytes 6..19 and both images
//   24      L     the record before the operation (update; zeros for append)
//   24+L    L     the record after the operation (append, update)
//
// Before an operation's first write to the table or the index, the intent
// names the operation and what is needed to finish or undo it, and is made
// durable (one write, one sync). After the operation's last write it is
// cleared (one byte, no sync: an intent found again after a power loss is
// settled once more, which changes nothing when the operation was whole).
// Whoever finds an intent still pending knows that a write was stopped
// between its first and its last step, and settles it (table_intent.cpp):
// the table back or forward to a whole operation, then the index made to
// hold exactly the keys of the table's records.
//
// The state byte lies outside the checksum: clearing it and marking the
// table out of step are one-byte writes.
//
// In shared mode the intent file also serialises this program's writers:
// an operation holds the intent lock (a byte range of this file past its
// data) from before its intent is written until it is cleared, so there is
// one intent at a time, and a writer that takes the lock and finds an intent
// pending knows that its writer was stopped (locks die with their process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/platform_file.h"

namespace xbase {

struct WriteIntent {
  enum class Op : uint8_t { Append = 1, Update = 2, Zap = 3 };
  enum class State : uint8_t { None = 0, Pending = 1, OutOfStep = 2 };

  State state = State::None;
  Op op = Op::Update;
  uint32_t recno = 0;
  uint32_t recordsBefore = 0;
  std::vector<uint8_t> before;  // update: the record as it was
  std::vector<uint8_t> after;   // append, update: the record as written

  // "the append of record 7", "the change of record 3", "the removal of every record"
  std::string describe() const;
};

// NAME.dbf.write-intent for the table at `tablePath`.
std::string WriteIntentPath(const std::string& tablePath);

// What the intent file beside `tablePath` holds, read without a lock (for a
// read-only open and the integrity check): State::None when there is no
// file or no whole intent.
WriteIntent PeekWriteIntent(const std::string& tablePath);

class IntentFile {
 public:
  // Opens the intent file beside `tablePath`, creating it when missing.
  // Writes go through `faults` (may be null). Throws Error.
  void open(const std::string& tablePath, FileFaults* faults);
  bool isOpen() const { return file_.isOpen(); }
  void close() noexcept { file_.close(); }
  const std::string& path() const { return file_.path(); }

  // The intent lock (waits for another writer of this program).
  void lock();
  void unlock() noexcept;

  // The intent as the file holds it now (State::None when there is none or
  // it is not whole).
  WriteIntent read() const;
  // Writes `intent` (state Pending) and, when `durable`, syncs it.
  void write(const WriteIntent& intent, bool durable = true);
  void sync() { file_.sync(); }
  // One byte: the state.
  void setState(WriteIntent::State state);

 private:
  PlatformFile file_;
  std::vector<uint8_t> bytes_;  // the record being written, storage kept
};

}  // namespace xbase
