// RepairTable (table_repair.h): the table's header and memo header are read
// raw, every mend is planned first (what a dry run lists), the files to be
// changed are copied to backups, then the mends are written.
#include "engine/rewrite/table_repair.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/base/integrity_report.h"
#include "engine/base/platform_file.h"
#include "engine/index/index_check.h"
#include "engine/index/reindex.h"
#include "engine/rewrite/rewrite_switch.h"
#include "engine/table/dbf_header.h"
#include "engine/table/memo_file.h"
#include "engine/table/pack_commit.h"
#include "engine/table/table.h"
#include "engine/table/write_intent.h"

namespace xbase {

namespace {

// The bytes a header of version 0x30 to 0x32 holds past the descriptors' 0x0D terminator; for
// those tables HeaderLengthFromDescriptors tries only end + 1 + 263.
constexpr size_t kVfpBacklink = 263;

// A planned change of one file: bytes to write, then a new length.
struct FilePlan {
  // Each write is an offset and the bytes to put there. They are applied in order, after any
  // truncation.
  std::vector<std::pair<uint64_t, std::string>> writes;
  std::optional<uint64_t> truncateTo;
  // An empty plan means the file is left alone: RepairTable then neither backs it up nor opens it
  // for writing.
  bool empty() const { return writes.empty() && !truncateTo; }
  // The truncation comes before the writes, so an end marker written at the new length lands after
  // the cut. The sync puts the mends on disk before the engine opens the file again.
  void apply(const std::string& path) const {
    PlatformFile f;
    f.open(path, true, OpenLock::None);
    if (truncateTo) f.truncate(*truncateTo);
    for (const auto& [at, bytes] : writes) f.write(at, bytes.data(), bytes.size());
    f.sync();
  }
};

// Encodes a value as four little-endian bytes for a FilePlan write; for example, 5 becomes 05 00
// 00 00.
std::string Le32Bytes(uint32_t v) {
  uint8_t b[4];
  PutLe32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

// The nonzero test is needed because strchr finds the string's own terminator when it is asked for
// '\0'. Without the test, a zero type byte would count as known.
bool KnownType(char t) { return t && std::strchr("CNFDLMBGPIYTV@O0QW+", t) != nullptr; }

// Where the descriptors end (the 0x0D byte), when they read as sound
// fields whose widths add up to the record length; 0 otherwise.
size_t SoundDescriptorsEnd(const uint8_t* p, uint64_t size, uint16_t recordLength, bool vfp) {
  // Starts at 1 for the deletion-flag byte that begins every record. Descriptors are 32 bytes
  // each, starting at offset 32. Example: a C field of width 10 and an N field of width 5 sum to
  // 16; if the 0x0D stands at 96 and the record length is 16, the result is 96.
  uint32_t length = 1;
  for (size_t at = 32; at + 1 <= size; at += 32) {
    // A terminator is accepted only when the widths add up exactly; any other sum makes the
    // descriptors unsound, and the result is 0.
    if (p[at] == 0x0D) return length == recordLength ? at : 0;
    // A descriptor cut short by the end of the file is unsound.
    if (at + 32 > size) return 0;
    const uint8_t* f = p + at;
    if (!((f[0] >= 'A' && f[0] <= 'Z') || (f[0] >= 'a' && f[0] <= 'z') || f[0] == '_')) return 0;
    char type = static_cast<char>(f[11]);
    // Lowercase type letters are folded to uppercase before the KnownType test.
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 32);
    if (!KnownType(type) || f[16] == 0) return 0;
    // Outside versions 0x30 to 0x32, a C field's width takes two bytes (16 low, 17 high), so bytes
    // 44 and 1 give 300. Every other field takes byte 16 alone.
    length += type == 'C' && !vfp ? (f[16] | f[17] << 8) : f[16];
  }
  // Reached when the loop runs off the file without meeting a 0x0D.
  return 0;
}

// The header length that the descriptors and the file's size agree on, or
// 0 when none or more than one does.
uint16_t HeaderLengthFromDescriptors(const uint8_t* p, uint64_t size, uint16_t recordLength, uint32_t count) {
  const bool vfp = p[0] >= 0x30 && p[0] <= 0x32;
  const size_t end = SoundDescriptorsEnd(p, size, recordLength, vfp);
  if (end == 0) return 0;
  // The header may end at the terminator itself or one byte after it. Both are tried, and only a
  // single fit is accepted.
  std::vector<uint64_t> candidates{end + 1, end + 2};
  if (vfp) candidates = {end + 1 + kVfpBacklink};
  uint16_t found = 0;
  int fits = 0;
  for (uint64_t c : candidates) {
    // A candidate past the file, or one that cannot be stored in the 16-bit header-length field,
    // is skipped.
    if (c > size || c > 0xFFFF) continue;
    // A trailing end-of-file byte is not part of the records. Example: end 96, size 146, record
    // length 16. Candidate 97 leaves 48 bytes, which is three records and fits. Candidate 98
    // leaves 47, which does not fit, so 97 is returned.
    const uint64_t body = size - c - (size > c && p[size - 1] == kEndOfFile ? 1 : 0);
    if (body % recordLength == 0 && body / recordLength >= std::min<uint64_t>(count, body / recordLength)) {
      found = static_cast<uint16_t>(c);
      ++fits;
    }
  }
  // When both candidates fit, the bytes do not say which one is right, so nothing is mended.
  return fits == 1 ? found : 0;
}

// nextFree and fileBlocks are counted in blocks. bigEndian records the byte order in which
// nextFree must be written back.
struct MemoHeader {
  MemoKind kind = MemoKind::None;
  uint64_t blockSize = 0, nextFree = 0, fileBlocks = 0;
  bool bigEndian = false;
};

// The memo kind comes from the file's extension, or else from the table's version byte. A file
// under 8 bytes returns blockSize 0, which RepairTable takes as nothing to check.
MemoHeader ReadMemoHeader(const std::string& memoPath, uint8_t version) {
  MemoHeader m;
  PlatformFile f;
  f.open(memoPath, false, OpenLock::None);
  const uint8_t* h = f.data();
  const uint64_t size = f.mappedSize();
  if (size < 8) return m;
  const std::string ext = LowerExtension(memoPath);
  if (ext == ".fpt") {
    m.kind = MemoKind::Fpt;
    m.bigEndian = true;
    m.nextFree = Be32(h);
    // The block size is read as a 32-bit big-endian value. When that value exceeds 0xFFFF, only
    // bytes 6 and 7 are used.
    m.blockSize = Be32(h + 4) > 0xFFFF ? static_cast<uint32_t>(h[6] << 8 | h[7]) : Be32(h + 4);
  } else if (ext == ".smt") {
    m.kind = MemoKind::Smt;
    m.nextFree = Le32(h);
    m.blockSize = Le32(h + 4);
  } else {
    // Versions 0x8B and 0xCB read as DbtIV; every other version reads as DbtIII.
    m.kind = version == 0x8B || version == 0xCB ? MemoKind::DbtIV : MemoKind::DbtIII;
    m.nextFree = Le32(h);
    // DbtIV takes its block size from bytes 20 and 21 when that value is at least 64; in every
    // other case it is 512.
    m.blockSize = m.kind == MemoKind::DbtIV && size >= 22 && Le16(h + 20) >= 64 ? Le16(h + 20) : 512;
  }
  if (m.blockSize) m.fileBlocks = BlocksFor(size, m.blockSize);
  return m;
}

// The first block past every memo the table's records point at (0 when
// none does, or a pointer cannot be followed: the check reports those).
uint64_t UsedBlocksEnd(const Table& t, const MemoHeader& m) {
  // The memo file is mapped read-only and unlocked. The table, opened by the caller, supplies the
  // records and the layout.
  PlatformFile f;
  f.open(t.memoPath(), false, OpenLock::None);
  const uint8_t* data = f.data();
  const uint64_t size = f.mappedSize();
  uint64_t end = 0;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    const auto rec = t.recordBytes(r);
    for (const auto& fd : t.layout().fields) {
      if (!fd.isMemo()) continue;
      const std::span<const uint8_t> ptr(rec.data() + fd.offset, fd.width);
      uint64_t block = 0, length = 0;
      if (m.kind == MemoKind::Smt) {
        // A pointer whose first two bytes are blanks holds no memo. For the others, the item's
        // length is at offset 2 and its block at offset 6, and both are taken from the pointer
        // itself.
        if (ptr.size() != 10 || Le16(ptr.data()) == 0x2020) continue;
        length = Le32(ptr.data() + 2);
        block = Le32(ptr.data() + 6);
      } else {
        if (!ParseBlockPointer(ptr, &block) || block == 0) continue;
        const uint64_t off = block * m.blockSize;
        // Block 0 and an unparsable pointer mean no memo. An item whose 8-byte block header lies
        // past the file cannot be measured, so it is skipped.
        if (off + 8 > size) continue;
        // The item's length is its 8-byte header plus the big-endian length stored at offset 4 of
        // the block.
        if (m.kind == MemoKind::Fpt) length = 8 + uint64_t{Be32(data + off + 4)};
        else if (m.kind == MemoKind::DbtIV) length = Le32(data + off + 4);
        else {
          // The item runs up to and including the first end-of-file byte, or to the end of the
          // file when there is none.
          const void* stop = std::memchr(data + off, kEndOfFile, size - off);
          length = (stop ? static_cast<uint64_t>(static_cast<const uint8_t*>(stop) - (data + off)) : size - off) + 1;
        }
      }
      // Items that reach past the file are left to the check and do not move the end.
      if (length == 0 || block * m.blockSize + length > size) continue;
      // The end is the block after the item's last block. For example, an item at block 10 that
      // spans 3 blocks gives 13; the largest such value over all records wins.
      end = std::max(end, block + BlocksFor(length, m.blockSize));
    }
  }
  return end;
}

}  // namespace

RepairResult RepairTable(const std::string& path, const RepairOptions& options) {
  RepairResult result;
  const std::string name = FileBaseName(path);
  std::string dir, file;
  SplitPath(path, &dir, &file);
  const std::string base = StripExtension(file);
  auto fix = [&](const std::string& what) { result.fixes.push_back(what); };
  auto leave = [&](const std::string& what) { result.notMended.push_back(what); };

  // A stopped pack or write first: finishing or undoing it is what any
  // writable open does, and everything below reads the files it leaves.
  const bool packPending = ReadPackCommitState(path) == PackCommitState::Pending;
  // A dry run only peeks at the intent. The fixes are recorded before anything is done, so a dry
  // run lists them too.
  const WriteIntent intent = PeekWriteIntent(path);
  if (packPending) fix("a " + InterruptedOperation(path) + " that stopped before it finished is completed");
  if (intent.state == WriteIntent::State::Pending) fix("a write that stopped part-way (" + intent.describe() + ") is settled");
  // Only an exclusive writable open finishes a pack or settles a write. The Table is dropped at
  // the end of the block, closing it before the raw reads below.
  if (!options.dryRun && (packPending || intent.state == WriteIntent::State::Pending)) {
    Table settle;
    SetTableFile(settle, path);
    settle.exclusive = true;
    try {
      settle.open();
    } catch (const Error& e) {
      // Locked means another program holds the table, so nothing may be changed. For any other
      // failure, a pending pack is settled directly so that the reads below see its files.
      if (e.kind() == ErrorKind::Locked) throw;
      // The header may be what keeps it from opening; mended below.
      if (packPending) SettleInterruptedPack(path, false, nullptr);
    }
  }

  // The table's header against its descriptors and its size.
  FilePlan dbfPlan;
  PlatformFile raw;
  // The header is read raw because the engine's open may refuse the very fault that is being
  // mended. The exclusive lock is held until the close further down.
  raw.open(path, false, OpenLock::Exclusive);
  const uint8_t* p = raw.data();
  const uint64_t size = raw.mappedSize();
  if (size < 32) throw Error(ErrorKind::Corruption, name + " is shorter than a table header; nothing can be mended");
  const uint16_t recordLength = Le16(p + 10);
  uint32_t count = Le32(p + 4);
  uint16_t headerLength = Le16(p + 8);
  // A record length of 0 would divide by zero in every record computation below.
  if (recordLength == 0) throw Error(ErrorKind::Corruption, name + ": record length 0; nothing can be mended");
  bool headerReads = true;
  try {
    // ParseDbfHeader is called only to learn whether the header reads; its result is discarded.
    ParseDbfHeader(p, size, name);
  } catch (const Error&) {
    headerReads = false;
  }
  const uint64_t stored = headerLength;
  // The stored header length fits when it lies inside the file and the rest, less a trailing
  // end-of-file byte, is whole records.
  const bool fitsFile = stored <= size && (size - stored - (p[size - 1] == kEndOfFile ? 1 : 0)) % recordLength == 0;
  if (!headerReads || !fitsFile) {
    const uint16_t mended = HeaderLengthFromDescriptors(p, size, recordLength, count);
    // A value equal to the stored one means the descriptors agree with the header, so nothing is
    // written. Offset 8 is the field read into headerLength above.
    if (mended && mended != headerLength) {
      fix("header length " + std::to_string(headerLength) + " set to " + std::to_string(mended) +
          ", where the field descriptors end");
      std::string b(2, '\0');
      PutLe16(reinterpret_cast<uint8_t*>(b.data()), mended);
      dbfPlan.writes.push_back({8, b});
      // The mended value is used by the record checks below, even though it is only planned and
      // not yet written.
      headerLength = mended;
    } else if (!headerReads) {
      leave("the header does not read as a table, and its field descriptors do not say how to mend it");
    }
  }

  if (headerLength <= size) {
    // Records: whole ones the file holds, the first end marker among them.
    const uint64_t physical = (size - headerLength) / recordLength;
    // The marker defaults to the whole-record count when no record starts with an end-of-file
    // byte.
    uint64_t marker = physical;
    for (uint64_t r = 0; r < physical; ++r)
      if (p[headerLength + r * recordLength] == kEndOfFile) {
        marker = r;
        break;
      }
    uint64_t keep = count;
    // An end marker inside the counted records is cut only under force, because the records after
    // it would be lost.
    if (marker < std::min<uint64_t>(count, physical)) {
      if (options.force) {
        keep = marker;
        fix("record count " + std::to_string(count) + " set to " + std::to_string(marker) +
            ": an end marker stands at record " + std::to_string(marker + 1) + "; records " + std::to_string(marker + 1) +
            "-" + std::to_string(count) + " are dropped (--force)");
      } else {
        keep = count;
        leave("an end marker stands at record " + std::to_string(marker + 1) + " of " + std::to_string(count) +
              "; mending it would drop records " + std::to_string(marker + 1) + "-" + std::to_string(count) +
              " (give --force to drop them)");
      }
    } else if (count > physical) {
      // Here the marker is at or past the count, and the count exceeds the file. Example: count
      // 10, file holds 8, no marker; the count becomes 8.
      keep = marker;
      fix("record count " + std::to_string(count) + " set to " + std::to_string(keep) + ", the whole records the file holds");
    } else if (count < marker) {
      // Whole records past the count with a sound deletion flag are records
      // an append wrote before it could count them.
      uint64_t r = count;
      while (r < marker && (p[headerLength + r * recordLength] == kLive || p[headerLength + r * recordLength] == kDeleted)) ++r;
      if (r > count) {
        keep = r;
        fix("record count " + std::to_string(count) + " set to " + std::to_string(r) +
            ": the records after the count are whole");
      }
    }
    if (keep != count) {
      // Offset 4 is the record-count field. Updating count makes dataEnd follow the kept records.
      dbfPlan.writes.push_back({4, Le32Bytes(static_cast<uint32_t>(keep))});
      count = static_cast<uint32_t>(keep);
    }
    const uint64_t dataEnd = headerLength + uint64_t{count} * recordLength;
    if (size == dataEnd) {
      fix("the end marker after the last record is written");
      dbfPlan.writes.push_back({dataEnd, std::string(1, static_cast<char>(kEndOfFile))});
    } else if (size > dataEnd + 1 || p[dataEnd] != kEndOfFile) {
      fix(std::to_string(size - dataEnd) + " bytes after the last record (a write that did not finish) are cut off");
      dbfPlan.truncateTo = dataEnd;
      dbfPlan.writes.push_back({dataEnd, std::string(1, static_cast<char>(kEndOfFile))});
    }
  }

  // The structural-index flag against the index file.
  const TableType type = TableTypeForFile(path);
  // Only these two table types carry a structural index here. For the others, the flag is left as
  // it is.
  const char* indexExt = type == TableType::SXFOX ? ".cdx" : type == TableType::SXNSX ? ".nsx" : nullptr;
  std::string indexPath = indexExt ? FindFileNoCase(dir, base + indexExt) : std::string();
  uint8_t flags = p[28];
  if ((flags & 0x01) && indexExt && indexPath.empty()) {
    fix("the header's structural-index flag is cleared: " + base + indexExt + " is not there");
    // The cleared value is kept in flags, because the forced index removal below writes the same
    // byte.
    flags = static_cast<uint8_t>(flags & ~0x01);
    dbfPlan.writes.push_back({28, std::string(1, static_cast<char>(flags))});
  }
  // The version byte is read before the close, since p does not survive it. The file is also
  // closed before any plan opens it for writing.
  const uint8_t version = p[0];
  raw.close();

  // Backups of what changes (one set, named once), then the table's mends.
  std::vector<std::string> files{path};
  // Only the first memo file found, in the order .fpt, .smt, .dbt, joins the list.
  for (const char* ext : {".fpt", ".smt", ".dbt"})
    if (files.size() == 1 && !FindFileNoCase(dir, base + ext).empty()) files.push_back(FindFileNoCase(dir, base + ext));
  if (!indexPath.empty()) files.push_back(indexPath);
  // The names are worked out once for every file that might change. A backup asked for a file not
  // in the list throws before anything more is written.
  const std::vector<std::string> backupNames = BackupNames(path, files);
  auto backup = [&](const std::string& f) {
    const auto at = std::find(files.begin(), files.end(), f);
    if (at == files.end()) throw Error(ErrorKind::IOError, "no backup name for " + f + "; nothing more was changed");
    const std::string& name = backupNames[static_cast<size_t>(at - files.begin())];
    MakeBackups({f}, {name}, true);
    result.backups.push_back(name);
  };
  if (!dbfPlan.empty() && !options.dryRun) {
    backup(path);
    dbfPlan.apply(path);
  }
  // In a dry run the header mends are not written, so opening through the engine would meet them.
  // The plan listed so far is all the repair can report.
  if (options.dryRun && !dbfPlan.empty()) {
    // What follows reads the table through the engine, which would meet
    // the faults above: say what else is known without it.
    if (!indexPath.empty()) leave("the structural index is checked once the header is mended (run repair again)");
    return result;
  }

  // The memo file's next-free pointer, and the index, through the engine.
  Table t;
  SetTableFile(t, path);
  // A read-only open here. The memo and index mends below write through their own files.
  t.readOnly = true;
  try {
    t.open();
  } catch (const Error& e) {
    leave(std::string("the table does not open, so its memo file and index were not looked at: ") + e.what());
    return result;
  }
  if (!t.memoPath().empty()) {
    const MemoHeader m = ReadMemoHeader(t.memoPath(), version);
    const uint64_t used = m.blockSize ? UsedBlocksEnd(t, m) : 0;
    // FPT and SMT headers span 512 bytes, which is 8 blocks of 64. A DBT header is one block.
    const uint64_t headerBlocks = m.kind == MemoKind::Fpt || m.kind == MemoKind::Smt ? BlocksFor(512, m.blockSize) : 1;
    if (m.blockSize && (m.nextFree < used || m.nextFree < headerBlocks)) {
      // The new value lies past the used blocks, the file's end and the header. Appends then never
      // land on used data.
      const uint64_t next = std::max({used, m.fileBlocks, headerBlocks});
      fix(FileBaseName(t.memoPath()) + ": the next free block " + std::to_string(m.nextFree) +
          (m.nextFree < used ? " lay below used blocks" : " lay inside the header") + "; set to " + std::to_string(next));
      if (!options.dryRun) {
        backup(t.memoPath());
        uint8_t b[4];
        // The pointer is written in the byte order ReadMemoHeader read it in. Offset 0 holds the
        // next-free pointer for every kind.
        if (m.bigEndian) PutBe32(b, static_cast<uint32_t>(next));
        else PutLe32(b, static_cast<uint32_t>(next));
        FilePlan memoPlan;
        memoPlan.writes.push_back({0, std::string(reinterpret_cast<char*>(b), 4)});
        memoPlan.apply(t.memoPath());
      }
    }
  }
  // The engine's own index path replaces the one found by name above.
  indexPath = t.structuralIndexPath();
  t.close();
  if (indexPath.empty()) return result;
  // Any item already left unmended stops the index work.
  if (!result.notMended.empty()) {
    // Records the repair left in doubt: an index built now would take a side.
    leave(FileBaseName(indexPath) + " is left as it is until the records are mended");
    return result;
  }

  IntegrityReport indexReport;
  try {
    index::CheckStructuralIndex(indexPath, indexReport, 1);
  } catch (const std::exception& e) {
    // An exception from the check counts as a fault, so the index is rebuilt like one that fails.
    indexReport.issues.push_back({IntegrityIssue::Severity::Fault, 0, "", e.what()});
  }
  // An index that checks sound is still rebuilt when a stopped write left it out of step with the
  // records.
  const bool outOfStep = PeekWriteIntent(path).state == WriteIntent::State::OutOfStep;
  if (indexReport.sound() && !outOfStep) return result;
  const std::string why = indexReport.sound() ? "it was left out of step by a stopped write" : indexReport.issues.front().text();
  if (options.dryRun) {
    fix(FileBaseName(indexPath) + " is rebuilt from its tag definitions (" + why + ")");
    return result;
  }
  // The backup is taken before the rebuild, so a failed rebuild or a forced removal still has the
  // old tags.
  backup(indexPath);
  try {
    index::RebuildStructuralIndex(path);
    fix(FileBaseName(indexPath) + " is rebuilt from its tag definitions (" + why + ")");
  } catch (const Error& e) {
    // Locked is passed on unchanged, since another program holds the table.
    if (e.kind() == ErrorKind::Locked) throw;
    if (!options.force) {
      leave(FileBaseName(indexPath) + " fails its check and cannot be rebuilt (" + e.what() +
            "); give --force to remove it (its tags are then gone; the backup keeps them)");
      return result;
    }
    FilePlan clearFlag;
    // The flag is cleared before the file is removed. A stop in between leaves an index file with
    // no flag pointing at it, never a flag pointing at a missing file.
    clearFlag.writes.push_back({28, std::string(1, static_cast<char>(flags & ~0x01))});
    clearFlag.apply(path);
    RemoveFile(indexPath);
    fix(FileBaseName(indexPath) + " could not be rebuilt (" + e.what() + ") and is removed, the header's flag cleared (--force)");
  }
  return result;
}

}  // namespace xbase
