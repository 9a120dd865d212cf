// The table file underneath a Table: its header, its record count, the
// record bytes, the locks a shared writer takes and the memo file beside it.
// Engine-internal; callers outside the engine use Table.
//
// Record count rule (what every reader agrees on at every moment a writer
// may be stopped): whole records after the header, at most the header's
// count, and not counting trailing records whose deletion flag is the end
// marker 0x1A (an append stopped before its last write; a reader that reads
// to the end marker stops there too).
//
// Write order, so that a stop after any single write leaves a table every
// reader reads as it was before the operation or as it is after it:
//  append  1. when the file does not end with an end marker: an end marker
//             where the new record will start (the same table);
//          2. the new record's bytes after its deletion flag, and a new end
//             marker after them, in one write (still hidden: the flag byte
//             is the old end marker);
//          3. the header's date and record count;
//          4. the deletion flag over the old end marker (now it is a record).
//  update  under the record lock, one write of the record's bytes from the
//          first changed byte to the last (the bytes between as just re-read),
//          then the header's date. Memo contents are already in fresh blocks.
//  delete/recall  the deletion flag (one byte), then the header's date.
//  zap     truncate to the header, the end marker, then the record count 0
//          (a stop before the count leaves no whole records: empty either way).
// Another program may cut the file at any moment: update, delete and recall
// check under the record's lock that the record still lies in the file and
// refuse otherwise ("shortened by another program"), so no write lands past
// the end and grows the file back with a zero-filled gap; an append counts
// the records under the header lock from the file's size. Reads through the
// mapping past a cut see zeros (PlatformFile::data), never a fatal signal.
// With an index kept, the operation's write intent (write_intent.h) comes
// before its first write and the index's changes after its last, under the
// same lock (Steps); a stop in between is settled by the next writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/table/dbf_header.h"
#include "engine/table/memo_file.h"
#include "engine/base/platform_file.h"
#include "engine/table/table.h"

namespace xbase {

// Lock offsets for writes in shared mode, past any real data: the FoxPro
// scheme for FoxPro-compatible tables, the Clipper scheme otherwise.
struct LockScheme {
  uint64_t header;
  uint64_t recordBase;
  bool byOffset;  // record lock at recordBase + file offset of the record
};

class TableFile {
 public:
  // Opens `path` with its memo file (chosen by `type`) and reads the
  // structural index's tag names. `name` names the table in messages.
  // Throws Error and leaves this object closed. `withoutOpenLock` (with
  // readOnly) takes no open lock: a second handle inside this process.
  void open(const std::string& path, const std::string& name, TableType type, bool readOnly,
            bool exclusive, FileFaults* faults, bool withoutOpenLock = false);
  bool isOpen() const { return file_.isOpen(); }
  bool writable() const { return file_.writable(); }
  bool exclusive() const { return exclusive_; }
  const std::string& name() const { return name_; }

  const DbfHeader& header() const { return header_; }
  const RecordLayout& layout() const { return header_.layout; }
  MemoFile* memo() const { return memo_.get(); }
  const std::string& indexPath() const { return indexPath_; }
  const std::vector<std::string>& tags() const { return tags_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  std::vector<std::string>& warnings() { return warnings_; }

  uint32_t records() const { return records_; }
  // Record `recno` (1..records()) in the mapping.
  const uint8_t* record(uint32_t recno) const {
    return file_.data() + header_.headerLength + uint64_t{recno - 1} * header_.layout.recordLength;
  }
  bool live(uint32_t recno) const { return record(recno)[0] != kDeleted; }
  uint64_t recordOffset(uint32_t recno) const {
    return header_.headerLength + uint64_t{recno - 1} * header_.layout.recordLength;
  }

  // Whole records the file holds now, by its size (asks the system: for a
  // reader's batch boundary, not for every record). Fewer than records()
  // when another program cut the file; the records past it read as zeros.
  uint32_t recordsInFileNow() const;
  // Throws Error(IOError) "the table was shortened by another program" when
  // record `recno` no longer lies wholly inside the file. Writers call it
  // under the record's lock, so that no write lands past the file's end (a
  // write there would grow the file back with a zero-filled gap).
  void requireInFile(uint32_t recno) const;

  // Reads the header again and maps the file at its present size. Throws
  // Error(Corruption) when the header is no longer sound or another program
  // changed the structure (header length, record length or fields); the
  // table then shows no records until it is opened anew.
  void refresh();
  // Makes every write so far to the table and its memo file durable.
  void sync();

  // Throws Error(IOError) naming the table when it was opened read-only.
  void requireWritable() const;

  // ---- Writes (in the order documented above) -------------------------------
  // What an operation does beside the table's own bytes, called while the
  // operation holds its lock (the header lock for an append, the record lock
  // for an update) so that the index changes with the record: `prepared`
  // before the first write (the write intent), `written` after the table's
  // last write (the index). When a step after `prepared` throws, `failed`
  // runs (still under the lock) to undo what was written, and the error goes
  // on. Any of them may be empty.
  struct Steps {
    std::function<void(uint32_t recno, uint32_t recordsBefore)> prepared;
    std::function<void(uint32_t recno)> written;
    std::function<void(uint32_t recno)> failed;
  };
  // Appends `record` (deletion flag first) under the header lock; returns its
  // record number.
  uint32_t append(std::span<const uint8_t> record, const Steps& steps = {});
  // Under the record's lock: reads the record as it is in the file now into
  // `before`, lets merge(before, after) build the new image, then writes the
  // span from the first to the last byte that differs where `mask` (one
  // byte per record byte) is not zero, in one write, and the header's date.
  using Merge = std::function<void(std::span<const uint8_t> before, std::vector<uint8_t>& after)>;
  void update(uint32_t recno, const std::vector<uint8_t>& mask, const Merge& merge, std::vector<uint8_t>& before,
              std::vector<uint8_t>& after, const Steps& steps = {});
  // The deletion flag, then the header's date, under the record's lock. A
  // failure of the date after the flag puts the old flag back.
  void writeDeletionFlag(uint32_t recno, uint8_t flag);
  // Removes every record and empties the memo file. Needs exclusive.
  // `prepared` runs before the first write; `written` after the last.
  // Undoing is impossible once records are cut off: a failure after that
  // finishes the zap instead, and only when that fails too goes on.
  void zap(const Steps& steps = {});

  // ---- Settling a stopped write (table_intent.cpp) ---------------------------
  // These take no lock: the caller holds the operation's lock (or the table
  // exclusively).
  void lockHeader(bool lock);
  void lockRecord(uint32_t recno, bool lock);
  // Record `recno`, the last, is taken off again: the end marker over its
  // flag, the header's count recno - 1, then the file cut after the marker.
  void cutBack(uint32_t recno);
  // Writes `image` (a whole record) over record `recno`.
  void writeRecord(uint32_t recno, std::span<const uint8_t> image);
  // The zap's writes again (each leaves the table empty or as the zap found it).
  void finishZap();
  // Clears the header's structural-index flag.
  void clearIndexFlag();
  void forgetIndex();

 private:
  void reread();
  void stampHeader(bool withCount, uint32_t count);
  // Records under the count rule above for a file of `size` bytes whose
  // header counts `headerCount`.
  uint32_t countRecords(uint32_t headerCount, uint64_t size) const;
  void readRecord(uint32_t recno, std::vector<uint8_t>& out) const;
  void writeChanges(uint32_t recno, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                    const std::vector<uint8_t>& mask);

  PlatformFile file_;
  DbfHeader header_;
  std::string name_;
  std::unique_ptr<MemoFile> memo_;
  std::string indexPath_;
  std::vector<std::string> tags_;
  std::vector<std::string> warnings_;
  uint32_t records_ = 0;
  bool exclusive_ = false;
  LockScheme locks_{0x40000000u, 0x40000000u, true};
};

}  // namespace xbase
