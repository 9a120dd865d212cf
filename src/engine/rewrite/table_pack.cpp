// Pack: copies the live records and the memo items they use into new files
// and renames those over the originals.
//
// Memo items copied (offsets from block b at b * block size):
//   .fpt  +0 type (uint32 BE), +4 length n (uint32 BE), +8 data: 8+n bytes.
//   .smt  the record pointer's length n bytes at the block; the pointer's
//         type and length words are kept, its block number (+6) changes.
//   .dbt  dBASE IV: FF FF 08 00, +4 length with this header (LE);
//         dBASE III: the text up to the first 0x1A, written with 1A 1A.
// The new memo file starts with the old header's bytes (signatures kept),
// its next-free pointer set past the last item; an .smt free list is
// emptied. Every item starts on a block boundary and is padded with zeros.
#include "engine/rewrite/table_pack.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "engine/base/byte_order.h"
#include "engine/rewrite/appender.h"
#include "engine/table/dbf_header.h"
#include "engine/base/error.h"
#include "engine/table/field_values.h"
#include "engine/index/reindex.h"
#include "engine/index/single_index.h"
#include "engine/index/stale_marks.h"
#include "engine/table/memo_file.h"
#include "engine/table/pack_commit.h"
#include "engine/base/platform_file.h"
#include "engine/table/table.h"
#include "engine/table/table_file.h"

namespace xbase {

namespace {

// The old memo file, read raw, and the new one being written.
class MemoCopier {
 public:
  MemoCopier(MemoKind kind, const std::string& from, const std::string& to, FileFaults* faults)
      : kind_(kind), name_(FileBaseName(from)) {
    in_.open(from, false, OpenLock::None);
    size_ = in_.mappedSize();
    if (size_ < 8) fail(0, "", "the memo file is shorter than its header");
    const uint8_t* h = in_.data();
    uint64_t headerBytes = 512;
    switch (kind_) {
      case MemoKind::Fpt: {
        uint32_t bs = Be32(h + 4);
        if (bs > 0xFFFF) bs = static_cast<uint32_t>(h[6] << 8 | h[7]);
        if (bs == 0) fail(0, "", "the memo file's block size is 0");
        blockSize_ = bs;
        break;
      }
      case MemoKind::Smt:
        blockSize_ = Le32(h + 4);
        if (blockSize_ == 0 || blockSize_ > 0x10000) fail(0, "", "the memo file's block size is not valid");
        break;
      default:
        blockSize_ = 512;
        if (kind_ == MemoKind::DbtIV && size_ >= 22 && Le16(h + 20) >= 64) blockSize_ = Le16(h + 20);
        headerBytes = blockSize_;
        break;
    }
    next_ = BlocksFor(headerBytes, blockSize_);
    out_ = std::make_unique<Appender>(to, faults);
    std::string header(next_ * blockSize_, '\0');
    std::memcpy(header.data(), h, std::min<uint64_t>(header.size(), size_));
    if (kind_ == MemoKind::Smt) std::memset(header.data() + 18, 0, 512 - 18);  // no free list
    out_->append(header.data(), header.size());
  }

  uint64_t sizeBefore() const { return size_; }

  // Copies the item `pointer` names and rewrites `pointer` to its new place.
  void copy(std::span<uint8_t> pointer, uint32_t recno, const std::string& field) {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    if (kind_ == MemoKind::Smt) {
      if (pointer.size() != 10) fail(recno, field, "the memo pointer is not 10 bytes wide");
      const uint16_t type = Le16(pointer.data());
      const uint32_t n = Le32(pointer.data() + 2);
      if (type == 0x2020 || type == 0 || n == 0) return;
      const uint64_t off = uint64_t{Le32(pointer.data() + 6)} * blockSize_;
      if (off < 512 || off + n > size_) fail(recno, field, "the memo runs outside the memo file");
      put(in_.data() + off, n);
      PutLe32(pointer.data() + 6, static_cast<uint32_t>(placed_));
      return;
    }
    uint64_t block = 0;
    if (!ParseBlockPointer(pointer, &block)) fail(recno, field, "the memo pointer is not a block number");
    if (block == 0) return;
    const uint64_t off = block * blockSize_;
    if (block < BlocksFor(kind_ == MemoKind::Fpt ? 512 : blockSize_, blockSize_) || off >= size_)
      fail(recno, field, "memo block " + std::to_string(block) + " lies outside the memo file");
    data = in_.data() + off;
    if (kind_ == MemoKind::Fpt) {
      if (off + 8 > size_) fail(recno, field, "memo block " + std::to_string(block) + " lies past the end");
      length = 8 + uint64_t{Be32(data + 4)};
      if (off + length > size_) fail(recno, field, "memo block " + std::to_string(block) + " runs past the end");
      put(data, length);
    } else if (kind_ == MemoKind::DbtIV && off + 8 <= size_ && data[0] == 0xFF && data[1] == 0xFF &&
               data[2] == 0x08 && data[3] == 0x00) {
      length = Le32(data + 4);
      if (length < 8 || off + length > size_)
        fail(recno, field, "memo block " + std::to_string(block) + " runs past the end");
      put(data, length);
    } else {
      const void* stop = std::memchr(data, 0x1A, size_ - off);
      length = stop ? static_cast<uint64_t>(static_cast<const uint8_t*>(stop) - data) : size_ - off;
      std::string text(reinterpret_cast<const char*>(data), length);
      text += "\x1A\x1A";
      put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    EncodeBlockPointer(pointer, placed_);
  }

  // Sets the next-free pointer, flushes and closes the new file; its size.
  uint64_t finish() {
    uint8_t h[4];
    if (next_ > 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, name_ + ": the packed memo file is too large");
    if (kind_ == MemoKind::Fpt) PutBe32(h, static_cast<uint32_t>(next_));
    else PutLe32(h, static_cast<uint32_t>(next_));
    const uint64_t size = out_->size();
    out_->file().write(0, h, 4);
    out_->finish();
    return size;
  }

 private:
  [[noreturn]] void fail(uint32_t recno, const std::string& field, const std::string& what) const {
    std::string where = recno ? "record " + std::to_string(recno) + ", field " + field + ": " : std::string();
    throw Error(ErrorKind::Corruption, "pack stopped, nothing was changed: " + name_ + ": " + where + what);
  }
  void put(const uint8_t* p, uint64_t n) {
    placed_ = next_;
    out_->append(p, n);
    const uint64_t blocks = std::max<uint64_t>(BlocksFor(n, blockSize_), 1);
    out_->zeros(blocks * blockSize_ - n);
    next_ += blocks;
  }

  MemoKind kind_;
  std::string name_;
  PlatformFile in_;
  uint64_t size_ = 0;
  uint64_t blockSize_ = 512;
  uint64_t next_ = 0;
  uint64_t placed_ = 0;
  std::unique_ptr<Appender> out_;
};

}  // namespace

PackResult PackTable(const std::string& path, const PackOptions& options) {
  Table t;
  SetTableFile(t, path);
  t.exclusive = true;
  t.fileFaults = options.fileFaults;
  t.indexFiles = options.indexFiles;
  t.staleIndexOk = options.staleIndexOk;
  t.open();
  if (t.editing()) t.cancel();
  // Pack is a write: an index whose tags cannot be kept refuses it before
  // anything changes.
  if (t.writeListener()) t.writeListener()->checkWritable();

  PlatformFile raw;
  raw.open(path, false, OpenLock::None);
  std::vector<uint8_t> header(raw.data(), raw.data() + t.headerLength());
  const RecordLayout& layout = t.layout();

  PackResult result;
  const std::string tableTemp = path + ".packing";
  const std::string memoPath = t.memoPath();
  const std::string memoTemp = memoPath.empty() ? std::string() : memoPath + ".packing";
  std::string indexPath;
  {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string base = t.tableName.substr(0, t.tableName.find_last_of('.'));
    const TableType type = TableTypeForFile(path);
    if (type == TableType::SXFOX) indexPath = FindFileNoCase(dir, base + ".cdx");
    if (type == TableType::SXNSX || type == TableType::SXNSX_DBT) indexPath = FindFileNoCase(dir, base + ".nsx");
  }
  // The index of the packed table is written before the commit and switched
  // in with it (the marker names it), unless a hook rebuilds it or it is
  // removed: no moment after the renames leaves the new table beside the old
  // index, and no other program opening the new table first can keep pack
  // from its index.
  const bool indexSwitched = !indexPath.empty() && !options.removeIndex && !options.rebuildIndex;
  const std::string indexTemp = indexSwitched ? indexPath + ".packing" : std::string();
  // The .ntx files kept with the table (in its folder: the commit renames
  // files there) are switched in the same way.
  // Those it cannot keep (the refusal above let them through) are noted
  // stale once the pack is done: its record numbers are all new.
  // An .ntx named from another folder is written beside itself the same
  // way and put in place right after the commit.
  std::vector<std::string> singles, outside, leftStale;
  for (const index::SingleIndexFile& single : index::FindSingleIndexes(t, t.indexFiles)) {
    std::string dir, file, tableDir;
    SplitPath(single.path, &dir, &file);
    SplitPath(path, &tableDir, &file);
    if (!single.whyNotKept.empty())
      leftStale.push_back(single.path);
    else
      (dir == tableDir ? singles : outside).push_back(single.path);
  }
  const bool renumbered = indexSwitched || !singles.empty() || !outside.empty();
  std::vector<uint32_t> newRecno;  // old record number -> new, 0 for removed
  if (renumbered) newRecno.assign(size_t{t.recordCount()} + 1, 0);
  auto removeTemps = [&] {
    RemoveFile(tableTemp);
    if (!memoTemp.empty()) RemoveFile(memoTemp);
    if (!indexTemp.empty()) RemoveFile(indexTemp);
    for (const std::string& single : singles) RemoveFile(single + ".packing");
    for (const std::string& single : outside) RemoveFile(single + ".packing");
  };
  try {
    std::unique_ptr<MemoCopier> memo;
    bool hasMemo = false;
    for (const auto& f : layout.fields) hasMemo |= f.isMemo();
    if (hasMemo && !memoPath.empty()) {
      const std::string ext = LowerExtension(memoPath);
      const MemoKind kind = ext == ".fpt" ? MemoKind::Fpt
                            : ext == ".smt" ? MemoKind::Smt
                            : (header[0] == 0x8B || header[0] == 0x84 || header[0] == 0xCB) ? MemoKind::DbtIV
                                                                                            : MemoKind::DbtIII;
      memo = std::make_unique<MemoCopier>(kind, memoPath, memoTemp, options.fileFaults);
      result.memoBytesBefore = memo->sizeBefore();
    }

    Appender table(tableTemp, options.fileFaults);
    table.append(header.data(), header.size());
    std::vector<uint8_t> rec;
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      auto bytes = t.recordBytes(r);
      if (bytes[0] == kDeleted) {
        ++result.recordsRemoved;
        continue;
      }
      rec.assign(bytes.begin(), bytes.end());
      if (memo)
        for (const auto& f : layout.fields)
          if (f.isMemo() && !FieldIsNull(rec.data(), f, layout))
            memo->copy({rec.data() + f.offset, f.width}, r, f.name);
      table.append(rec.data(), rec.size());
      ++result.recordsKept;
      if (renumbered) newRecno[r] = result.recordsKept;
    }
    const uint8_t eof = kEndOfFile;
    table.append(&eof, 1);
    uint8_t h[7];
    StampToday(h);
    PutLe32(h + 3, result.recordsKept);
    table.file().write(1, h, 7);
    if (!indexPath.empty() && options.removeIndex && (header[28] & 0x01)) {
      const uint8_t flags = static_cast<uint8_t>(header[28] & ~0x01);
      table.file().write(28, &flags, 1);
    }
    table.finish();
    if (memo) result.memoBytesAfter = memo->finish();
    if (indexSwitched) index::WriteRenumberedIndex(t, indexPath, newRecno, indexTemp);
    for (const std::string& single : singles)
      index::WriteRenumberedIndex(t, single, newRecno, single + ".packing");
    for (const std::string& single : outside)
      index::WriteRenumberedIndex(t, single, newRecno, single + ".packing");
  } catch (...) {
    removeTemps();
    throw;
  }

  // Everything is on disk under the temporary names: commit (the marker),
  // then replace the originals (pack_commit.h). A failure from here on
  // leaves the marker, and the next writable open finishes the renames.
  std::vector<std::string> targets;
  if (!memoTemp.empty() && FileExists(memoTemp)) targets.push_back(FileBaseName(memoPath));
  if (indexSwitched) targets.push_back(FileBaseName(indexPath));
  for (const std::string& single : singles) targets.push_back(FileBaseName(single));
  targets.push_back(t.tableName);
  try {
    WritePackCommit(path, targets, options.fileFaults);
  } catch (...) {
    RemoveFile(PackCommitPath(path));
    removeTemps();
    throw;
  }
  if (!kRenameOverOpenFile) {
    // Windows replaces no open file: the old table's handles go before the
    // renames (from the marker on, any writable open completes the pack).
    raw.close();
    t.close();
  }
  if (!indexPath.empty() && options.removeIndex) {
    RemoveFile(indexPath);
    result.notes.push_back(FileBaseName(indexPath) + " was removed: pack renumbers the records, so its tags must be made again");
  }
  CompletePackCommit(path, options.fileFaults);
  t.close();
  for (const std::string& single : outside) RenameFile(single + ".packing", single, options.fileFaults);
  for (const std::string& stale : leftStale) {
    index::MarkStale(path, stale);
    result.notes.push_back(FileBaseName(stale) + " is left stale: this program cannot rebuild it");
  }
  if (!indexPath.empty() && !options.removeIndex && options.rebuildIndex) options.rebuildIndex(path);
  return result;
}

}  // namespace xbase
