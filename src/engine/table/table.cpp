// xbase::Table: opening and closing, the structure, and reading records.
// The view and cursor are in table_view.cpp, the writes in table_write.cpp.
#include "engine/table/table.h"

#include <algorithm>
#include <cstdio>
#include <shared_mutex>

#include "common/codepage.h"
#include "engine/table/code_page_choice.h"
#include "engine/table/dbf_header.h"
#include "engine/table/field_values.h"
#include "engine/table/memo_file.h"
#include "engine/table/pack_commit.h"
#include "engine/base/platform_file.h"
#include "engine/table/open_structural_index.h"
#include "engine/table/table_impl.h"

namespace xbase {

void ThrowNotOpen() { throw Error(ErrorKind::NotOpen, "no table is open"); }

namespace {

// With nothing naming the code page, the text of the first records decides
// between UTF-8 and the default (LooksLikeUtf8). Only records wholly inside
// the file are read, so a cut table opens as before.
void GuessUtf8(const TableFile& file, CodePageChoice& choice) {
  // At most 200 records are sampled, and none beyond what the header counts or the file now holds.
  // The samples are views into the mapped records, covering only C and VarText fields. When
  // LooksLikeUtf8 rejects them, `choice` is left as it was.
  constexpr uint32_t kSampledRecords = 200;
  const uint32_t records = std::min({file.records(), file.recordsInFileNow(), kSampledRecords});
  std::vector<std::string_view> samples;
  for (uint32_t recno = 1; recno <= records; ++recno) {
    const char* record = reinterpret_cast<const char*>(file.record(recno));
    for (const FieldDescriptor& fd : file.layout().fields)
      if (fd.storage == Storage::Text || fd.storage == Storage::VarText)
        samples.emplace_back(record + fd.offset, fd.width);
  }
  if (LooksLikeUtf8(samples)) {
    choice.codePage = ravolin::kUtf8CodePage;
    choice.source = CodePageSource::Guessed;
  }
}

}  // namespace

// An empty Impl exists even while closed, and close() recreates one, so the accessors can
// dereference d_ without a null check.
Table::Table() : d_(std::make_unique<Impl>()) {}
Table::~Table() { close(); }

// ---------------------------------------------------------------- open/close

void Table::open() {
  // Every open starts by closing, so a reopen drops the previous file, view and listener.
  close();
  ++opens_;
  // A pack stopped after it committed is finished first (pack_commit.h).
  SettleInterruptedPack(path(), readOnly, fileFaults);
  // A write stopped part-way is settled by the first writable open. It is
  // settled with the table to itself when no other program has it open,
  // so that an index it cannot mend entry by entry can be rebuilt.
  std::vector<std::string> settled;
  // The settling pass is a second, exclusive Table whose own open sees `exclusive` set and so does
  // not take this branch again. It closes when `alone` leaves the scope, before this handle opens
  // the file. When another program holds the table (Locked), the open goes on without settling;
  // any other error propagates.
  if (!readOnly && !exclusive && PeekWriteIntent(path()).state == WriteIntent::State::Pending) {
    Table alone;
    alone.tableType = tableType;
    alone.databaseName = databaseName;
    alone.tableName = tableName;
    alone.codePageOverride = codePageOverride;
    alone.fileFaults = fileFaults;
    alone.exclusive = true;
    try {
      alone.open();
      settled = alone.d_->settled;
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::Locked) throw;
    }
  }
  // The new state is built aside, so if file.open throws, d_ still holds the empty Impl and the
  // table stays closed.
  auto d = std::make_unique<Impl>();
  d->file.open(path(), tableName, tableType, readOnly, exclusive, fileFaults, withoutOpenLock);
  {
    // The path is split at its last '/': "data/cust.dbf" gives the directory "data" and the base
    // name "cust", and a bare name gives the directory "". A name without a dot is passed whole.
    const std::string full = path();
    const size_t slash = full.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : full.substr(0, slash);
    const std::string file = full.substr(slash == std::string::npos ? 0 : slash + 1);
    d->codePage = ChooseCodePage(codePageOverride, dir, file.substr(0, file.find_last_of('.')),
                                 d->file.header().languageDriver, &d->file.warnings());
    // The text is inspected only when nothing named the code page.
    if (d->codePage.source == CodePageSource::Default) GuessUtf8(d->file, d->codePage);
  }
  // The settling warnings go both into warnings() and into interruptedWrites().
  for (const std::string& line : settled) d->file.warnings().push_back(line);
  d->settled = std::move(settled);
  // The index path is read before `d` is moved into d_.
  const std::string indexPath = d->file.indexPath();
  d_ = std::move(d);
  try {
    d_->listener = OpenStructuralIndex(*this, indexPath);
    OpenWriteIntent(*this, *d_);
  } catch (...) {
    // Swapping in an empty Impl releases the file just opened, so a failed index or write-intent
    // open leaves the table closed.
    d_ = std::make_unique<Impl>();
    throw;
  }
  // Position on the first record without building the view (a large table
  // opens without reading its records); notify only when there is one.
  auto notify = std::move(afterScroll);
  first();
  afterScroll = std::move(notify);
  if (!d_->eof && afterScroll) afterScroll();
}

void Table::close() noexcept {
  // Afterwards d_ is never null. The early return means opens_ counts only real closes.
  if (!d_) d_ = std::make_unique<Impl>();
  if (!d_->file.isOpen()) return;
  ++opens_;
  if (d_->order) {
    try {
      // A failed flush is swallowed because close is noexcept.
      d_->order->flush();
    } catch (const Error&) {
      // Closing cannot fail; the order's file keeps what it held.
    }
  }
  // Replacing the Impl drops the file, memo file, view, order and listener together.
  d_ = std::make_unique<Impl>();
}

bool Table::active() const { return d_->file.isOpen(); }

std::string Table::path() const { return JoinPath(databaseName, tableName); }

// The listener lives in the Impl, so it is dropped at the next close and a reopen installs the
// structural index's listener again.
void Table::setWriteListener(std::shared_ptr<RecordWriteListener> listener) {
  if (!active()) ThrowNotOpen();
  d_->listener = std::move(listener);
}

const std::shared_ptr<RecordWriteListener>& Table::writeListener() const { return d_->listener; }

std::string Table::structuralIndexPath() const { return active() ? d_->file.indexPath() : std::string(); }

// The refusal and leftPending are cleared. The write-intent file is opened if it exists and the
// table is writable, and its state is set back to None unless it is None already.
void Table::indexRebuilt() {
  if (!active()) ThrowNotOpen();
  Impl& d = *d_;
  d.refusal.clear();
  d.leftPending = false;
  if (!d.intent.isOpen() && !readOnly && FileExists(WriteIntentPath(path()))) d.intent.open(path(), fileFaults);
  if (d.intent.isOpen() && d.intent.read().state != WriteIntent::State::None)
    d.intent.setState(WriteIntent::State::None);
}

// ---------------------------------------------------------------- structure

int Table::fieldCount() const { return active() ? static_cast<int>(d_->file.layout().fields.size()) : 0; }

// fieldName is 1-based while field() is 0-based; a closed table has no fields, so any number gives
// "".
std::string Table::fieldName(int number) const {
  if (number < 1 || number > fieldCount()) return {};
  return d_->file.layout().fields[number - 1].name;
}

const FieldDescriptor& Table::field(int index) const {
  // The message counts fields from 1: index 5 on a five-field table reports "no field number 6".
  if (index < 0 || index >= fieldCount())
    throw Error(ErrorKind::InvalidArgument, "no field number " + std::to_string(index + 1));
  return d_->file.layout().fields[index];
}

int Table::fieldIndex(std::string_view name) const { return active() ? d_->file.layout().find(name) : -1; }

std::string Table::fieldType(std::string_view name) const {
  // On a closed table fieldIndex is -1, so these give "" or 0.
  int i = fieldIndex(name);
  return i < 0 ? std::string() : std::string(1, d_->file.layout().fields[i].type);
}

int Table::fieldWidth(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? 0 : d_->file.layout().fields[i].width;
}

int Table::fieldDecimals(std::string_view name) const {
  int i = fieldIndex(name);
  return i < 0 ? 0 : d_->file.layout().fields[i].decimals;
}

const RecordLayout& Table::layout() const { return d_->file.layout(); }
uint8_t Table::version() const { return active() ? d_->file.header().version : 0; }

int Table::codePage() const {
  if (active()) return d_->codePage.codePage;
  // On a closed table the override is reported when positive, else the default code page.
  return codePageOverride > 0 ? codePageOverride : ravolin::kDefaultCodePage;
}

const CodePageChoice& Table::codePageChoice() const { return d_->codePage; }

std::string Table::memoPath() const { return d_->file.memo() ? d_->file.memo()->path() : std::string(); }

std::string Table::tagName(int number) const {
  // Tag numbers are 1-based; a closed table has no tags.
  if (!active() || number < 1 || number > static_cast<int>(d_->file.tags().size())) return {};
  return d_->file.tags()[number - 1];
}

uint16_t Table::headerLength() const { return active() ? d_->file.header().headerLength : 0; }

std::string Table::lastUpdate() const {
  if (!active()) return {};
  int y = d_->file.header().year;
  // A year byte of 100 or more counts from 1900 (124 gives 2024), below 80 it counts from 2000 (5
  // gives 2005), and 80 to 99 counts from 1900. The % 100 keeps month and day to two digits.
  y += y >= 100 ? 1900 : (y < 80 ? 2000 : 1900);  // FoxPro keeps only two digits
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, d_->file.header().month % 100,
                d_->file.header().day % 100);
  return buf;
}

const std::vector<std::string>& Table::warnings() const { return d_->file.warnings(); }
const std::vector<std::string>& Table::interruptedWrites() const { return d_->settled; }

// ---------------------------------------------------------------- reading

std::span<const uint8_t> Table::recordBytes(uint32_t recno) const {
  if (!active()) ThrowNotOpen();
  // The bound is the record count this handle knows, not recordsInFile(), so a record cut off by
  // another program can still pass this check.
  if (recno < 1 || recno > d_->records())
    throw Error(ErrorKind::InvalidArgument,
                "record " + std::to_string(recno) + " is outside " + tableName + " (" +
                    std::to_string(d_->records()) + " records)");
  return {d_->file.record(recno), d_->file.layout().recordLength};
}

std::span<const uint8_t> Table::getRecord() const {
  if (!active()) ThrowNotOpen();
  // While a change is shown, reads of the current record see the unposted buffer.
  if (d_->editShown()) return {d_->editor.buffer().data(), d_->editor.buffer().size()};
  if (d_->cursorRecno == 0) throw Error(ErrorKind::InvalidArgument, tableName + " has no current record");
  return recordBytes(d_->cursorRecno);
}

uint32_t Table::recordsInFile() const { return active() ? d_->file.recordsInFileNow() : 0; }

// Byte 0 is the deletion flag.
bool Table::isDeleted(uint32_t recno) const { return recordBytes(recno)[0] == kDeleted; }
bool Table::deleted() const { return getRecord()[0] == kDeleted; }

void Table::Impl::appendMemo(std::span<const uint8_t> pointer, std::string& out) const {
  // Most memo fields of a table are empty: told from the pointer alone,
  // without the lock.
  if (file.memo()->isEmpty(pointer)) return;
  {
    // Concurrent readers share this lock while the memo is served from the mapping; when
    // readMapped cannot serve it, read() runs under the exclusive lock because it may map the file
    // anew.
    std::shared_lock lock(memoReads);
    if (file.memo()->readMapped(pointer, out)) return;
  }
  std::unique_lock lock(memoReads);
  out += file.memo()->read(pointer);
}

void Table::appendAsString(uint32_t recno, int fieldIndex, std::string& out) const {
  const Impl& d = *d_;
  const auto& fields = d.file.layout().fields;
  // Checked inline: this runs once per field of every record of a walk.
  if (fieldIndex < 0 || static_cast<size_t>(fieldIndex) >= fields.size() || recno < 1 || recno > d.records()) {
    field(fieldIndex);
    recordBytes(recno);
  }
  const FieldDescriptor& fd = fields[static_cast<size_t>(fieldIndex)];
  const uint8_t* rec = d.file.record(recno);
  if (fd.isMemo()) {
    // A null memo, or a table without a memo file, appends nothing.
    if (d.file.memo() && !FieldIsNull(rec, fd, d.file.layout())) {
      d.appendMemo({rec + fd.offset, fd.width}, out);
    }
    return;
  }
  AppendFieldText(out, rec, fd, d.file.layout());
}

std::string Table::asString(uint32_t recno, int fieldIndex) const {
  std::string out;
  if (!active()) return out;
  appendAsString(recno, fieldIndex, out);
  return out;
}

// Memo fields go through memo(fieldIndex) so that pending memos are seen; other fields read
// getRecord(), which sees the edit buffer.
std::string Table::asString(int fieldIndex) const {
  if (!active()) return {};
  const FieldDescriptor& fd = field(fieldIndex);
  if (fd.isMemo()) return memo(fieldIndex);
  std::string out;
  AppendFieldText(out, getRecord().data(), fd, d_->file.layout());
  return out;
}

double Table::asNumber(uint32_t recno, int fieldIndex, bool* isNull) const {
  // On a closed table the value reads as null and 0.
  if (!active()) {
    if (isNull) *isNull = true;
    return 0;
  }
  const FieldDescriptor& fd = field(fieldIndex);
  return FieldNumber(recordBytes(recno).data(), fd, d_->file.layout(), isNull);
}

std::string Table::asDate(uint32_t recno, int fieldIndex) const {
  if (!active()) return {};
  return FieldDate(recordBytes(recno).data(), field(fieldIndex), d_->file.layout());
}

int Table::asLogical(uint32_t recno, int fieldIndex) const {
  if (!active()) return -1;
  const FieldDescriptor& fd = field(fieldIndex);
  // A non-logical field and a null field both give -1, the unknown logical.
  if (fd.storage != Storage::Logical) return -1;
  if (FieldIsNull(recordBytes(recno).data(), fd, d_->file.layout())) return -1;
  return FieldLogical(recordBytes(recno).data(), fd);
}

std::string Table::memo(uint32_t recno, int fieldIndex) const {
  if (!active()) return {};
  const FieldDescriptor& fd = field(fieldIndex);
  // A non-memo field, a table without a memo file and a null field all give "".
  if (!fd.isMemo() || !d_->file.memo()) return {};
  auto rec = recordBytes(recno);
  if (FieldIsNull(rec.data(), fd, d_->file.layout())) return {};
  std::string out;
  d_->appendMemo(rec.subspan(fd.offset, fd.width), out);
  return out;
}

std::string Table::memo(int fieldIndex) const {
  if (!active()) return {};
  // During a shown change, a pending setMemo wins. An append without one gives "", while an edit
  // without one reads the memo stored in the cursor's record.
  if (d_->editShown()) {
    auto it = d_->editor.pendingMemos().find(fieldIndex);
    if (it != d_->editor.pendingMemos().end()) return it->second;
    if (d_->editor.change() == RecordEditor::Change::Append) return {};
  }
  if (d_->cursorRecno == 0) return {};
  return memo(d_->cursorRecno, fieldIndex);
}

bool Table::memoIsEmpty(uint32_t recno, int fieldIndex) const {
  const FieldDescriptor& fd = field(fieldIndex);
  // Without an open table, field() throws because fieldCount() is 0.
  if (!fd.isMemo() || !d_->file.memo()) return true;
  auto rec = recordBytes(recno);
  if (FieldIsNull(rec.data(), fd, d_->file.layout())) return true;
  return d_->file.memo()->isEmpty(rec.subspan(fd.offset, fd.width));
}

void Table::saveBlobToFile(int fieldIndex, const std::string& fileName) const {
  // What is saved is the current record's memo as memo(fieldIndex) gives it, a pending change
  // included.
  std::string bytes = memo(fieldIndex);
  PlatformFile out;
  out.create(fileName);
  out.write(0, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- refresh

void Table::refresh(const LiveRecords* known) {
  if (!active()) ThrowNotOpen();
  Impl& d = *d_;
  // If the cursor's record is still within the re-read count and shown by the rebuilt view, the
  // cursor stays on it; otherwise it goes to the first row. For example, with the cursor on record
  // 40 of a table another program cut to 30 records, keep exceeds records(), row is -1 and first()
  // runs.
  const uint32_t keep = d.cursorRecno;
  d.refreshFile();
  d.view.invalidate();
  d.ensureView(*this, hideDeleted);
  // Records a worker read are taken in only while the rebuilt view is still partial.
  if (known && d.view.partial()) extendView(viewEpoch(), *known);
  int64_t row = keep && keep <= d.records() ? rowOf(keep) : -1;
  if (row >= 0) {
    d.cursorRecno = keep;
    d.cursorRow = static_cast<uint32_t>(row);
    d.eof = d.bof = false;
  } else {
    first();
  }
}

}  // namespace xbase
