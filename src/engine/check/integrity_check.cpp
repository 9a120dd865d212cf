// The integrity check: reads the table file and its memo file byte by byte
// (read-only, through their own mappings) instead of through the Table's
// readers, so damage the readers would stop at is listed, not thrown.
//
// Memo layouts walked here (see memo_file.h for the whole picture):
//   .fpt  header: +0 next free block (uint32 BE), +6 block size (uint16 BE;
//         +4..7 read as one BE value). Memo at block b (offset b*size):
//         +0 item type (uint32 BE), +4 length n (uint32 BE), +8 data;
//         uses ceil((8+n)/size) blocks.
//   .dbt  +0 next free block (uint32 LE), blocks of 512 (dBASE IV: block
//         size at +20, uint16 LE). A dBASE IV memo starts FF FF 08 00 and
//         +4 its length with these 8 bytes (LE); otherwise the text runs to
//         the first 0x1A. Uses the blocks up to and with its terminator.
//   .smt  +0 next free block (uint32 LE), +4 block size (uint32 LE). The
//         record's 10-byte pointer holds +0 type (uint16 LE), +2 length
//         (uint32 LE), +6 block (uint32 LE); uses ceil(length/size) blocks.
// Block numbers below ceil(512/size) lie inside the header.
#include "engine/check/integrity_check.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

#include "engine/base/byte_order.h"
#include "engine/table/dbf_header.h"
#include "engine/base/error.h"
#include "engine/table/field_values.h"
#include "engine/index/index_check.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/reindex.h"
#include "engine/index/single_index.h"
#include "engine/index/stale_marks.h"
#include "engine/table/index_tags.h"
#include "engine/table/memo_file.h"
#include "engine/table/pack_commit.h"
#include "engine/base/platform_file.h"
#include "engine/table/table.h"
#include "engine/table/table_file.h"
#include "engine/table/write_intent.h"

namespace xbase {

namespace {

using Severity = IntegrityIssue::Severity;

// Collects issues up to the listing limit, a Fault always winning a place
// over the warnings already listed once the limit is reached.
class Collector {
 public:
  Collector(IntegrityReport& report, size_t limit) : report_(report), limit_(limit) {}
  void add(Severity s, uint32_t recno, std::string field, std::string what) {
    if (report_.issues.size() >= limit_) {
      if (s == Severity::Fault) {
        auto warn = std::find_if(report_.issues.rbegin(), report_.issues.rend(),
                                 [](const IntegrityIssue& i) { return i.severity == Severity::Warning; });
        if (warn != report_.issues.rend()) {
          report_.issues.erase(std::next(warn).base());
          ++report_.omitted;
        } else {
          ++report_.omitted;
          return;
        }
      } else {
        ++report_.omitted;
        return;
      }
    }
    report_.issues.push_back({s, recno, std::move(field), std::move(what)});
  }
  void fault(uint32_t recno, std::string field, std::string what) {
    add(Severity::Fault, recno, std::move(field), std::move(what));
  }
  void warn(uint32_t recno, std::string field, std::string what) {
    add(Severity::Warning, recno, std::move(field), std::move(what));
  }

 private:
  IntegrityReport& report_;
  size_t limit_;
};

// The memo file as the check sees it: its raw bytes and header numbers.
struct MemoImage {
  MemoKind kind = MemoKind::None;
  std::string name;
  PlatformFile file;
  uint64_t size = 0;
  uint64_t blockSize = 0;   // 0: unusable header, pointers not followed
  uint64_t firstBlock = 0;  // first block past the header
  uint64_t nextFree = 0;
  const uint8_t* at(uint64_t offset) const { return file.data() + offset; }
};

// Blocks [start, end) used by one memo field of one record.
struct Extent {
  uint64_t start, end;
  uint32_t recno;
  int field;
};

std::string Hex2(unsigned v) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{'0', 'x', digits[(v >> 4) & 15], digits[v & 15]};
}

void ReadMemoHeader(MemoImage& m, Collector& out) {
  m.size = m.file.mappedSize();
  auto bad = [&](const std::string& what) {
    out.fault(0, "", m.name + ": " + what + "; its memos cannot be checked");
    m.blockSize = 0;
  };
  if (m.size < 8) return bad("the file is shorter than its header");
  const uint8_t* h = m.at(0);
  switch (m.kind) {
    case MemoKind::Fpt: {
      uint32_t bs = Be32(h + 4);
      if (bs > 0xFFFF) bs = static_cast<uint32_t>(h[6] << 8 | h[7]);
      if (bs == 0) return bad("block size 0");
      m.blockSize = bs;
      m.nextFree = Be32(h);
      break;
    }
    case MemoKind::Smt: {
      const uint32_t bs = Le32(h + 4);
      if (bs == 0 || bs > 0x10000) return bad("block size " + std::to_string(bs) + " is not valid");
      m.blockSize = bs;
      m.nextFree = Le32(h);
      break;
    }
    case MemoKind::DbtIII:
    case MemoKind::DbtIV:
      m.blockSize = 512;
      if (m.kind == MemoKind::DbtIV && m.size >= 22 && Le16(h + 20) >= 64) m.blockSize = Le16(h + 20);
      m.nextFree = Le32(h);
      break;
    case MemoKind::None:
      return;
  }
  m.firstBlock = m.kind == MemoKind::DbtIII || m.kind == MemoKind::DbtIV ? 1 : BlocksFor(512, m.blockSize);
  if (m.nextFree < m.firstBlock)
    out.fault(0, "", m.name + ": the next free block " + std::to_string(m.nextFree) + " lies inside the header");
}

// The blocks a memo pointer leads to, or false (with the issue added) when
// it leads nowhere sound. An empty pointer gives true and an empty extent.
bool FollowPointer(const MemoImage& m, std::span<const uint8_t> ptr, uint32_t recno, const std::string& field,
                   Collector& out, uint64_t* start, uint64_t* end) {
  *start = *end = 0;
  const std::string where = "memo block ";
  uint64_t block = 0, used = 0;
  if (m.kind == MemoKind::Smt) {
    if (ptr.size() != 10) {
      out.fault(recno, field, "memo pointer of width " + std::to_string(ptr.size()) + " in a table with an .smt memo");
      return false;
    }
    const uint16_t type = Le16(ptr.data());
    const uint32_t length = Le32(ptr.data() + 2);
    if (type == 0x2020 || type == 0 || length == 0) return true;
    block = Le32(ptr.data() + 6);
    if (block < m.firstBlock) {
      out.fault(recno, field, where + std::to_string(block) + " lies inside the header of " + m.name);
      return false;
    }
    if (block * m.blockSize + length > m.size) {
      out.fault(recno, field, where + std::to_string(block) + " (" + std::to_string(length) +
                                  " bytes) runs past the end of " + m.name);
      return false;
    }
    used = BlocksFor(length, m.blockSize);
  } else {
    if (!ParseBlockPointer(ptr, &block)) {
      out.fault(recno, field, "memo pointer '" + std::string(ptr.begin(), ptr.end()) + "' is not a block number");
      return false;
    }
    if (block == 0) return true;
    if (block < m.firstBlock) {
      out.fault(recno, field, where + std::to_string(block) + " lies inside the header of " + m.name);
      return false;
    }
    const uint64_t off = block * m.blockSize;
    if (m.kind == MemoKind::Fpt) {
      if (off + 8 > m.size) {
        out.fault(recno, field, where + std::to_string(block) + " lies past the end of " + m.name);
        return false;
      }
      const uint32_t type = Be32(m.at(off));
      const uint32_t length = Be32(m.at(off + 4));
      // 0 picture, 1 text, 2 object; the rest are items some engines keep
      // for non-text values.
      static constexpr uint32_t kKnownTypes[] = {0, 1, 2, 0x8, 0x20, 0x80, 0x400, 0x8000};
      if (std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) == std::end(kKnownTypes)) {
        out.fault(recno, field, where + std::to_string(block) + " has no memo header (item type " +
                                    std::to_string(type) + ")");
        return false;
      }
      if (off + 8 + length > m.size) {
        out.fault(recno, field, where + std::to_string(block) + " (" + std::to_string(length) +
                                    " bytes) runs past the end of " + m.name);
        return false;
      }
      used = BlocksFor(8 + uint64_t{length}, m.blockSize);
    } else {
      if (off >= m.size) {
        out.fault(recno, field, where + std::to_string(block) + " lies past the end of " + m.name);
        return false;
      }
      const uint8_t* p = m.at(off);
      if (m.kind == MemoKind::DbtIV && off + 8 <= m.size && p[0] == 0xFF && p[1] == 0xFF && p[2] == 0x08 &&
          p[3] == 0x00) {
        const uint32_t length = Le32(p + 4);
        if (length < 8 || off + length > m.size) {
          out.fault(recno, field, where + std::to_string(block) + " (" + std::to_string(length) +
                                      " bytes) runs past the end of " + m.name);
          return false;
        }
        used = BlocksFor(length, m.blockSize);
      } else {
        const void* stop = std::memchr(p, 0x1A, m.size - off);
        if (!stop) {
          out.warn(recno, field, where + std::to_string(block) + " has no end marker; it runs to the end of " + m.name);
          used = BlocksFor(m.size - off, m.blockSize);
        } else {
          used = BlocksFor(static_cast<const uint8_t*>(stop) - p + 1, m.blockSize);
        }
      }
    }
  }
  *start = block;
  *end = block + std::max<uint64_t>(used, 1);
  return true;
}

// Warnings for a non-memo value no reader can make sense of.
void CheckValue(const uint8_t* rec, const FieldDescriptor& f, const RecordLayout& layout, uint32_t recno,
                Collector& out) {
  if (f.nullBit >= 0 && FieldIsNull(rec, f, layout)) return;
  auto shown = [&]() {
    std::string s(reinterpret_cast<const char*>(rec + f.offset), f.width);
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "'" + s + "'";
  };
  switch (f.storage) {
    case Storage::Numeric: {
      std::string_view t = TrimmedField(rec, f);
      if (t.empty()) return;
      if (t.front() == '+') t.remove_prefix(1);
      double v;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        out.warn(recno, f.name, shown() + " is not a number");
      return;
    }
    case Storage::Date: {
      const uint8_t* p = rec + f.offset;
      bool blank = std::all_of(p, p + 8, [](uint8_t c) { return c == ' ' || c == 0; });
      if (blank) return;
      bool digits = std::all_of(p, p + 8, [](uint8_t c) { return c >= '0' && c <= '9'; });
      auto num = [&](int from, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = v * 10 + (p[from + i] - '0');
        return v;
      };
      if (!digits || !IsValidDate(num(0, 4), num(4, 2), num(6, 2)))
        out.warn(recno, f.name, shown() + " is not a date");
      return;
    }
    case Storage::Logical: {
      const char c = static_cast<char>(rec[f.offset]);
      if (std::strchr("TtYyFfNn? ", c) == nullptr || c == '\0') out.warn(recno, f.name, shown() + " is not a logical value");
      return;
    }
    default:
      return;
  }
}

void CheckDescriptors(const DbfHeader& h, Collector& out) {
  for (size_t i = 0; i < h.layout.fields.size(); ++i) {
    const FieldDescriptor& f = h.layout.fields[i];
    if (f.name.empty()) out.warn(0, "", "field " + std::to_string(i + 1) + " has no name");
    for (size_t j = 0; j < i; ++j)
      if (!f.name.empty() && h.layout.fields[j].name == f.name) {
        out.warn(0, f.name, "the name is used by field " + std::to_string(j + 1) + " too");
        break;
      }
    const char t = f.type;
    if ((t == 'D' && f.storage != Storage::Date) ||
        ((t == 'M' || t == 'G' || t == 'P') && f.storage != Storage::MemoPointer) ||
        (t == 'L' && f.width != 1) || ((t == 'N' || t == 'F') && f.width > 20))
      out.warn(0, f.name, "width " + std::to_string(f.width) + " does not suit type " + std::string(1, t) +
                              "; it is read as text");
  }
}

void CheckIndex(const std::string& indexPath, const IntegrityOptions& options, IntegrityReport& report,
                Collector& out) {
  try {
    if (LowerExtension(indexPath) == ".cdx")
      ReadCdxTagNames(indexPath);
    else
      ReadNsxTagNames(indexPath);
    if (options.checkIndex)
      options.checkIndex(indexPath, report);
    else
      index::CheckStructuralIndex(indexPath, report, options.listLimit);
  } catch (const std::exception& e) {
    out.fault(0, "", std::string("structural index: ") + e.what());
  }
}

// The single-index files that belong to the table: each .ntx this program
// keeps walked like a structural tag; any other reported, as a fault when
// this program changed the table since (the index is stale), else as a
// warning that it is left to its own program.
void CheckSingleIndexes(const std::string& path, const Table& table, const IntegrityOptions& options,
                        IntegrityReport& report, Collector& out) {
  for (const index::SingleIndexFile& single : index::FindSingleIndexes(table, options.indexFiles)) {
    const std::string file = FileBaseName(single.path);
    if (!single.whyNotKept.empty()) {
      if (index::MarkedStale(path, single.path))
        out.fault(0, "", "index " + file + " is stale: the table was changed by this program, which cannot keep it "
                             "up to date (" + single.whyNotKept + "); rebuild it with the program it belongs to");
      else
        out.warn(0, "", "index " + file + " belongs to the table but is not checked: " + single.whyNotKept);
      continue;
    }
    try {
      auto ntx = index::OpenBag(single.path, true, true, table.layout(), table.codePage());
      // A file left from before the fields changed holds keys of the old
      // length, which the walk below (cutting keys to that length) passes.
      const index::TagDefinition stored = ntx->tags().front();
      try {
        const int now = index::NtxTagOverFields(stored, table.layout(), table.codePage(), table.dateFormat).keyLength;
        if (now != stored.keyLength)
          out.fault(0, "", "index " + file + " holds keys of " + std::to_string(stored.keyLength) + " bytes, but its key (" +
                               stored.keyExpression + ") is " + std::to_string(now) +
                               " bytes long over the table's fields; rebuild it (reindex)");
      } catch (const Error&) {
        // A key that does not evaluate: the walk says so.
      }
      index::CheckTags(table, *ntx, report, options.listLimit);
    } catch (const std::exception& e) {
      out.fault(0, "", "index " + file + ": " + e.what());
    }
  }
}

void CheckOpenTable(const std::string& path, const Table& table, const IntegrityOptions& options,
                    IntegrityReport& report, Collector& out) {
  const std::string name = FileBaseName(path);
  PlatformFile file;
  file.open(path, false, OpenLock::None);
  const uint64_t size = file.mappedSize();
  const DbfHeader h = ParseDbfHeader(file.data(), size, name);
  CheckDescriptors(h, out);

  // Records: whole ones, up to the first end marker, at most the count.
  const uint64_t recLen = h.layout.recordLength;
  const uint64_t physical = (size - h.headerLength) / recLen;
  const uint64_t upTo = std::min<uint64_t>(h.recordCount, physical);
  uint64_t readable = upTo;
  for (uint64_t r = 0; r < upTo; ++r)
    if (file.data()[h.headerLength + r * recLen] == kEndOfFile) {
      readable = r;
      break;
    }
  if (h.recordCount > physical)
    out.warn(0, "", name + ": the header counts " + std::to_string(h.recordCount) + " records, the file holds " +
                        std::to_string(physical) + " whole ones");
  if (readable < upTo)
    out.warn(0, "", name + ": an end marker stands at record " + std::to_string(readable + 1) + " of " +
                        std::to_string(upTo) + "; readers see " + std::to_string(readable) + " records");
  const uint64_t dataEnd = h.headerLength + upTo * recLen;
  if (size > dataEnd + 1 || (size == dataEnd + 1 && file.data()[dataEnd] != kEndOfFile))
    out.warn(0, "", name + ": " + std::to_string(size - dataEnd) +
                        " bytes after the last record (a write that did not finish)");

  // The memo file the table opens with.
  MemoImage memo;
  const std::string memoPath = table.memoPath();
  bool hasMemoFields = false;
  for (const auto& f : h.layout.fields) hasMemoFields |= f.isMemo();
  if (!memoPath.empty() && hasMemoFields) {
    const std::string ext = LowerExtension(memoPath);
    memo.kind = ext == ".fpt"   ? MemoKind::Fpt
                : ext == ".smt" ? MemoKind::Smt
                                : (h.memoKindFromVersion() == MemoKind::DbtIV ? MemoKind::DbtIV : MemoKind::DbtIII);
    memo.name = FileBaseName(memoPath);
    memo.file.open(memoPath, false, OpenLock::None);
    ReadMemoHeader(memo, out);
  }

  std::vector<Extent> extents;
  const auto& fields = h.layout.fields;
  for (uint32_t r = 1; r <= readable; ++r) {
    const uint8_t* rec = file.data() + h.headerLength + (r - 1) * recLen;
    if (rec[0] != kLive && rec[0] != kDeleted)
      out.fault(r, "", "deletion flag " + Hex2(rec[0]) + " is neither live (0x20) nor deleted (0x2A)");
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
      const FieldDescriptor& f = fields[static_cast<size_t>(i)];
      if (f.storage == Storage::Text) continue;
      if (!f.isMemo()) {
        CheckValue(rec, f, h.layout, r, out);
        continue;
      }
      if (memo.blockSize == 0 || FieldIsNull(rec, f, h.layout)) continue;
      uint64_t start, end;
      if (FollowPointer(memo, {rec + f.offset, f.width}, r, f.name, out, &start, &end) && end > start)
        extents.push_back({start, end, r, i});
    }
  }

  // Blocks used twice, and used blocks at or past the next-free pointer.
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
    return a.start != b.start ? a.start < b.start : a.recno < b.recno;
  });
  const Extent* reach = nullptr;  // the extent reaching furthest so far
  for (const Extent& e : extents) {
    if (reach && e.start < reach->end)
      out.fault(e.recno, fields[static_cast<size_t>(e.field)].name,
                "memo blocks " + std::to_string(e.start) + "-" + std::to_string(e.end - 1) +
                    " are also used by record " + std::to_string(reach->recno) + ", field " +
                    fields[static_cast<size_t>(reach->field)].name);
    if (!reach || e.end > reach->end) reach = &e;
  }
  if (reach && reach->end > memo.nextFree)
    out.fault(0, "", memo.name + ": the next free block is " + std::to_string(memo.nextFree) + ", but record " +
                         std::to_string(reach->recno) + ", field " + fields[static_cast<size_t>(reach->field)].name +
                         " uses blocks up to " + std::to_string(reach->end - 1) +
                         " (a new memo would be written over them)");

  // The structural index beside the table.
  const TableType type = TableTypeForFile(path);
  const char* indexExt = type == TableType::SXFOX   ? ".cdx"
                         : type == TableType::SXNSX ? ".nsx"
                                                    : nullptr;
  if (indexExt) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string indexPath = FindFileNoCase(dir, StripExtension(name) + indexExt);
    if (!indexPath.empty())
      CheckIndex(indexPath, options, report, out);
    else if (h.flags & 0x01)
      out.warn(0, "", name + ": the header says it has a structural index, but " + StripExtension(name) +
                          indexExt + " is not there");
  }
  CheckSingleIndexes(path, table, options, report, out);
}

}  // namespace

IntegrityReport CheckTable(const std::string& path, const IntegrityOptions& options) {
  IntegrityReport report;
  Collector out(report, std::max<size_t>(options.listLimit, 1));
  try {
    // The engine's own open chooses the memo file (and refuses what it
    // cannot read at all); the walk itself goes over the raw bytes.
    Table table;
    SetTableFile(table, path);
    // The files of a committed but unfinished pack are not one table yet;
    // finishing it is a write, which the check never does.
    switch (ReadPackCommitState(path)) {
      case PackCommitState::Pending:
        out.fault(0, "", "an interrupted " + InterruptedOperation(path) + " awaits completion (" + table.tableName +
                             ".pack-commit): open the table for writing once to finish it");
        return report;
      case PackCommitState::Incomplete:
        out.warn(0, "", table.tableName + ".pack-commit is left from a " + InterruptedOperation(path) +
                            " that stopped before it committed; the table is as it was before it");
        break;
      case PackCommitState::None: break;
    }
    // A write stopped part-way may have left the index out of step with
    // the table; settling it is a write too.
    const WriteIntent intent = PeekWriteIntent(path);
    if (intent.state == WriteIntent::State::Pending)
      out.fault(0, "", "a write was interrupted (" + intent.describe() + ", " + FileBaseName(WriteIntentPath(path)) +
                           "): open the table for writing once to finish or undo it");
    else if (intent.state == WriteIntent::State::OutOfStep)
      out.fault(0, "", "the structural index was found out of step with the table after an interrupted write (" +
                           FileBaseName(WriteIntentPath(path)) + "): rebuild it with ravolin-cli reindex");
    table.readOnly = true;
    table.indexFiles = options.indexFiles;
    table.open();
    CheckOpenTable(path, table, options, report, out);
  } catch (const std::exception& e) {
    out.fault(0, "", std::string("the table cannot be opened: ") + e.what());
  }
  return report;
}

}  // namespace xbase
