// xbase::Table: the open table file, its memo file, its view and cursor.
#include "engine/byte_order.h"
#include "engine/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "common/codepage.h"
#include "engine/dbf_header.h"
#include "engine/field_values.h"
#include "engine/index_tags.h"
#include "engine/memo_file.h"
#include "engine/platform_file.h"

namespace xbase {

namespace {


// Joins with a single '/': an empty dir gives the name alone, and a dir already ending in '/' gets
// no second one. For example ("data/", "a.dbf") and ("data", "a.dbf") both give "data/a.dbf".
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Splits at the last '/', so "data/sub/a.dbf" gives dir "data/sub" and file "a.dbf". A path with
// no '/' gives an empty dir and the whole path as the file.
void SplitPath(const std::string& path, std::string* dir, std::string* file) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = "";
    *file = path;
  } else {
    *dir = path.substr(0, slash);
    *file = path.substr(slash + 1);
  }
}

// Callers treat an empty result as "no such file"; open and TableTypeForFile both test for it.
std::string FindSibling(const std::string& dir, const std::string& base, const std::string& ext) {
  return FindFileNoCase(dir, base + ext);
}

// Cuts at the last dot only, so "a.b.dbf" gives "a.b". A name with no dot is returned whole.
std::string StripExtension(const std::string& file) {
  size_t dot = file.find_last_of('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// Both dbt kinds map to ".dbt". Because open compares these strings, a DbtIII/DbtIV mismatch never
// raises its memo warning.
const char* MemoExtension(MemoKind k) {
  switch (k) {
    case MemoKind::Fpt: return ".fpt";
    case MemoKind::Smt: return ".smt";
    case MemoKind::DbtIII:
    case MemoKind::DbtIV: return ".dbt";
    case MemoKind::None: break;
  }
  return "";
}

// Lock offsets for writes in shared mode, past any real data: the FoxPro
// scheme for FoxPro-compatible tables, the Clipper scheme otherwise.
struct LockScheme {
  // Offset of the single byte that post() locks while it appends, so that appends from programs
  // sharing the file take turns.
  uint64_t header;
  // Base of the per-record lock. When byOffset is false, the record number is added to it instead
  // of the file offset.
  uint64_t recordBase;
  bool byOffset;  // record lock at recordBase + file offset of the record
};

}  // namespace

// Everything tied to one open file. open() and close() replace the whole Impl, so no cursor, view,
// order or pending change outlives the file it belonged to.
struct Table::Impl {
  // The table file, read through its mapping. record() points straight into file.data(), so spans
  // taken from recordBytes() must not be held across remap() or close().
  PlatformFile file;
  DbfHeader header;
  std::string fileName;
  // Null when the table has no memo fields. Memo readers then return empty text.
  std::unique_ptr<MemoFile> memo;
  // Empty when the table type has no index file or none was found beside the table.
  std::string indexPath;
  // Tag names only, read once at open. zap() clears them.
  std::vector<std::string> tags;
  // Problems found at open that did not stop it, such as a short file or an unreadable index.
  std::vector<std::string> warnings;
  // Usable record count: the header's count capped at what the file physically holds. Every bounds
  // check and loop uses this value, not header.recordCount.
  uint32_t records = 0;
  // Placeholder scheme; open() always replaces it according to the table's kind.
  LockScheme locks{0x40000000u, 0x40000000u, true};

  // The view. Built lazily: a walk with first()/next() in record-number
  // order never needs it. `identity` means row == recno - 1 for every record.
  bool viewBuilt = false;
  // When true, view stays empty and row and record number are converted by arithmetic, not looked
  // up.
  bool identity = false;
  // One-based record numbers in display order. It is used only when identity is false.
  std::vector<uint32_t> view;
  // When set, the view follows order->recnos() instead of record-number order.
  std::shared_ptr<ActiveOrder> order;
  // An empty predicate means every record passes.
  RecordPredicate filter;

  // The cursor.
  uint32_t cursorRecno = 0;
  // Zero-based position in the view. A cursorRecno of 0 means there is no current record.
  uint32_t cursorRow = 0;
  // Both flags start set because a fresh Impl has no records to stand on.
  bool eof = true, bof = true;

  // A change in progress.
  enum class Change { None, Edit, Append } change = Change::None;
  // A copy of the record being edited, or a blank record for an append. getRecord() returns it
  // while a change is in progress, so unposted edits read back.
  std::vector<uint8_t> buffer;
  // Memo texts keyed by zero-based field index. They go to the memo file only in post(), before
  // the record is written.
  std::map<int, std::string> pendingMemos;

  // Byte address of a one-based record. For example, headerLength 65 and recordLength 10 put
  // record 3 at 65 + 2*10 = 85. It checks no bounds, so callers keep recno within 1..records.
  const uint8_t* record(uint32_t recno) const {
    return file.data() + header.headerLength + uint64_t{recno - 1} * header.layout.recordLength;
  }
  // The first byte of every record is its deletion flag.
  bool live(uint32_t recno) const { return record(recno)[0] != kDeleted; }
};

// Starts with an empty Impl, so d_ is never null and the accessors work before open().
Table::Table() : d_(std::make_unique<Impl>()) {}
// Closing drops the mapping, the memo file and any unposted change.
Table::~Table() { close(); }

// ---------------------------------------------------------------- open/close

void Table::open() {
  // Closes first, so a failure later in open() leaves the table closed rather than half open.
  close();
  // The new state is built aside and assigned to d_ only at the end, after every step that can
  // throw.
  auto d = std::make_unique<Impl>();
  const std::string fullPath = path();
  d->fileName = tableName;
  try {
    // Opens for writing unless readOnly is set. exclusive picks the lock mode.
    d->file.open(fullPath, !readOnly, exclusive ? OpenLock::Exclusive : OpenLock::Shared);
  } catch (const Error& e) {
    // Only an IOError is retried, read-only. Other errors, such as lock conflicts, propagate.
    if (e.kind() != ErrorKind::IOError) throw;
    // A read-only file still opens, for reading.
    d->file.open(fullPath, false, exclusive ? OpenLock::Exclusive : OpenLock::Shared);
  }
  d->header = ParseDbfHeader(d->file.data(), d->file.mappedSize(), tableName);
  const uint64_t size = d->file.mappedSize();
  // Whole records after the header. A trailing partial record or end-of-file byte is not counted:
  // a 1086-byte file with a 65-byte header and 10-byte records holds (1086-65)/10 = 102.
  const uint64_t physical = (size - d->header.headerLength) / d->header.layout.recordLength;
  // A header count larger than the file is capped, and the next lines record a warning. A smaller
  // header count is kept as it is.
  d->records = static_cast<uint32_t>(std::min<uint64_t>(d->header.recordCount, physical));
  if (d->header.recordCount > physical)
    d->warnings.push_back(tableName + ": the header counts " + std::to_string(d->header.recordCount) +
                          " records, the file holds " + std::to_string(physical));

  std::string dir, file;
  SplitPath(fullPath, &dir, &file);
  const std::string base = StripExtension(file);

  // A memo file is looked for only when some field is a memo. A table without memo fields never
  // opens one, even if one lies beside it.
  bool hasMemoFields = false;
  for (const auto& f : d->header.layout.fields) hasMemoFields |= f.isMemo();
  // The version byte's kind is the default. The declared table type below overrides it.
  MemoKind preferred = d->header.memoKindFromVersion();
  switch (tableType) {
    case TableType::SXFOX: preferred = MemoKind::Fpt; break;
    case TableType::SXNSX: preferred = MemoKind::Smt; break;
    case TableType::SXNTX:
    case TableType::SXNSX_DBT:
      // For these types the dbt variant still follows the version byte: DbtIV only when the
      // version asks for it, otherwise DbtIII.
      preferred = d->header.memoKindFromVersion() == MemoKind::DbtIV ? MemoKind::DbtIV : MemoKind::DbtIII;
      break;
    case TableType::SXNONE: break;
  }
  if (hasMemoFields) {
    const MemoKind dbt = d->header.memoKindFromVersion() == MemoKind::DbtIV ? MemoKind::DbtIV : MemoKind::DbtIII;
    // Order of tries: the preferred kind, then smt, fpt and the version's dbt variant, with no
    // duplicates and never the other dbt variant. For example, SXFOX tries Fpt, Smt, then dbt;
    // SXNONE with no kind in the version tries Smt, Fpt, dbt.
    std::vector<MemoKind> tries;
    if (preferred != MemoKind::None) tries.push_back(preferred);
    for (MemoKind k : {MemoKind::Smt, MemoKind::Fpt, dbt})
      if (std::find(tries.begin(), tries.end(), k) == tries.end() &&
          !(k == MemoKind::DbtIII && preferred == MemoKind::DbtIV) &&
          !(k == MemoKind::DbtIV && preferred == MemoKind::DbtIII))
        tries.push_back(k);
    // The first memo file that exists wins, even if it is not the kind the version byte names.
    // Errors from MemoFile::Open propagate out of open().
    for (MemoKind k : tries) {
      std::string memoPath = FindSibling(dir, base, MemoExtension(k));
      if (memoPath.empty()) continue;
      // The memo file is writable only when the table file itself opened writable.
      d->memo = MemoFile::Open(k, memoPath, d->file.writable());
      const MemoKind expected = d->header.memoKindFromVersion();
      // Extensions are compared, not kinds, so a table is warned only when it reads a memo file
      // with a different extension than its version asks for.
      if (expected != MemoKind::None && std::string(MemoExtension(expected)) != MemoExtension(k))
        d->warnings.push_back(tableName + ": the version byte asks for a " + MemoExtension(expected) +
                              " memo file; reading " + memoPath);
      break;
    }
    // The message names the preferred extension, or ".fpt" when no kind was preferred.
    if (!d->memo)
      throw Error(ErrorKind::IOError, tableName + " has memo fields but its memo file (" + base +
                                          MemoExtension(preferred == MemoKind::None ? MemoKind::Fpt : preferred) +
                                          ") was not found");
  }

  // Only SXFOX (".cdx") and the two NSX types (".nsx") look for an index file. The other types get
  // none.
  const char* indexExt = nullptr;
  if (tableType == TableType::SXFOX) indexExt = ".cdx";
  if (tableType == TableType::SXNSX || tableType == TableType::SXNSX_DBT) indexExt = ".nsx";
  if (indexExt) {
    d->indexPath = FindSibling(dir, base, indexExt);
    if (!d->indexPath.empty()) {
      try {
        // Picks the reader by the second character of the extension: 'c' for ".cdx", otherwise
        // NSX.
        d->tags = indexExt[1] == 'c' ? ReadCdxTagNames(d->indexPath) : ReadNsxTagNames(d->indexPath);
      } catch (const Error& e) {
        d->warnings.push_back(e.what());
      }
    }
  }
  // The first lock scheme is used for SXFOX tables and for headers that report the FoxPro kind or
  // carry version 0xF5. Every other table uses the second.
  const bool fox = tableType == TableType::SXFOX || d->header.isVisualFoxPro() || d->header.version == 0xF5;
  // The first scheme locks at base + file offset, the second at base + record number, both from
  // the same base used for the append lock.
  d->locks = fox ? LockScheme{0x40000000u, 0x40000000u, true} : LockScheme{1000000000u, 1000000000u, false};
  // From here on the table is active, since active() tests d_->file.
  d_ = std::move(d);
  // Position on the first record without building the view (a large table
  // opens without reading its records); notify only when there is one.
  auto notify = std::move(afterScroll);
  first();
  afterScroll = std::move(notify);
  if (!d_->eof && afterScroll) afterScroll();
}

// Replacing Impl discards the file, memo, view, order, filter and any unposted change. The first
// line guarantees d_ is non-null even when close() runs on an empty pointer.
void Table::close() noexcept {
  if (!d_) d_ = std::make_unique<Impl>();
  if (!d_->file.isOpen()) return;
  d_ = std::make_unique<Impl>();
}

bool Table::active() const { return d_->file.isOpen(); }

// databaseName is the directory and tableName the file name, joined by JoinPath.
std::string Table::path() const { return JoinPath(databaseName, tableName); }

namespace {
// Shared by every operation that needs an open table and cannot return a neutral value.
[[noreturn]] void NotOpen() { throw Error(ErrorKind::NotOpen, "no table is open"); }
}  // namespace

// ---------------------------------------------------------------- structure

int Table::fieldCount() const { return active() ? static_cast<int>(d_->header.layout.fields.size()) : 0; }

// One-based; an unknown number or a closed table gives an empty name.
std::string Table::fieldName(int number) const {
  if (number < 1 || number > fieldCount()) return {};
  return d_->header.layout.fields[number - 1].name;
}

// Zero-based, unlike fieldName(). The message reports the one-based number. On a closed table
// fieldCount() is 0, so every index throws.
const FieldDescriptor& Table::field(int index) const {
  if (index < 0 || index >= fieldCount())
    throw Error(ErrorKind::InvalidArgument, "no field number " + std::to_string(index + 1));
  return d_->header.layout.fields[index];
}

// -1 when closed or when layout.find() reports no match. The type, width and decimals lookups
// below return empty or 0 in that case.
int Table::fieldIndex(std::string_view name) const {
  return active() ? d_->header.layout.find(name) : -1;
}

std::string Table::fieldType(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? std::string() : std::string(1, d_->header.layout.fields[i].type);
}

int Table::fieldWidth(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? 0 : d_->header.layout.fields[i].width;
}

int Table::fieldDecimals(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? 0 : d_->header.layout.fields[i].decimals;
}

// Not guarded by active(): on a closed table it returns the layout of an empty header.
const RecordLayout& Table::layout() const { return d_->header.layout; }
uint8_t Table::version() const { return active() ? d_->header.version : 0; }

// A positive codePageOverride wins. Otherwise the page comes from the header's language driver
// byte, or from 0 when closed.
int Table::codePage() const {
  if (codePageOverride > 0) return codePageOverride;
  return ravolin::CodePageFromLanguageDriver(active() ? d_->header.languageDriver : 0);
}

std::string Table::memoPath() const { return d_->memo ? d_->memo->path() : std::string(); }

// One-based, over the tag names read at open.
std::string Table::tagName(int number) const {
  if (!active() || number < 1 || number > static_cast<int>(d_->tags.size())) return {};
  return d_->tags[number - 1];
}

uint16_t Table::headerLength() const { return active() ? d_->header.headerLength : 0; }

// Gives yyyy-mm-dd of the last update recorded in the header. Empty when closed.
std::string Table::lastUpdate() const {
  if (!active()) return {};
  int y = d_->header.year;
  // A stored year of 124 gets 1900 added, 5 gets 2000, and 95 gets 1900.
  y += y >= 100 ? 1900 : (y < 80 ? 2000 : 1900);  // FoxPro keeps only two digits
  char buf[16];
  // Month and day are taken modulo 100 so that each prints as at most two digits in the 16-byte
  // buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, d_->header.month % 100, d_->header.day % 100);
  return buf;
}

// Refers into Impl, so the reference lapses at the next open() or close().
const std::vector<std::string>& Table::warnings() const { return d_->warnings; }

// ---------------------------------------------------------------- the view

namespace {

// Rebuilds `view` from the order (or record numbers), hiding deleted records
// and those the filter rejects, except records marked in `keep`.
void BuildView(const Table& t, Table::ActiveOrder* order, const Table::RecordPredicate& filter,
               bool hideDeleted, uint32_t records, const std::vector<bool>* keep,
               std::vector<uint32_t>& view, bool& identity) {
  // Starts empty and non-identity; only the two identity exits below set it true.
  view.clear();
  identity = false;
  // Record numbers outside 1..records, which an order could return, are dropped. A record marked
  // in keep passes whatever its deletion flag or the filter says.
  auto pass = [&](uint32_t r) {
    if (r < 1 || r > records) return false;
    if (keep && r < keep->size() && (*keep)[r]) return true;
    // recordBytes() checks the bounds again and throws if the table is closed.
    auto rec = t.recordBytes(r);
    if (hideDeleted && rec[0] == kDeleted) return false;
    return !filter || filter(r, rec);
  };
  // With an order the list is always materialized in the order's sequence, even when nothing is
  // hidden.
  if (order) {
    for (uint32_t r : order->recnos(t))
      if (pass(r)) view.push_back(r);
    return;
  }
  // Nothing can be hidden, so no record is read: identity without a list.
  if (!filter && !hideDeleted) {
    identity = true;
    return;
  }
  view.reserve(records);
  for (uint32_t r = 1; r <= records; ++r)
    if (pass(r)) view.push_back(r);
  // When every record passed, the list is freed by swapping it with an empty vector, and
  // arithmetic takes over.
  if (view.size() == records) {  // nothing hidden: keep no list
    identity = true;
    std::vector<uint32_t>().swap(view);
  }
}

}  // namespace

// Builds the view once. It stays until a change clears viewBuilt. It mutates Impl through a const
// Table, since reading needs it too.
static void EnsureView(const Table& t, Table::Impl& d, bool hideDeleted) {
  if (d.viewBuilt) return;
  BuildView(t, d.order.get(), d.filter, hideDeleted, d.records, nullptr, d.view, d.identity);
  d.viewBuilt = true;
}

// May read every record the first time, because it builds the view.
uint32_t Table::count() const {
  if (!active()) return 0;
  EnsureView(*this, *d_, hideDeleted);
  return d_->identity ? d_->records : static_cast<uint32_t>(d_->view.size());
}

// Counts records in the file, whatever the view hides.
uint32_t Table::recordCount() const { return active() ? d_->records : 0; }

// count() also builds the view. Rows outside the view give 0, which no record has.
uint32_t Table::recnoAt(uint32_t row) const {
  if (row >= count()) return 0;
  return d_->identity ? row + 1 : d_->view[row];
}

// -1 when the record is not in the view. The search is linear over the list when identity is
// false.
int64_t Table::rowOf(uint32_t recno) const {
  if (!active()) return -1;
  EnsureView(*this, *d_, hideDeleted);
  if (d_->identity) return recno >= 1 && recno <= d_->records ? int64_t{recno} - 1 : -1;
  auto it = std::find(d_->view.begin(), d_->view.end(), recno);
  return it == d_->view.end() ? -1 : it - d_->view.begin();
}

// ---------------------------------------------------------------- navigation

namespace {
// True when first(), next() and prior() can step record numbers directly, reading one record at a
// time, without building the view.
bool LazyNatural(const Table::Impl& d) { return !d.viewBuilt && !d.order && !d.filter; }
}  // namespace

// Fires afterScroll if one is set, after each cursor move.
#define NOTIFY() \
  do {           \
    if (afterScroll) afterScroll(); \
  } while (0)

// bof is always set. In the lazy path, hidden deleted records are skipped from record 1: with
// records 1 and 2 deleted the cursor lands on 3. When none is live, eof is set and the record
// number is 0.
void Table::first() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  d.bof = true;
  if (LazyNatural(d)) {
    uint32_t r = 1;
    while (r <= d.records && hideDeleted && !d.live(r)) ++r;
    d.eof = r > d.records;
    d.cursorRecno = d.eof ? 0 : r;
    d.cursorRow = 0;
  } else {
    // This path builds the view and takes its first row.
    d.eof = count() == 0;
    d.cursorRow = 0;
    d.cursorRecno = d.eof ? 0 : recnoAt(0);
  }
  NOTIFY();
}

// Puts the cursor on the view's final row. An empty view also sets bof and leaves record number 0.
void Table::last() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  uint32_t n = count();
  d.eof = true;
  d.bof = n == 0;
  d.cursorRow = n == 0 ? 0 : n - 1;
  d.cursorRecno = n == 0 ? 0 : recnoAt(n - 1);
  NOTIFY();
}

void Table::next() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  // With no current record there is nothing to step from. Only eof is raised.
  if (d.cursorRecno == 0) {
    d.eof = true;
    NOTIFY();
    return;
  }
  // Steps over hidden deleted records. cursorRow counts only records that would be in the view, so
  // it agrees with a view built later. At the end, eof is set and the cursor stays on the last
  // record.
  if (LazyNatural(d)) {
    uint32_t r = d.cursorRecno + 1;
    while (r <= d.records && hideDeleted && !d.live(r)) ++r;
    if (r > d.records) {
      d.eof = true;
    } else {
      d.cursorRecno = r;
      ++d.cursorRow;
      d.eof = d.bof = false;
    }
  } else if (d.cursorRow + 1 >= count()) {
    d.eof = true;
  } else {
    ++d.cursorRow;
    d.cursorRecno = recnoAt(d.cursorRow);
    d.eof = d.bof = false;
  }
  NOTIFY();
}

void Table::prior() {
  if (!active()) return;  // nothing to move over
  Impl& d = *d_;
  // Row 0 has nothing before it, so only bof is raised and the cursor stays.
  if (d.cursorRecno == 0 || d.cursorRow == 0) {
    d.bof = true;
    NOTIFY();
    return;
  }
  // Walks back over hidden deleted records. If none is live before the cursor, bof is set and the
  // cursor stays where it was.
  if (LazyNatural(d)) {
    uint32_t r = d.cursorRecno - 1;
    while (r >= 1 && hideDeleted && !d.live(r)) --r;
    if (r < 1) {
      d.bof = true;
    } else {
      d.cursorRecno = r;
      --d.cursorRow;
      d.eof = d.bof = false;
    }
  } else {
    --d.cursorRow;
    d.cursorRecno = recnoAt(d.cursorRow);
    d.eof = d.bof = false;
  }
  NOTIFY();
}

// Out-of-range rows are clamped to the last row: with 10 rows, row 15 becomes row 9. An empty view
// leaves no current record and raises both flags.
void Table::moveToRow(uint32_t row) {
  if (!active()) return;  // nothing to move over
  uint32_t n = count();
  if (n == 0) {
    d_->eof = d_->bof = true;
    d_->cursorRecno = 0;
    NOTIFY();
    return;
  }
  if (row >= n) row = n - 1;
  d_->cursorRow = row;
  d_->cursorRecno = recnoAt(row);
  d_->eof = d_->bof = false;
  NOTIFY();
}

// Throws for a record that is outside the table, filtered out or hidden as deleted. Otherwise it
// moves with moveToRow(), which notifies.
void Table::go(uint32_t recno) {
  if (!active()) NotOpen();
  int64_t row = rowOf(recno);
  if (row < 0)
    throw Error(ErrorKind::InvalidArgument,
                "record " + std::to_string(recno) + " of " + tableName + " is not in the view");
  moveToRow(static_cast<uint32_t>(row));
}

bool Table::eof() const { return !active() || d_->eof; }
bool Table::bof() const { return !active() || d_->bof; }
uint32_t Table::recNo() const { return active() ? d_->cursorRecno : 0; }
// Not guarded: a closed table's empty Impl gives 0.
uint32_t Table::row() const { return d_->cursorRow; }

// ---------------------------------------------------------------- reading

std::span<const uint8_t> Table::recordBytes(uint32_t recno) const {
  // The span points into the mapped file, so it is valid only until the next remap or close.
  if (!active()) NotOpen();
  if (recno < 1 || recno > d_->records)
    throw Error(ErrorKind::InvalidArgument,
                "record " + std::to_string(recno) + " is outside " + tableName + " (" +
                    std::to_string(d_->records) + " records)");
  return {d_->record(recno), d_->header.layout.recordLength};
}

std::span<const uint8_t> Table::getRecord() const {
  if (!active()) NotOpen();
  // During edit() or append() the change buffer is returned, not the stored bytes.
  if (d_->change != Impl::Change::None) return {d_->buffer.data(), d_->buffer.size()};
  if (d_->cursorRecno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record");
  return recordBytes(d_->cursorRecno);
}

bool Table::isDeleted(uint32_t recno) const { return recordBytes(recno)[0] == kDeleted; }
bool Table::deleted() const { return getRecord()[0] == kDeleted; }

// The caller's string is appended to rather than replaced, so one buffer serves a whole row.
void Table::appendAsString(uint32_t recno, int fieldIndex, std::string& out) const {
  const Impl& d = *d_;
  const auto& fields = d.header.layout.fields;
  // Checked inline: this runs once per field of every record of a walk.
  if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= fields.size() || recno < 1 || recno > d.records) {
    field(fieldIndex);
    recordBytes(recno);
  }
  const FieldDescriptor& fd = fields[static_cast<size_t>(fieldIndex)];
  const uint8_t* rec = d.record(recno);
  // A null memo, an empty pointer or a missing memo file appends nothing. Text comes from the memo
  // file, never from pendingMemos.
  if (fd.isMemo()) {
    if (d.memo && !FieldIsNull(rec, fd, d.header.layout)) {
      std::span<const uint8_t> pointer(rec + fd.offset, fd.width);
      if (!d.memo->isEmpty(pointer)) out += d.memo->read(pointer);
    }
    return;
  }
  AppendFieldText(out, rec, fd, d.header.layout);
}

// Returns empty on a closed table. Bad arguments on an open one throw.
std::string Table::asString(uint32_t recno, int fieldIndex) const {
  std::string out;
  if (!active()) return out;
  appendAsString(recno, fieldIndex, out);
  return out;
}

// Reads the current record, including an unposted change. Memo fields go through memo(fieldIndex),
// which also sees pending memo text.
std::string Table::asString(int fieldIndex) const {
  if (!active()) return {};
  const FieldDescriptor& fd = field(fieldIndex);
  if (fd.isMemo()) return memo(fieldIndex);
  std::string out;
  AppendFieldText(out, getRecord().data(), fd, d_->header.layout);
  return out;
}

// A closed table reports null through isNull and returns 0.
double Table::asNumber(uint32_t recno, int fieldIndex, bool* isNull) const {
  if (!active()) {
    if (isNull) *isNull = true;
    return 0;
  }
  const FieldDescriptor& fd = field(fieldIndex);
  return FieldNumber(recordBytes(recno).data(), fd, d_->header.layout, isNull);
}

std::string Table::asDate(uint32_t recno, int fieldIndex) const {
  if (!active()) return {};
  return FieldDate(recordBytes(recno).data(), field(fieldIndex), d_->header.layout);
}

// -1 stands for not-a-logical-field, null or closed. Otherwise it returns whatever FieldLogical
// gives for the stored byte.
int Table::asLogical(uint32_t recno, int fieldIndex) const {
  if (!active()) return -1;
  const FieldDescriptor& fd = field(fieldIndex);
  if (fd.storage != Storage::Logical) return -1;
  if (FieldIsNull(recordBytes(recno).data(), fd, d_->header.layout)) return -1;
  return FieldLogical(recordBytes(recno).data(), fd);
}

// Empty for a non-memo field, a missing memo file or a set null flag.
std::string Table::memo(uint32_t recno, int fieldIndex) const {
  if (!active()) return {};
  const FieldDescriptor& fd = field(fieldIndex);
  if (!fd.isMemo() || !d_->memo) return {};
  auto rec = recordBytes(recno);
  if (FieldIsNull(rec.data(), fd, d_->header.layout)) return {};
  return d_->memo->read(rec.subspan(fd.offset, fd.width));
}

// A pending memo wins. During an append with none pending, the new record has no memo yet, so the
// result is empty. During an edit it falls through to the stored text.
std::string Table::memo(int fieldIndex) const {
  if (!active()) return {};
  if (d_->change != Impl::Change::None) {
    auto it = d_->pendingMemos.find(fieldIndex);
    if (it != d_->pendingMemos.end()) return it->second;
    if (d_->change == Impl::Change::Append) return {};
  }
  if (d_->cursorRecno == 0) return {};
  return memo(d_->cursorRecno, fieldIndex);
}

// Not guarded by active(): on a closed table field() throws. Non-memo fields and null memos count
// as empty.
bool Table::memoIsEmpty(uint32_t recno, int fieldIndex) const {
  const FieldDescriptor& fd = field(fieldIndex);
  if (!fd.isMemo() || !d_->memo) return true;
  auto rec = recordBytes(recno);
  if (FieldIsNull(rec.data(), fd, d_->header.layout)) return true;
  return d_->memo->isEmpty(rec.subspan(fd.offset, fd.width));
}

// Writes the current record's memo, pending text included, to a new file of the given name.
void Table::saveBlobToFile(int fieldIndex, const std::string& fileName) const {
  std::string bytes = memo(fieldIndex);
  PlatformFile out;
  out.create(fileName);
  out.write(0, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- writing

namespace {

// Tests how the file was actually opened, which can be read-only even when readOnly was not asked
// for.
void RequireWritable(const Table::Impl& d, const std::string& name) {
  if (!d.file.writable())
    throw Error(ErrorKind::IOError, name + " is read-only; it cannot be changed");
}

// Spaces fill every text field and the deletion flag byte. The binary storages and 4-byte memo
// pointers are zeroed, while 10-byte memo pointers stay as spaces. The null-flag bytes are
// cleared.
void BlankRecord(const RecordLayout& layout, std::vector<uint8_t>& buf) {
  buf.assign(layout.recordLength, ' ');
  for (const auto& f : layout.fields) {
    bool binary = f.storage == Storage::Integer || f.storage == Storage::Currency ||
                  f.storage == Storage::Double || f.storage == Storage::DateTime ||
                  (f.storage == Storage::MemoPointer && f.width == 4);
    if (binary) std::fill_n(buf.begin() + f.offset, f.width, 0);
  }
  if (layout.nullFlagsOffset >= 0) std::fill_n(buf.begin() + layout.nullFlagsOffset, layout.nullFlagsWidth, 0);
}

// Bit 10, for example, is mask 1<<2 in the second null-flag byte. A negative bit or a layout
// without null flags changes nothing.
void SetNullBit(std::vector<uint8_t>& buf, const RecordLayout& layout, int bit, bool on) {
  if (bit < 0 || layout.nullFlagsOffset < 0) return;
  uint8_t& b = buf[layout.nullFlagsOffset + bit / 8];
  if (on)
    b = static_cast<uint8_t>(b | (1u << (bit % 8)));
  else
    b = static_cast<uint8_t>(b & ~(1u << (bit % 8)));
}

// `value` with `decimals` digits, rounded half away from zero as xBase's
// STR() does (3.25 with one decimal is 3.3), never "-0".
std::string FormatNumeric(double value, int decimals) {
  // For example, 3.25 with one decimal scales to 32.5, which std::round takes to 33.
  double scale = std::pow(10.0, decimals);
  double scaled = std::round(value * scale);
  std::string text;
  // Within int64 range the digits come from exact integer text. Larger values fall back to
  // AppendFixed.
  if (std::fabs(scaled) < 9e18) {
    int64_t n = static_cast<int64_t>(scaled);
    // The magnitude is negated in unsigned arithmetic, so even the most negative int64 converts
    // without overflow.
    uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string digits = std::to_string(mag);
    if (decimals > 0) {
      // Pads so a digit precedes the point: 0.05 with two decimals scales to 5, pads to "005",
      // then becomes "0.05".
      if (digits.size() <= static_cast<size_t>(decimals))
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
      digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    }
    // The sign comes from the rounded integer, so -0.004 with two decimals rounds to 0 and prints
    // "0.00", not "-0.00".
    if (n < 0) text = "-";
    text += digits;
  } else {
    AppendFixed(text, value, decimals);
  }
  return text;
}

// Right-justifies `text` in `width` bytes, or false when it does not fit.
bool PutRight(uint8_t* p, size_t width, std::string_view text) {
  // Spaces go on the left: "3.3" in width 5 becomes "  3.3". Nothing is written when the text does
  // not fit.
  if (text.size() > width) return false;
  std::memset(p, ' ', width - text.size());
  std::memcpy(p + width - text.size(), text.data(), text.size());
  return true;
}

}  // namespace

// Calling it again during a change does nothing. An append stays an append, and its buffer and
// pending memos are kept.
void Table::edit() {
  if (!active()) NotOpen();
  RequireWritable(*d_, tableName);
  if (d_->change != Impl::Change::None) return;
  if (d_->cursorRecno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record to edit");
  auto rec = recordBytes(d_->cursorRecno);
  // The buffer starts as a copy of the stored record, so fields not set keep their values.
  d_->buffer.assign(rec.begin(), rec.end());
  d_->pendingMemos.clear();
  d_->change = Impl::Change::Edit;
}

// A change already in progress is discarded. The cursor does not move until post().
void Table::append() {
  if (!active()) NotOpen();
  RequireWritable(*d_, tableName);
  if (d_->change != Impl::Change::None) cancel();
  BlankRecord(d_->header.layout, d_->buffer);
  d_->pendingMemos.clear();
  d_->change = Impl::Change::Append;
}

bool Table::editing() const { return active() && d_->change != Impl::Change::None; }

// Converts text into the field's stored form in the change buffer. Nothing reaches the file before
// post().
void Table::setField(int fieldIndex, std::string_view bytes) {
  if (!editing()) throw Error(ErrorKind::InvalidArgument, "setField needs edit() or append() first");
  const FieldDescriptor& fd = field(fieldIndex);
  const RecordLayout& layout = d_->header.layout;
  uint8_t* p = d_->buffer.data() + fd.offset;
  auto refuse = [&](const std::string& why) {
    throw Error(ErrorKind::InvalidArgument, "field " + fd.name + ": " + why);
  };
  // Only the non-text cases use the trimmed text. Text fields keep the caller's spaces.
  std::string_view trimmed = bytes;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  switch (fd.storage) {
    case Storage::Text:
    case Storage::VarText:
      // Text longer than the width is refused, not cut. Shorter text is padded with spaces on the
      // right, and the length bit is cleared.
      if (bytes.size() > fd.width)
        refuse(std::to_string(bytes.size()) + " bytes do not fit in width " + std::to_string(fd.width));
      std::memset(p, ' ', fd.width);
      std::memcpy(p, bytes.data(), bytes.size());
      SetNullBit(d_->buffer, layout, fd.lengthBit, false);
      break;
    case Storage::Numeric: {
      // Blank input stores all spaces. The null bit is still cleared below.
      if (trimmed.empty()) {
        std::memset(p, ' ', fd.width);
        break;
      }
      // A leading '+' is removed because std::from_chars does not accept one. Trailing characters,
      // "inf" and "nan" are all refused.
      std::string_view t = trimmed.front() == '+' ? trimmed.substr(1) : trimmed;
      double v = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        refuse("'" + std::string(bytes) + "' is not a number");
      // setNumber() formats and stores the value and clears the null bit itself, hence the return.
      setNumber(fieldIndex, v);
      return;
    }
    case Storage::Date: {
      if (trimmed.empty()) {
        std::memset(p, ' ', 8);
        break;
      }
      // Needs exactly eight digits as yyyymmdd, and IsValidDate must accept them, so a month of 13
      // is refused. The digits are stored as given.
      bool ok = trimmed.size() == 8 &&
                std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (ok) {
        int y = std::stoi(std::string(trimmed.substr(0, 4)));
        int m = std::stoi(std::string(trimmed.substr(4, 2)));
        int dd = std::stoi(std::string(trimmed.substr(6, 2)));
        ok = IsValidDate(y, m, dd);
      }
      if (!ok) refuse("'" + std::string(bytes) + "' is not a date (yyyymmdd)");
      std::memcpy(p, trimmed.data(), 8);
      break;
    }
    case Storage::Logical: {
      // Blank or "?" stores a space.
      if (trimmed.empty() || trimmed == "?") {
        *p = ' ';
        break;
      }
      if (trimmed.size() != 1 || std::string_view("TtYyFfNn").find(trimmed[0]) == std::string_view::npos)
        refuse("'" + std::string(bytes) + "' is not a logical value");
      *p = std::string_view("TtYy").find(trimmed[0]) != std::string_view::npos ? 'T' : 'F';
      break;
    }
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double: {
      double v = 0;
      // Unlike the N case, no leading '+' is removed here, so "+5" is refused. setNumber() later
      // refuses non-finite values.
      auto r = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), v);
      if (trimmed.empty() || r.ec != std::errc() || r.ptr != trimmed.data() + trimmed.size())
        refuse("'" + std::string(bytes) + "' is not a number");
      setNumber(fieldIndex, v);
      return;
    }
    case Storage::DateTime: {
      if (trimmed.empty()) {
        std::memset(p, 0, 8);
        break;
      }
      // Separators are ignored, and only the digits are kept. "yyyy-mm-dd" yields 8 digits and
      // "yyyy-mm-dd hh:mm:ss" yields 14; any other count is refused.
      std::string digits;
      for (char c : trimmed)
        if (c >= '0' && c <= '9') digits.push_back(c);
      if (digits.size() != 8 && digits.size() != 14) refuse("'" + std::string(bytes) + "' is not a date-time");
      int y = std::stoi(digits.substr(0, 4)), m = std::stoi(digits.substr(4, 2)), dd = std::stoi(digits.substr(6, 2));
      int hh = 0, mi = 0, ss = 0;
      if (digits.size() == 14) {
        hh = std::stoi(digits.substr(8, 2));
        mi = std::stoi(digits.substr(10, 2));
        ss = std::stoi(digits.substr(12, 2));
      }
      if (!IsValidDate(y, m, dd) || hh > 23 || mi > 59 || ss > 59)
        refuse("'" + std::string(bytes) + "' is not a date-time");
      // Stored as two little-endian 32-bit values: the day number from DateToJulian, then
      // milliseconds since midnight. For example, 01:02:03 is (3600+120+3)*1000 = 3723000.
      PutLe32(p, static_cast<uint32_t>(DateToJulian(y, m, dd)));
      PutLe32(p + 4, static_cast<uint32_t>((hh * 3600 + mi * 60 + ss) * 1000));
      break;
    }
    case Storage::MemoPointer:
      // refuse throws, so this case never falls out of the switch.
      refuse("a memo field is changed with setMemo");
  }
  // A successful set makes the field non-null.
  SetNullBit(d_->buffer, layout, fd.nullBit, false);
}

// Stores a number in the change buffer in the field's own binary or text form.
void Table::setNumber(int fieldIndex, double value) {
  if (!editing()) throw Error(ErrorKind::InvalidArgument, "setNumber needs edit() or append() first");
  const FieldDescriptor& fd = field(fieldIndex);
  uint8_t* p = d_->buffer.data() + fd.offset;
  auto refuse = [&](const std::string& why) {
    throw Error(ErrorKind::InvalidArgument, "field " + fd.name + ": " + why);
  };
  // NaN and infinities are refused for every storage.
  if (!std::isfinite(value)) refuse("not a finite number");
  switch (fd.storage) {
    case Storage::Numeric: {
      std::string text = FormatNumeric(value, fd.decimals);
      // A fraction in a field with no room for its leading zero is stored
      // as xBase writers do: ".1234" in N(5,4).
      if (text.size() > fd.width && text.starts_with("0.")) text.erase(0, 1);
      else if (text.size() > fd.width && text.starts_with("-0.")) text.erase(1, 1);
      // Too wide is refused, and the field's bytes stay unchanged because PutRight checks before
      // writing.
      if (!PutRight(p, fd.width, text))
        refuse(text + " does not fit in width " + std::to_string(fd.width));
      break;
    }
    case Storage::Integer: {
      // std::nearbyint follows the current rounding mode; under the default, 2.5 becomes 2. The
      // result must fit in int32 and is stored little-endian.
      double r = std::nearbyint(value);
      if (r < -2147483648.0 || r > 2147483647.0) refuse("out of the integer range");
      PutLe32(p, static_cast<uint32_t>(static_cast<int32_t>(r)));
      break;
    }
    case Storage::Currency: {
      // Four implied decimals: 12.3456 is stored as the integer 123456. The bound keeps the value
      // within int64 before the cast.
      double scaled = std::nearbyint(value * 10000.0);
      if (std::fabs(scaled) > 9.2e18) refuse("out of the currency range");
      uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(scaled));
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case Storage::Double: {
      uint64_t v;
      // The double's bit pattern is written low byte first, so the file holds little-endian
      // whatever the host order.
      std::memcpy(&v, &value, 8);
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    default:
      // Text, date, logical, date-time and memo fields refuse numbers.
      refuse("not a numeric field");
  }
  SetNullBit(d_->buffer, d_->header.layout, fd.nullBit, false);
}

void Table::setMemo(int fieldIndex, std::string_view bytes) {
  if (!editing()) throw Error(ErrorKind::InvalidArgument, "setMemo needs edit() or append() first");
  const FieldDescriptor& fd = field(fieldIndex);
  if (!fd.isMemo()) throw Error(ErrorKind::InvalidArgument, "field " + fd.name + " is not a memo field");
  // Only remembered until post(). A second call for the same field replaces the first.
  d_->pendingMemos[fieldIndex] = std::string(bytes);
}

namespace {

// Writes today's date at bytes 1-3 of the header. With withCount it also writes the little-endian
// record count at bytes 4-7.
void StampHeader(Table::Impl& d, bool withCount, uint32_t count) {
  uint8_t h[7];
  StampToday(h);
  PutLe32(h + 3, count);
  d.file.write(1, h, withCount ? 7 : 3);
}

}  // namespace

// Does nothing without a change in progress. After it, the cursor stands on the written record
// when the view holds it.
void Table::post() {
  if (!editing()) return;
  Impl& d = *d_;
  const RecordLayout& layout = d.header.layout;
  const bool shared = !exclusive;
  const bool appending = d.change == Impl::Change::Append;

  // Memo contents first: a record never points at bytes not yet written.
  for (const auto& [index, content] : d.pendingMemos) {
    // The old pointer is the stored record's for an edit, or the blank buffer's for an append. The
    // memo file fills newPtr in the buffer, and the record is written with it afterwards.
    const FieldDescriptor& fd = layout.fields[index];
    std::vector<uint8_t> oldPtr(fd.width, ' ');
    if (!appending) {
      auto rec = recordBytes(d.cursorRecno);
      oldPtr.assign(rec.begin() + fd.offset, rec.begin() + fd.offset + fd.width);
    } else {
      std::copy_n(d.buffer.begin() + fd.offset, fd.width, oldPtr.begin());
    }
    std::span<uint8_t> newPtr(d.buffer.data() + fd.offset, fd.width);
    if (d.memo) {
      d.memo->write(content, oldPtr, newPtr, fd.type != 'M', shared);
    } else if (!content.empty()) {
      throw Error(ErrorKind::NotSupported, tableName + " has no memo file");
    }
    SetNullBit(d.buffer, layout, fd.nullBit, false);
  }

  uint32_t recno = d.cursorRecno;
  const uint64_t recLen = layout.recordLength;
  if (appending) {
    // The lock covers the re-read, the writes and the count update, and it lasts to the end of
    // this block.
    RangeLock lock(d.file, d.locks.header, 1, shared);
    // Re-read the count under the lock: another program may have appended.
    uint8_t c[4];
    // The count is read from bytes 4-7 on disk, not from the cached header.
    d.file.read(4, c, 4);
    const uint64_t physical = (d.file.size() - d.header.headerLength) / recLen;
    // Capped at the records the file holds, the same rule as open().
    const uint64_t present = std::min<uint64_t>(Le32(c), physical);
    if (present >= 0xFFFFFFFFu) throw Error(ErrorKind::NotSupported, tableName + " is full");
    recno = static_cast<uint32_t>(present + 1);
    const uint64_t offset = d.header.headerLength + (recno - 1) * recLen;
    // The record is written before the header count that covers it. Then an end-of-file byte goes
    // right after it.
    d.file.write(offset, d.buffer.data(), d.buffer.size());
    StampHeader(d, true, recno);
    const uint8_t eofMark = kEndOfFile;
    d.file.write(offset + recLen, &eofMark, 1);
    d.header.recordCount = recno;
    const uint32_t before = d.records;
    d.records = recno;
    // The mapping is told the new end, unless it is already larger.
    d.file.grownTo(std::max(offset + recLen + 1, d.file.mappedSize()));
    // When identity holds without an order and records advanced by exactly one, nothing needs to
    // change. A list without an order just gets the new record at its end, and the filter is not
    // applied to it.
    if (d.viewBuilt) {
      if (d.identity && !d.order && recno != before + 1) d.viewBuilt = false;  // others appended too
      else if (!d.identity && !d.order) d.view.push_back(recno);
    }
  } else {
    // Same locking as WriteDeletionFlag. For example, offset 85 locks at recordBase + 85 under the
    // first scheme, and record 3 locks at recordBase + 3 under the second. Only the date is
    // restamped; the count is unchanged.
    const uint64_t offset = d.header.headerLength + (recno - 1) * recLen;
    const uint64_t lockAt = d.locks.byOffset ? d.locks.recordBase + offset : d.locks.recordBase + recno;
    RangeLock lock(d.file, lockAt, 1, shared);
    d.file.write(offset, d.buffer.data(), d.buffer.size());
    StampHeader(d, false, 0);
  }
  d.change = Impl::Change::None;
  d.pendingMemos.clear();

  // The order may re-sort. Then the view is rebuilt in the order's new sequence.
  if (d.order) {
    d.order->recordWritten(*this, recno, appending);
    if (d.viewBuilt) {
      // The order may have moved the record; the view keeps its members.
      std::vector<bool> keep(d.records + 1, false);
      if (d.identity)
        std::fill(keep.begin() + 1, keep.end(), true);
      else
        for (uint32_t r : d.view) keep[r] = true;
      keep[recno] = true;
      std::vector<uint32_t> view;
      view.reserve(d.view.size() + 1);
      for (uint32_t r : d.order->recnos(*this))
        if (r >= 1 && r <= d.records && keep[r]) view.push_back(r);
      d.view.swap(view);
      d.identity = false;
    }
  }
  // rowOf() may build the view. When the record is not in it, the cursor stays where it was.
  int64_t row = rowOf(recno);
  if (row >= 0) {
    d.cursorRecno = recno;
    d.cursorRow = static_cast<uint32_t>(row);
    d.eof = d.bof = false;
  }
  // Only an append notifies; an edit leaves the cursor on the same record.
  if (appending) NOTIFY();
}

// The cursor and the stored record are left as they were.
void Table::cancel() {
  if (!active()) return;
  d_->change = Impl::Change::None;
  d_->buffer.clear();
  d_->pendingMemos.clear();
}

namespace {

// Writes only the one-byte deletion flag under the same record lock post() uses, then restamps the
// header date.
void WriteDeletionFlag(Table& t, Table::Impl& d, uint32_t recno, uint8_t flag, bool shared) {
  const uint64_t offset = d.header.headerLength + uint64_t{recno - 1} * d.header.layout.recordLength;
  const uint64_t lockAt = d.locks.byOffset ? d.locks.recordBase + offset : d.locks.recordBase + recno;
  RangeLock lock(d.file, lockAt, 1, shared);
  d.file.write(offset, &flag, 1);
  uint8_t h[3];
  StampToday(h);
  d.file.write(1, h, 3);
  (void)t;
}

}  // namespace

// Marks the current record deleted on disk and, when deleted records are hidden, removes it from
// the view.
void Table::deleteRecord() {
  if (!active()) NotOpen();
  RequireWritable(*d_, tableName);
  // An unposted change is dropped, not written.
  if (editing()) cancel();
  Impl& d = *d_;
  const uint32_t recno = d.cursorRecno;
  if (recno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record to delete");
  // The view is built before the flag is written, so the record is still listed at cursorRow.
  // After it is erased, that row holds the next record: deleting row 1 of [1,2,3] leaves [1,3]
  // with the cursor on 3.
  EnsureView(*this, d, hideDeleted);
  WriteDeletionFlag(*this, d, recno, kDeleted, !exclusive);
  if (d.order) d.order->recordWritten(*this, recno, false);
  // When deleted records are shown, the record stays in the view, the cursor stays on it, and
  // nothing is notified.
  if (!hideDeleted) return;
  if (d.identity) {  // make the list real, then drop the record
    d.view.resize(d.records);
    for (uint32_t r = 0; r < d.records; ++r) d.view[r] = r + 1;
    d.identity = false;
  }
  auto it = std::find(d.view.begin(), d.view.end(), recno);
  if (it != d.view.end()) d.view.erase(it);
  if (d.view.empty()) {
    d.cursorRecno = 0;
    d.cursorRow = 0;
    d.eof = d.bof = true;
  } else {
    // Deleting the last row moves the cursor back to the new last row.
    if (d.cursorRow >= d.view.size()) d.cursorRow = static_cast<uint32_t>(d.view.size() - 1);
    d.cursorRecno = d.view[d.cursorRow];
    d.eof = d.bof = false;
  }
  NOTIFY();
}

// Only the flag changes and the order is told; the view and cursor are left as they are.
void Table::recallRecord() {
  if (!active()) NotOpen();
  RequireWritable(*d_, tableName);
  if (d_->cursorRecno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record");
  WriteDeletionFlag(*this, *d_, d_->cursorRecno, kLive, !exclusive);
  if (d_->order) d_->order->recordWritten(*this, d_->cursorRecno, false);
}

void Table::zap() {
  if (!active()) NotOpen();
  // Shared tables are refused, since other programs could hold records about to vanish.
  if (!exclusive)
    throw Error(ErrorKind::Locked, "removing every record of " + tableName + " needs the table opened exclusively");
  RequireWritable(*d_, tableName);
  cancel();
  Impl& d = *d_;
  // Count first: killed after this step, the table opens empty.
  StampHeader(d, true, 0);
  // Truncates to the header and writes a new end-of-file byte, then clears both counts.
  d.file.truncate(d.header.headerLength);
  const uint8_t eofMark = kEndOfFile;
  d.file.write(d.header.headerLength, &eofMark, 1);
  d.header.recordCount = 0;
  d.records = 0;
  if (d.memo) d.memo->zap();
  // The structural index would list keys of records that no longer exist.
  // It is removed and the header's flag cleared; a new index is built from
  // the new records when someone asks for one.
  if (!d.indexPath.empty()) {
    RemoveFile(d.indexPath);
    d.indexPath.clear();
    d.tags.clear();
  }
  // Byte 28 is rewritten with bit 0x01 cleared, and the cached flags follow it.
  if (d.header.flags & 0x01) {
    uint8_t flags = static_cast<uint8_t>(d.header.flags & ~0x01);
    d.file.write(28, &flags, 1);
    d.header.flags = flags;
  }
  // Remapped so that the mapping matches the truncated file.
  d.file.remap();
  // The order is told with record number 0.
  if (d.order) d.order->recordWritten(*this, 0, false);
  d.viewBuilt = false;
  d.view.clear();
  d.cursorRecno = 0;
  d.cursorRow = 0;
  d.eof = d.bof = true;
  NOTIFY();
}

// Picks up records other programs appended: it re-reads the count on disk, remaps, and recomputes
// the usable count. It rebuilds the view and keeps the cursor on the same record when the view
// still holds it; otherwise it calls first().
void Table::refresh() {
  if (!active()) NotOpen();
  Impl& d = *d_;
  uint8_t c[4];
  d.file.read(4, c, 4);
  d.file.remap();
  d.header.recordCount = Le32(c);
  const uint64_t physical = (d.file.mappedSize() - d.header.headerLength) / d.header.layout.recordLength;
  d.records = static_cast<uint32_t>(std::min<uint64_t>(d.header.recordCount, physical));
  const uint32_t keep = d.cursorRecno;
  d.viewBuilt = false;
  EnsureView(*this, d, hideDeleted);
  int64_t row = keep ? rowOf(keep) : -1;
  if (row >= 0) {
    d.cursorRecno = keep;
    d.cursorRow = static_cast<uint32_t>(row);
    d.eof = d.bof = false;
  } else {
    first();
  }
}

// ---------------------------------------------------------------- order and filter

static void Reposition(Table& t, Table::Impl& d, bool hideDeleted) {
  // The cursor's record is kept across the rebuild if it is still visible; otherwise the cursor
  // goes to the first row. Both paths notify.
  const uint32_t keep = d.cursorRecno;
  d.viewBuilt = false;
  EnsureView(t, d, hideDeleted);
  int64_t row = keep ? t.rowOf(keep) : -1;
  if (row >= 0) {
    t.moveToRow(static_cast<uint32_t>(row));
  } else {
    t.first();
  }
}

// Drops the order, so the view returns to record-number order.
void Table::closeIndexes() {
  if (!active()) return;
  d_->order.reset();
  Reposition(*this, *d_, hideDeleted);
}

// A null order has the same effect as closeIndexes().
void Table::setOrder(std::shared_ptr<ActiveOrder> order) {
  if (!active()) NotOpen();
  d_->order = std::move(order);
  Reposition(*this, *d_, hideDeleted);
}

const std::shared_ptr<Table::ActiveOrder>& Table::order() const { return d_->order; }

// An empty predicate removes the filter. Either way the view is rebuilt.
void Table::setFilter(RecordPredicate predicate) {
  if (!active()) NotOpen();
  d_->filter = std::move(predicate);
  Reposition(*this, *d_, hideDeleted);
}

bool Table::hasFilter() const { return active() && static_cast<bool>(d_->filter); }

// ---------------------------------------------------------------- creation

TableType TableTypeForFile(const std::string& path) {
  std::string dir, file;
  SplitPath(path, &dir, &file);
  const std::string base = StripExtension(file);
  // Files beside the table decide the type, in this priority: .smt, .fpt, .dbt, .nsx. With none of
  // them, SXFOX is chosen. A .dbt and a .nsx together give SXNTX.
  if (!FindSibling(dir, base, ".smt").empty()) return TableType::SXNSX;
  if (!FindSibling(dir, base, ".fpt").empty()) return TableType::SXFOX;
  if (!FindSibling(dir, base, ".dbt").empty()) return TableType::SXNTX;
  if (!FindSibling(dir, base, ".nsx").empty()) return TableType::SXNSX;
  return TableType::SXFOX;
}

namespace {

// Plain ASCII ranges, independent of locale.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Starts a new definition: any fields from an earlier one are dropped.
void TableCreator::createNew(const std::string& path, TableType type, int fieldCountHint) {
  if (path.empty()) throw Error(ErrorKind::InvalidArgument, "no file name for the new table");
  path_ = path;
  type_ = type;
  fields_.clear();
  if (fieldCountHint > 0) fields_.reserve(static_cast<size_t>(fieldCountHint));
}

// Checks the name and type, and the width even for fixed-width types, before anything else. Names
// are upper-cased in ASCII, so "Name" and "NAME" count as duplicates.
void TableCreator::createField(std::string_view name, std::string_view type, int width, int decimals) {
  if (name.empty() || !IsAsciiLetter(name[0]))
    throw Error(ErrorKind::InvalidArgument, "Invalid field name. Field names must begin with a letter");
  if (type.empty()) throw Error(ErrorKind::InvalidArgument, "Invalid field type");
  if (width < 1 || width > 32767) throw Error(ErrorKind::InvalidArgument, "Invalid field length.");
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  // The message shows only the first 20 characters of the name.
  if (upper.size() > static_cast<size_t>(kCreateNameLimit))
    throw Error(ErrorKind::InvalidArgument,
                "Invalid field name. " + upper.substr(0, 20) + "... is longer than 63 characters");
  if (upper.size() > static_cast<size_t>(kFieldNameLimit))
    throw Error(ErrorKind::InvalidArgument,
                "Invalid field name. " + upper + " is longer than 10 characters, the most a table can store");
  for (char c : upper)
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_')
      throw Error(ErrorKind::InvalidArgument,
                  "Invalid field name. " + upper + ": only letters, digits and _ are allowed");
  for (const auto& f : fields_)
    if (f.name == upper) throw Error(ErrorKind::InvalidArgument, "Invalid field name. " + upper + " is used twice");
  // A single type letter, accepted in either case.
  if (type.size() != 1) throw Error(ErrorKind::InvalidArgument, "Invalid field type");
  char t = type[0];
  if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 32);

  FieldDescriptor fd;
  fd.name = upper;
  fd.type = t;
  fd.decimals = 0;
  switch (t) {
    case 'C':
      if (width > kCharWidthLimit)
        throw Error(ErrorKind::InvalidArgument,
                    "Invalid field length. " + upper + ": a C field holds at most 254 bytes");
      fd.width = static_cast<uint16_t>(width);
      break;
    case 'N':
    case 'F':
      if (width > kNumericWidthLimit)
        throw Error(ErrorKind::InvalidArgument,
                    "Invalid field length. " + upper + ": a numeric field holds at most 20 digits");
      // Zero decimals is always allowed. Otherwise decimals must be fewer than the width: N(5,4)
      // passes, N(4,4) is refused.
      if (decimals < 0 || (decimals > 0 && decimals >= width))
        throw Error(ErrorKind::InvalidArgument,
                    "Invalid field length. " + upper + ": " + std::to_string(decimals) +
                        " decimals do not fit in width " + std::to_string(width));
      fd.width = static_cast<uint16_t>(width);
      fd.decimals = static_cast<uint8_t>(decimals);
      break;
    case 'D': fd.width = 8; break;
    case 'L': fd.width = 1; break;
    // Memo-like types take a 10-byte block pointer.
    case 'M': case 'B': case 'G': case 'P': fd.width = 10; break;
    case 'I': fd.width = 4; break;
    case 'Y': fd.width = 8; fd.decimals = 4; break;
    case 'T': fd.width = 8; break;
    default:
      throw Error(ErrorKind::InvalidArgument, "Invalid field type");
  }
  // A fixed-width type asked for with another width is a mistake in the
  // structure text (a D field 10 wide, a memo 4 wide from another kind of
  // table); refusing it says so instead of quietly writing something else.
  if (t != 'C' && t != 'N' && t != 'F' && width != fd.width)
    throw Error(ErrorKind::InvalidArgument,
                "Invalid field length. " + upper + ": a " + std::string(1, t) + " field is " +
                    std::to_string(fd.width) + (fd.width == 1 ? " byte" : " bytes") + " wide");
  // Byte 0 is the deletion flag. Fields C(10) and N(5) put the next field at offset 16.
  uint32_t length = 1;
  for (const auto& f : fields_) length += f.width;
  // The record length must fit the 16-bit recordLength that createExec stores.
  if (length + fd.width > 65535)
    throw Error(ErrorKind::InvalidArgument, "Invalid field length. The record would be longer than 65535 bytes");
  if (fields_.size() >= 2000) throw Error(ErrorKind::InvalidArgument, "too many fields");
  // Provisional; createExec recomputes every offset.
  fd.offset = length;
  fields_.push_back(std::move(fd));
}

// Writes the header and an empty memo file when one is needed, then removes stale index and memo
// files of the same base name.
void TableCreator::createExec() {
  if (path_.empty()) throw Error(ErrorKind::InvalidArgument, "createNew was not called");
  if (fields_.empty()) throw Error(ErrorKind::InvalidArgument, "a table needs at least one field");
  bool hasMemo = false;
  for (auto& f : fields_) hasMemo |= f.type == 'M' || f.type == 'B' || f.type == 'G' || f.type == 'P';

  DbfHeader h;
  MemoKind memoKind = MemoKind::None;
  // The version byte depends on the type and on whether any memo field exists, and it decides the
  // memo file kind.
  switch (type_) {
    case TableType::SXNSX:
      h.version = hasMemo ? 0xE5 : 0x03;
      memoKind = hasMemo ? MemoKind::Smt : MemoKind::None;
      break;
    case TableType::SXNTX:
    case TableType::SXNSX_DBT:
      h.version = hasMemo ? 0x83 : 0x03;
      memoKind = hasMemo ? MemoKind::DbtIII : MemoKind::None;
      break;
    case TableType::SXFOX:
    case TableType::SXNONE:
      h.version = hasMemo ? 0xF5 : 0x03;
      memoKind = hasMemo ? MemoKind::Fpt : MemoKind::None;
      break;
  }
  uint8_t ymd[3];
  StampToday(ymd);
  h.year = ymd[0];
  h.month = ymd[1];
  h.day = ymd[2];
  // Every new table gets the language driver for code page 949, whatever its type.
  h.languageDriver = ravolin::LanguageDriverForCodePage(949);
  h.layout.fields = fields_;
  // Offsets are recomputed, and storage is decided only now, since StorageFor depends on the
  // version chosen above.
  uint32_t length = 1;
  for (auto& f : h.layout.fields) {
    f.offset = length;
    f.storage = StorageFor(f.type, f.width, h.version);
    length += f.width;
  }
  h.layout.recordLength = static_cast<uint16_t>(length);
  // The header is followed by a lone end-of-file byte, giving a table with no records.
  std::vector<uint8_t> bytes = BuildDbfHeader(h);
  bytes.push_back(kEndOfFile);

  std::string dir, file;
  SplitPath(path_, &dir, &file);
  const std::string base = StripExtension(file);
  const std::string memoPath = memoKind == MemoKind::None ? std::string()
                                                          : JoinPath(dir, base + MemoExtension(memoKind));
  // A table of the same name that another program has open is not replaced.
  if (FileExists(path_)) {
    // If the exclusive open throws, createExec stops before the existing file is touched.
    PlatformFile probe;
    probe.open(path_, false, OpenLock::Exclusive);
  }
  // Any failure removes both new files and rethrows. The table file created here has already
  // replaced any earlier one.
  try {
    PlatformFile out;
    out.create(path_);
    out.write(0, bytes.data(), bytes.size());
    out.close();
    if (!memoPath.empty()) MemoFile::CreateEmpty(memoKind, memoPath);
  } catch (...) {
    RemoveFile(path_);
    if (!memoPath.empty()) RemoveFile(memoPath);
    throw;
  }
  // Index and memo files of an earlier table of this name describe records
  // that are gone; left in place they would open with the new table (an old
  // .smt beside a new .fpt table would even be taken for its memo file).
  for (const char* ext : {".cdx", ".nsx", ".fpt", ".smt", ".dbt"}) {
    // The memo file just created is kept; every other sibling with these extensions is removed.
    std::string stale = FindSibling(dir, base, ext);
    if (!stale.empty() && stale != memoPath) RemoveFile(stale);
  }
  // path_ is kept, so a second createExec without new fields fails for lack of fields.
  fields_.clear();
}

}  // namespace xbase
