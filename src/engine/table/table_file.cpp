// The table file: header, count, record bytes, locks and write order
// (table_file.h documents the order of every write).
#include "engine/table/table_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/table/index_tags.h"

namespace xbase {

// ---------------------------------------------------------------- open

void TableFile::open(const std::string& fullPath, const std::string& name, TableType tableType, bool readOnly,
                     bool exclusive, FileFaults* faults, bool withoutOpenLock) {
  name_ = name;
  exclusive_ = exclusive;
  const OpenLock lock = withoutOpenLock && readOnly ? OpenLock::None
                        : exclusive                 ? OpenLock::Exclusive
                                                    : OpenLock::Shared;
  try {
    file_.open(fullPath, !readOnly, lock);
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::IOError) throw;
    // A read-only file still opens, for reading.
    file_.open(fullPath, false, lock);
  }
  file_.setFaults(faults);
  header_ = ParseDbfHeader(file_.data(), file_.mappedSize(), name);
  records_ = countRecords(header_.recordCount, file_.mappedSize());
  const uint64_t physical = (file_.mappedSize() - header_.headerLength) / header_.layout.recordLength;
  if (header_.recordCount > physical)
    warnings_.push_back(name + ": the header counts " + std::to_string(header_.recordCount) +
                        " records, the file holds " + std::to_string(physical));

  std::string dir, file;
  SplitPath(fullPath, &dir, &file);
  const std::string base = StripExtension(file);

  bool hasMemoFields = false;
  for (const auto& f : header_.layout.fields) hasMemoFields |= f.isMemo();
  MemoKind preferred = header_.memoKindFromVersion();
  const MemoKind dbt = header_.memoKindFromVersion() == MemoKind::DbtIV ? MemoKind::DbtIV : MemoKind::DbtIII;
  switch (tableType) {
    case TableType::SXFOX: preferred = MemoKind::Fpt; break;
    case TableType::SXNSX: preferred = MemoKind::Smt; break;
    case TableType::SXNTX:
    case TableType::SXNSX_DBT: preferred = dbt; break;
    case TableType::SXNONE: break;
  }
  if (hasMemoFields) {
    std::vector<MemoKind> tries;
    if (preferred != MemoKind::None) tries.push_back(preferred);
    for (MemoKind k : {MemoKind::Smt, MemoKind::Fpt, dbt})
      if (std::find(tries.begin(), tries.end(), k) == tries.end() &&
          !(k == MemoKind::DbtIII && preferred == MemoKind::DbtIV) &&
          !(k == MemoKind::DbtIV && preferred == MemoKind::DbtIII))
        tries.push_back(k);
    for (MemoKind k : tries) {
      std::string memoPath = FindFileNoCase(dir, base + MemoExtension(k));
      if (memoPath.empty()) continue;
      memo_ = MemoFile::Open(k, memoPath, file_.writable(), faults);
      if (!memo_->headerFault().empty())
        warnings_.push_back(FileBaseName(memoPath) + ": " + memo_->headerFault());
      const MemoKind expected = header_.memoKindFromVersion();
      if (expected != MemoKind::None && std::string(MemoExtension(expected)) != MemoExtension(k))
        warnings_.push_back(name + ": the version byte asks for a " + MemoExtension(expected) +
                            " memo file; reading " + memoPath);
      break;
    }
    if (!memo_)
      throw Error(ErrorKind::IOError, name + " has memo fields but its memo file (" + base +
                                          MemoExtension(preferred == MemoKind::None ? MemoKind::Fpt : preferred) +
                                          ") was not found");
  }

  const char* indexExt = nullptr;
  if (tableType == TableType::SXFOX) indexExt = ".cdx";
  if (tableType == TableType::SXNSX || tableType == TableType::SXNSX_DBT) indexExt = ".nsx";
  if (indexExt) {
    indexPath_ = FindFileNoCase(dir, base + indexExt);
    if (!indexPath_.empty()) {
      try {
        tags_ = indexExt[1] == 'c' ? ReadCdxTagNames(indexPath_) : ReadNsxTagNames(indexPath_);
      } catch (const Error& e) {
        warnings_.push_back(e.what());
      }
    }
  }
  const bool fox = tableType == TableType::SXFOX || header_.isVisualFoxPro() || header_.version == 0xF5;
  locks_ = fox ? LockScheme{0x40000000u, 0x40000000u, true} : LockScheme{1000000000u, 1000000000u, false};
}

uint32_t TableFile::countRecords(uint32_t headerCount, uint64_t size) const {
  const uint64_t recLen = header_.layout.recordLength;
  const uint64_t physical = size < header_.headerLength ? 0 : (size - header_.headerLength) / recLen;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(headerCount, physical));
  // The mapping covers `size` bytes, so the flag bytes of these records are
  // readable. Only the last records are looked at: an append stopped before
  // its last write leaves exactly one such record behind.
  while (n > 0 && record(n)[0] == kEndOfFile) --n;
  return n;
}

void TableFile::sync() {
  file_.sync();
  if (memo_) memo_->sync();
}

void TableFile::refresh() {
  try {
    reread();
  } catch (...) {
    // The file may now be shorter than the mapping: map what is there and
    // show no records until the table is opened again.
    try {
      file_.remap();
    } catch (const Error&) {
    }
    records_ = 0;
    throw;
  }
}

void TableFile::reread() {
  // The header again, from the file (not the mapping: the file may now be
  // shorter than the old mapping, and its pages past the end must not be
  // touched).
  const uint64_t size = file_.size();
  std::vector<uint8_t> bytes(std::min<uint64_t>(size, 32));
  if (!bytes.empty()) file_.read(0, bytes.data(), bytes.size());
  if (bytes.size() == 32) {
    bytes.resize(std::min<uint64_t>(size, std::max<uint16_t>(32, Le16(bytes.data() + 8))));
    file_.read(0, bytes.data(), bytes.size());
  }
  DbfHeader now = ParseDbfHeader(bytes.data(), bytes.size(), name_);
  bool same = now.headerLength == header_.headerLength && now.layout.recordLength == header_.layout.recordLength &&
              now.layout.fields.size() == header_.layout.fields.size() && now.version == header_.version;
  for (size_t i = 0; same && i < now.layout.fields.size(); ++i) {
    const auto& a = now.layout.fields[i];
    const auto& b = header_.layout.fields[i];
    same = a.name == b.name && a.type == b.type && a.width == b.width && a.decimals == b.decimals &&
           a.offset == b.offset;
  }
  if (!same)
    throw Error(ErrorKind::Corruption,
                name_ + ": another program changed the table's structure; close it and open it again");
  file_.remap();
  now.layout = header_.layout;  // the same fields; keep the parsed copies
  header_ = std::move(now);
  records_ = countRecords(header_.recordCount, file_.mappedSize());
}

uint32_t TableFile::recordsInFileNow() const {
  const uint64_t size = file_.size();
  if (size < header_.headerLength) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>((size - header_.headerLength) / header_.layout.recordLength,
                                                  UINT32_MAX));
}

void TableFile::requireInFile(uint32_t recno) const {
  if (recno >= 1 && recordOffset(recno) + header_.layout.recordLength <= file_.size()) return;
  throw Error(ErrorKind::IOError, "record " + std::to_string(recno) + " of " + name_ +
                                      " is gone: the table was shortened by another program (it holds " +
                                      std::to_string(recordsInFileNow()) + " records now)");
}

void TableFile::requireWritable() const {
  if (!file_.writable()) throw Error(ErrorKind::IOError, name_ + " is read-only; it cannot be changed");
}

// ---------------------------------------------------------------- writes

void TableFile::stampHeader(bool withCount, uint32_t count) {
  uint8_t h[7];
  StampToday(h);
  PutLe32(h + 3, count);
  file_.write(1, h, withCount ? 7 : 3);
}

void TableFile::lockRecord(uint32_t recno, bool lock) {
  if (exclusive_) return;
  const uint64_t at = locks_.byOffset ? locks_.recordBase + recordOffset(recno) : locks_.recordBase + recno;
  if (lock)
    file_.lockRange(at, 1);
  else
    file_.unlockRange(at, 1);
}

void TableFile::lockHeader(bool lock) {
  if (exclusive_) return;
  if (lock)
    file_.lockRange(locks_.header, 1);
  else
    file_.unlockRange(locks_.header, 1);
}

void TableFile::readRecord(uint32_t recno, std::vector<uint8_t>& out) const {
  out.resize(header_.layout.recordLength);
  file_.read(recordOffset(recno), out.data(), out.size());
}

namespace {

// Runs `body` after `prepared`; when it throws, runs `failed` and lets the
// error go on (an error of `failed` itself is dropped: the first one is what
// went wrong, and what `failed` could not undo is left to the next settle).
template <typename Body>
void RunSteps(const TableFile::Steps& steps, uint32_t recno, uint32_t recordsBefore, Body&& body) {
  if (steps.prepared) steps.prepared(recno, recordsBefore);
  try {
    body();
    if (steps.written) steps.written(recno);
  } catch (...) {
    if (steps.failed) {
      try {
        steps.failed(recno);
      } catch (...) {
      }
    }
    throw;
  }
}

// Holds a lock of the table file for one scope.
class TableLock {
 public:
  TableLock(TableFile& file, uint32_t recno) : file_(file), recno_(recno) {
    if (recno_ == 0)
      file_.lockHeader(true);
    else
      file_.lockRecord(recno_, true);
  }
  ~TableLock() {
    if (recno_ == 0)
      file_.lockHeader(false);
    else
      file_.lockRecord(recno_, false);
  }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

 private:
  TableFile& file_;
  uint32_t recno_;
};

}  // namespace

uint32_t TableFile::append(std::span<const uint8_t> rec, const Steps& steps) {
  requireWritable();
  const uint64_t recLen = header_.layout.recordLength;
  TableLock lock(*this, 0);
  // The count again, under the lock: another program may have appended.
  uint8_t c[4];
  file_.read(4, c, 4);
  const uint64_t size = file_.size();
  file_.grownTo(size);
  const uint32_t present = countRecords(Le32(c), std::min(size, file_.mappedSize()));
  if (present >= 0xFFFFFFFEu) throw Error(ErrorKind::NotSupported, name_ + " is full");
  const uint32_t recno = present + 1;
  const uint64_t offset = recordOffset(recno);
  const uint8_t eofMark = kEndOfFile;

  RunSteps(steps, recno, present, [&] {
    // 1. The flag byte must be an end marker before anything follows it.
    uint8_t flag = 0;
    if (size <= offset) {
      file_.write(offset, &eofMark, 1);
    } else {
      file_.read(offset, &flag, 1);
      if (flag != kEndOfFile) file_.write(offset, &eofMark, 1);
    }
    // 2. Body and new end marker, hidden behind the old end marker.
    std::vector<uint8_t> body(rec.begin() + 1, rec.end());
    body.push_back(kEndOfFile);
    file_.write(offset + 1, body.data(), body.size());
    file_.grownTo(std::max(offset + recLen + 1, file_.mappedSize()));
    // 3. Header count and date.
    stampHeader(true, recno);
    header_.recordCount = recno;
    // 4. The flag over the old end marker.
    file_.write(offset, rec.data(), 1);
    records_ = recno;
  });
  return recno;
}

void TableFile::writeChanges(uint32_t recno, const std::vector<uint8_t>& before,
                             const std::vector<uint8_t>& after, const std::vector<uint8_t>& mask) {
  // One write from the first changed byte to the last: a stop leaves the
  // record wholly old or wholly new. The unchanged bytes in between are the
  // ones just read under the record lock, so writing them back changes
  // nothing another program wrote.
  size_t first = after.size(), last = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (mask[i] != 0 && after[i] != before[i]) {
      first = std::min(first, i);
      last = i;
    }
  if (first > last) return;
  file_.write(recordOffset(recno) + first, after.data() + first, last - first + 1);
}

void TableFile::update(uint32_t recno, const std::vector<uint8_t>& mask, const Merge& merge,
                       std::vector<uint8_t>& before, std::vector<uint8_t>& after, const Steps& steps) {
  requireWritable();
  if (recno < 1 || recno > records_)
    throw Error(ErrorKind::InvalidArgument,
                "record " + std::to_string(recno) + " is no longer in " + name_ + " (" + std::to_string(records_) +
                    " records)");
  TableLock lock(*this, recno);
  requireInFile(recno);
  readRecord(recno, before);
  merge(before, after);
  RunSteps(steps, recno, records_, [&] {
    writeChanges(recno, before, after, mask);
    stampHeader(false, 0);
  });
}

void TableFile::writeDeletionFlag(uint32_t recno, uint8_t flag) {
  requireWritable();
  TableLock lock(*this, recno);
  requireInFile(recno);
  uint8_t old = 0;
  file_.read(recordOffset(recno), &old, 1);
  file_.write(recordOffset(recno), &flag, 1);
  try {
    stampHeader(false, 0);
  } catch (...) {
    // The flag alone is the whole change; it is taken back so that a
    // failure reported means nothing changed.
    try {
      file_.write(recordOffset(recno), &old, 1);
    } catch (...) {
    }
    throw;
  }
}

void TableFile::zap(const Steps& steps) {
  requireWritable();
  if (!exclusive_)
    throw Error(ErrorKind::Locked, "removing every record of " + name_ + " needs the table opened exclusively");
  if (steps.prepared) steps.prepared(0, records_);
  bool cut = false;
  try {
    file_.truncate(header_.headerLength);
    cut = true;
    finishZap();
  } catch (...) {
    // Nothing is cut: the table is as it was; else the records are gone and
    // the zap can only go forward.
    if (!cut) {
      if (steps.failed) {
        try {
          steps.failed(0);
        } catch (...) {
        }
      }
      throw;
    }
    finishZap();
  }
  if (steps.written) steps.written(0);
}

void TableFile::finishZap() {
  if (file_.size() > header_.headerLength + uint64_t{1}) file_.truncate(header_.headerLength);
  const uint8_t eofMark = kEndOfFile;
  file_.write(header_.headerLength, &eofMark, 1);
  stampHeader(true, 0);
  header_.recordCount = 0;
  records_ = 0;
  file_.remap();
  if (memo_) memo_->zap();
}

void TableFile::cutBack(uint32_t recno) {
  const uint8_t eofMark = kEndOfFile;
  const uint64_t offset = recordOffset(recno);
  if (file_.size() > offset) file_.write(offset, &eofMark, 1);
  stampHeader(true, recno - 1);
  header_.recordCount = recno - 1;
  records_ = std::min(records_, recno - 1);
  if (file_.size() > offset + 1) file_.truncate(offset + 1);
  file_.remap();
}

void TableFile::writeRecord(uint32_t recno, std::span<const uint8_t> image) {
  file_.write(recordOffset(recno), image.data(), image.size());
}

void TableFile::clearIndexFlag() {
  if (!(header_.flags & 0x01)) return;
  uint8_t flags = static_cast<uint8_t>(header_.flags & ~0x01);
  file_.write(28, &flags, 1);
  header_.flags = flags;
}

void TableFile::forgetIndex() {
  indexPath_.clear();
  tags_.clear();
}

}  // namespace xbase
