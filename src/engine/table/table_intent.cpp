// The write intent at work (write_intent.h): the bracket around each write
// operation of a Table, undoing an operation whose step failed, and settling
// an operation that was stopped part-way, at the next writable open or by
// the next writer of this program that finds it.
//
// Settling brings the table to a whole operation first, then the index to
// the table:
//  append  kept when the record count rule holds the new record (its header
//          count and flag were written), else taken off again (end marker,
//          count, file cut after the marker), so that readers that count by
//          the file's size see the old table too; its keys follow.
//  update  the record written again whole, as the operation left it (or as
//          it was, when a failure is being undone); its keys follow.
//  zap     finished (it cannot be undone once records were cut off); every
//          key goes.
// The index is then walked whole against the records. When the walk finds
// a fault (a page a stop tore, a split stopped half-way) and the table is
// open exclusively, the index is rebuilt from the records; otherwise writes
// are refused until it is (`ravolin-cli reindex`), and the intent file says
// so to every later open.
#include <span>
#include <string>

#include "engine/base/error.h"
#include "engine/table/open_structural_index.h"
#include "engine/table/table.h"
#include "engine/table/table_impl.h"

namespace xbase {

namespace {

std::string OutOfStepMessage(const Table& table, const std::string& fault) {
  const std::string index = FileBaseName(table.structuralIndexPath());
  return table.tableName + ": the index " + (index.empty() ? std::string("file") : index) +
         " is out of step with the table" + (fault.empty() ? std::string() : " (" + fault + ")") +
         ", so the table cannot be changed; rebuild the index with: ravolin-cli reindex " + table.path();
}

// Marks an error as the index being out of step (the caller records it).
class OutOfStep : public Error {
 public:
  explicit OutOfStep(const std::string& message) : Error(ErrorKind::Corruption, message) {}
};

// Holds a table lock for one scope when `active`.
class SettleLock {
 public:
  SettleLock(TableFile& file, uint32_t recno, bool active) : file_(file), recno_(recno), active_(active) {
    if (!active_) return;
    if (recno_ == 0)
      file_.lockHeader(true);
    else
      file_.lockRecord(recno_, true);
  }
  ~SettleLock() {
    if (!active_) return;
    if (recno_ == 0)
      file_.lockHeader(false);
    else
      file_.lockRecord(recno_, false);
  }
  SettleLock(const SettleLock&) = delete;
  SettleLock& operator=(const SettleLock&) = delete;

 private:
  TableFile& file_;
  uint32_t recno_;
  bool active_;
};

// Brings the table and `keeper`'s index to a whole operation after `w` was
// stopped or failed; `back` undoes it (a failure about to be reported).
// `takeLocks`: the caller does not hold the operation's table lock. Returns
// what was done, for the line that reports it. Throws OutOfStep when the
// index cannot be brought in step here, Error for a failed write.
std::string Settle(Table& table, Table::Impl& d, RecordWriteListener* keeper, const WriteIntent& w, bool back,
                   bool takeLocks) {
  TableFile& file = d.file;
  std::string done;
  std::string fault;
  const uint32_t recordLength = file.layout().recordLength;
  auto settleKeys = [&](uint32_t recno, std::span<const uint8_t> image, uint32_t records) {
    if (!keeper) return;
    try {
      keeper->settleRecord(recno, image, records);
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::Corruption && e.kind() != ErrorKind::NotSupported) throw;
      fault = e.what();
    }
  };
  switch (w.op) {
    case WriteIntent::Op::Append: {
      SettleLock lock(file, 0, takeLocks);
      file.refresh();
      const bool whole = file.records() >= w.recno;
      if (file.records() > w.recno || (whole && !back)) {
        settleKeys(w.recno, {file.record(w.recno), recordLength}, file.records());
        done = "kept the record and put its keys in the index";
      } else {
        file.cutBack(w.recno);
        settleKeys(w.recno, {}, w.recno - 1);
        done = "took the record off again";
      }
      break;
    }
    case WriteIntent::Op::Update: {
      SettleLock lock(file, w.recno, takeLocks);
      file.refresh();
      const std::vector<uint8_t>& image = back ? w.before : w.after;
      if (w.recno > file.records() || image.size() != recordLength) {
        settleKeys(w.recno, {}, file.records());
        done = "the record is no longer in the table";
      } else {
        file.writeRecord(w.recno, image);
        settleKeys(w.recno, image, file.records());
        done = back ? "put the record back as it was" : "wrote the record whole and brought its keys up to date";
      }
      break;
    }
    case WriteIntent::Op::Zap:
      if (back) return "nothing was removed";
      if (!file.exclusive())
        throw OutOfStep(table.tableName + ": the removal of every record was interrupted; open the table "
                        "exclusively to finish it");
      file.finishZap();
      settleKeys(0, {}, 0);
      done = "finished removing every record and emptied the index";
      break;
  }
  if (keeper && fault.empty()) fault = keeper->verify(table);
  if (!fault.empty()) {
    if (!table.exclusive || table.readOnly)
      throw OutOfStep(OutOfStepMessage(table, fault));
    index::RebuildStructuralIndex(table);
    done += "; rebuilt the index from the records (" + fault + ")";
  }
  return done;
}

// Settles an intent found pending (not this handle's own operation): the
// line saying what was mended goes to the warnings. Records an index out of
// step in the intent file and as the refusal, and throws it.
void SettleFound(Table& table, Table::Impl& d, const WriteIntent& w) {
  try {
    const std::string done = Settle(table, d, d.listener.get(), w, false, true);
    d.intent.setState(WriteIntent::State::None);
    d.settled.push_back(table.tableName + ": " + w.describe() + " was interrupted; " + done);
    d.file.warnings().push_back(d.settled.back());
  } catch (const OutOfStep& e) {
    d.refusal = e.what();
    d.intent.setState(WriteIntent::State::OutOfStep);
    d.settled.push_back(e.what());
    d.file.warnings().push_back(e.what());
    throw Error(ErrorKind::NotSupported, e.what());
  }
  d.leftPending = false;
}

// Holds the intent lock for one scope (shared mode).
class IntentLock {
 public:
  IntentLock(IntentFile& file, bool active) : file_(file), active_(active) {
    if (active_) file_.lock();
  }
  ~IntentLock() {
    if (active_) file_.unlock();
  }
  IntentLock(const IntentLock&) = delete;
  IntentLock& operator=(const IntentLock&) = delete;

 private:
  IntentFile& file_;
  bool active_;
};

}  // namespace

void OpenWriteIntent(Table& table, Table::Impl& d) {
  const std::string path = table.path();
  auto note = [&](const std::string& line) {
    d.settled.push_back(line);
    d.file.warnings().push_back(line);
  };
  if (table.readOnly) {
    const WriteIntent w = PeekWriteIntent(path);
    if (w.state == WriteIntent::State::Pending)
      note(table.tableName + ": a write was interrupted (" + w.describe() +
           "); the table reads as its record count gives it, and its index may not match it until the "
           "table is opened for writing");
    else if (w.state == WriteIntent::State::OutOfStep)
      note(OutOfStepMessage(table, ""));
    return;
  }
  // The file is made by the first operation that needs it.
  if (!FileExists(WriteIntentPath(path))) return;
  d.intent.open(path, table.fileFaults);
  {
    IntentLock lock(d.intent, !table.exclusive);
    const WriteIntent w = d.intent.read();
    if (w.state == WriteIntent::State::Pending) {
      try {
        SettleFound(table, d, w);
      } catch (const Error& e) {
        // An index out of step leaves the table open for reading, with
        // writes refused; a failed write of the settle fails the open.
        if (d.refusal.empty()) throw;
      }
    } else if (w.state == WriteIntent::State::OutOfStep) {
      d.refusal = OutOfStepMessage(table, "");
      note(d.refusal);
    }
  }
  if (!d.listener) d.intent.close();
}

WriteOperation::WriteOperation(Table& table, Table::Impl& d, std::shared_ptr<RecordWriteListener> keeper)
    : table_(table), d_(d), keeper_(std::move(keeper)) {
  if (!d.refusal.empty()) throw Error(ErrorKind::NotSupported, d.refusal);
  if (!keeper_) return;
  if (!d.intent.isOpen()) d.intent.open(table.path(), table.fileFaults);
  if (!table.exclusive) {
    d.intent.lock();
    locked_ = true;
  }
  try {
    // Another writer of this program holds the lock for its whole operation:
    // an intent still pending now was left by one that was stopped (or by
    // this handle, when undoing its own failed operation failed too).
    if (locked_ || d.leftPending) {
      const WriteIntent w = d.intent.read();
      if (w.state == WriteIntent::State::Pending) {
        const bool own = keeper_ == d.listener;
        SettleFound(table, d, w);
        if (own) keeper_ = d.listener;
      }
      if (w.state == WriteIntent::State::OutOfStep) {
        d.refusal = OutOfStepMessage(table, "");
        throw Error(ErrorKind::NotSupported, d.refusal);
      }
      d.leftPending = false;
    }
  } catch (...) {
    if (locked_) d.intent.unlock();
    throw;
  }
}

WriteOperation::~WriteOperation() {
  if (locked_) d_.intent.unlock();
}

void WriteOperation::begin(WriteIntent intent) {
  intent_ = std::move(intent);
  if (!keeper_ || !table_.writeIntent) return;
  d_.intent.write(intent_, table_.syncEachOperation);
  journaled_ = true;
}

void WriteOperation::clear() {
  if (!journaled_) return;
  d_.intent.setState(WriteIntent::State::None);
  journaled_ = false;
}

void WriteOperation::undo() {
  try {
    Settle(table_, d_, keeper_.get(), intent_, true, false);
    clear();
  } catch (const OutOfStep& e) {
    d_.refusal = e.what();
    d_.leftPending = journaled_;
    try {
      if (journaled_) d_.intent.setState(WriteIntent::State::OutOfStep);
    } catch (const Error&) {
    }
    throw;
  } catch (...) {
    // The intent stays pending: the next writer or open settles it.
    d_.leftPending = journaled_;
    throw;
  }
}

TableFile::Steps WriteOperation::append(std::span<const uint8_t> record) {
  TableFile::Steps steps;
  steps.prepared = [this, record](uint32_t recno, uint32_t recordsBefore) {
    WriteIntent w;
    w.op = WriteIntent::Op::Append;
    w.recno = recno;
    w.recordsBefore = recordsBefore;
    w.after.assign(record.begin(), record.end());
    begin(std::move(w));
  };
  steps.written = [this, record](uint32_t recno) {
    if (keeper_) keeper_->recordAppended(recno, record);
    clear();
  };
  steps.failed = [this](uint32_t) { undo(); };
  return steps;
}

TableFile::Steps WriteOperation::update(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  TableFile::Steps steps;
  steps.prepared = [this, &before, &after](uint32_t recno, uint32_t recordsBefore) {
    WriteIntent w;
    w.op = WriteIntent::Op::Update;
    w.recno = recno;
    w.recordsBefore = recordsBefore;
    w.before = before;
    w.after = after;
    begin(std::move(w));
  };
  steps.written = [this, &before, &after](uint32_t recno) {
    if (keeper_) keeper_->recordChanged(recno, before, after);
    clear();
  };
  steps.failed = [this](uint32_t) { undo(); };
  return steps;
}

TableFile::Steps WriteOperation::zap() {
  TableFile::Steps steps;
  steps.prepared = [this](uint32_t, uint32_t recordsBefore) {
    WriteIntent w;
    w.op = WriteIntent::Op::Zap;
    w.recordsBefore = recordsBefore;
    begin(std::move(w));
  };
  steps.written = [this](uint32_t) {
    if (keeper_) {
      try {
        keeper_->tableZapped();
      } catch (const Error&) {
        // The records are gone: the index can only follow them. A second
        // failure leaves the intent pending for the next open.
        Settle(table_, d_, keeper_.get(), intent_, false, false);
      }
    }
    // The zap is whole and cannot be undone, so its error would report as
    // failed a zap that was done: the clear is tried twice, and an intent
    // still left is settled again by the next writer, with nothing to do.
    for (int attempt = 0; journaled_ && attempt < 2; ++attempt) {
      try {
        clear();
      } catch (const Error&) {
        d_.leftPending = true;
      }
    }
    if (!journaled_) d_.leftPending = false;
  };
  steps.failed = [this](uint32_t) { clear(); };
  return steps;
}

}  // namespace xbase
