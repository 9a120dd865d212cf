// xbase::Table — one open table file with its memo file and its view.
//
// The table is the only way the program reads and writes table files. It
// works on bytes in the table's code page; conversion to Unicode happens in
// the layers above. A Table is used from one thread, except that its
// reads of stored records (recordBytes, isDeleted, appendAsString, memo by
// record number) may run on several threads at once while nothing changes
// the table or its view: a full pass splits its records among threads
// (engine/base/record_ranges.h). Memo reads take a lock, as reading one can
// map the memo file anew.
//
// The view: the records the user sees, in the current order (record-number
// order, or the order of a sort index), without the records marked deleted
// and without the records a query rejects. Rows of the view are numbered from
// 0; records from 1. The cursor (current record) is a row of the view; an
// empty view has no current record (Eof and Bof both true).
//
// Writes go to the file at once, in an order (table_file.h) that leaves the
// table as it was before the operation or as it is after it whatever moment
// the program is stopped at, for this engine and for readers that read to
// the end marker alike. A changed memo goes to fresh blocks and the record's
// pointer is written only then; old memo blocks are never written over. A
// post writes only the fields its change set, over the record as it is in
// the file at that moment.
//
// Module layout: table.cpp (open, structure, reads), table_view.cpp (view,
// cursor, order, filter), table_write.cpp (edit, post, delete, zap),
// table_file.* (header, count, record I/O, write order), record_editor.*
// (the change buffer and value parsing), table_create.cpp (TableCreator).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/code_page_choice.h"
#include "engine/base/date_format.h"
#include "engine/base/error.h"
#include "engine/table/field.h"
#include "engine/table/record_write_listener.h"

namespace xbase {

class FileFaults;  // platform_file.h

// The live (not deleted) records among records 1..last of a table in
// record-number order, as a reader found them: a worker reads them through
// its own read-only handle so that the window's table can take them into
// its view without reading the file again (Table::extendView, setFilter).
struct LiveRecords {
  uint32_t last = 0;
  std::vector<uint32_t> recnos;  // ascending
};

// The rows of a view a worker worked out over its own read-only handle
// (engine/table/view_rows.h), for records 1..last: the window's table takes them
// as they are instead of reading every record (refresh, closeIndexes,
// setFilter). Records the window's table finds past `last` (appended by
// another program since) are judged and placed there; rows past the end of
// the file it finds are dropped.
struct WorkedView {
  uint32_t last = 0;
  std::vector<uint32_t> rows;  // in view order
};

// The table types of the table component; they choose the memo file and the
// structural index that open with the table.
enum class TableType {
  SXNONE,
  SXNTX,      // dBASE III / Clipper, .dbt memo
  SXFOX,      // FoxPro-compatible: .fpt memo, structural .cdx
  SXNSX,      // .smt memo, structural .nsx
  SXNSX_DBT,  // .dbt memo, structural .nsx
};

class Table {
 public:
  Table();
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // ---- Properties, set while closed --------------------------------------
  TableType tableType = TableType::SXFOX;
  std::string databaseName;  // directory, no trailing separator
  std::string tableName;     // file name with extension
  bool exclusive = false;
  bool readOnly = false;     // open for reading only (writes are refused)
  // Opens without the open lock: for a read-only second handle of a file
  // this process holds open already (a worker reading the window's table
  // while the window keeps its shared or exclusive lock). Needs readOnly.
  bool withoutOpenLock = false;
  // Each write operation of a table with an index makes its write intent
  // durable (one sync) before its first write, so that even a power loss
  // leaves table and index at a whole operation. A caller writing many
  // operations in a row may turn this off and call syncFiles() at its own
  // commit points: a stopped process still leaves whole operations (the
  // system keeps what was written), and only a power loss between two of
  // those points can lose the operations after the last one.
  bool syncEachOperation = true;
  // The code page the user chose; 0: from a .cpg file beside the table, else
  // the language-driver byte, else 949 (see code_page_choice.h).
  int codePageOverride = 0;

  // Test seam: writes of this table and its memo file go through it (see
  // FileFaults in platform_file.h). Not owned; null in the program.
  FileFaults* fileFaults = nullptr;

  // Benchmark seam: false writes no write intent (write_intent.h) before an
  // operation that keeps an index, to measure what the intent costs. A
  // write stopped part-way then leaves the index out of step unnoticed. The
  // program never changes it.
  bool writeIntent = true;

  // Single-index files (.ntx, .ndx, .idx) the user names as this table's,
  // besides those found in its folder (engine/index/single_index.h). Each
  // .ntx among them is kept up to date on every write like the structural
  // index. Set while closed.
  std::vector<std::string> indexFiles;
  // An index that belongs to the table but that this program cannot keep up
  // to date (.ndx, .idx, an .ntx whose expression it cannot evaluate) makes
  // every write refused, naming the file and why; true lets the writes go on
  // and leaves that index stale. Set while closed.
  bool staleIndexOk = false;

  // Hides records marked deleted from the view (the environment's Deleted).
  // A change takes effect when the view is next rebuilt (refresh, setOrder,
  // setFilter, closeIndexes).
  bool hideDeleted = true;

  // How CTOD reads and DTOC writes dates in every expression over this table
  // (queries, sort keys and conditions, structural index tags): the
  // environment's DateFormat. ANSI with the century, yyyy.mm.dd, the form the
  // grid shows dates in. Set while closed.
  DateFormat dateFormat = DateFormat::Ansi;

  // ---- Open and close -----------------------------------------------------
  // Opens databaseName/tableName with its memo file (by tableType) and the
  // structural index's tag names. Throws Error on any failure (missing file,
  // not a table, locked by another program) and leaves the table closed.
  // Runs afterScroll when the view is not empty.
  void open();
  void close() noexcept;
  // Makes every write so far durable: the table, its memo file, its index
  // and the write intent are synced. Throws Error when a sync fails.
  void syncFiles();
  bool active() const;
  std::string path() const;  // databaseName + separator + tableName

  // ---- Structure ------------------------------------------------------------
  int fieldCount() const;                       // every field except _NullFlags
  std::string fieldName(int number) const;      // 1-based; "" when out of range
  const FieldDescriptor& field(int index) const;  // 0-based
  int fieldIndex(std::string_view name) const;  // 0-based, -1 when absent
  std::string fieldType(std::string_view name) const;  // one letter, "" if none
  int fieldWidth(std::string_view name) const;
  int fieldDecimals(std::string_view name) const;
  const RecordLayout& layout() const;
  uint8_t version() const;                      // byte 0 of the header
  int codePage() const;
  // The code page of the open table and where it came from.
  const CodePageChoice& codePageChoice() const;
  std::string memoPath() const;                 // "" when the table has none
  std::string tagName(int number) const;        // 1-based; "" after the last
  uint16_t headerLength() const;                // offset of record 1
  std::string lastUpdate() const;               // header date as yyyy-mm-dd
  // Faults found while opening that did not stop the open (a header count
  // larger than the file holds, an unreadable structural index, ...).
  const std::vector<std::string>& warnings() const;
  // The warnings about a write stopped part-way that this open found: what
  // a writable open settled, or (read-only) that a write was interrupted,
  // or that the index is out of step. Tools show these even where they
  // show no other warning.
  const std::vector<std::string>& interruptedWrites() const;

  // ---- The view ---------------------------------------------------------------
  uint32_t count() const;                 // rows in the view (0 when closed)
  uint32_t recordCount() const;           // records in the file (all of them)
  // Whole records the file holds at this moment (asks the system; 0 when
  // closed). Below recordCount() when another program cut the table since
  // it was read: records past it read as zeros and must not be trusted. A
  // walk over many records compares at its batch boundaries.
  uint32_t recordsInFile() const;
  uint32_t recnoAt(uint32_t row) const;   // record number of a view row
  // Row of `recno` in the view, or -1 when the view does not show it.
  int64_t rowOf(uint32_t recno) const;

  // The view of every live record in record-number order (no order, no
  // filter, hideDeleted) is built piece by piece: it is known for records
  // 1..viewScanned() and grows at its end, by reading the file on this
  // thread only as far as a call needs (a move to a row, the row of a
  // record) or by extendView with what a worker read. Rows known never
  // change their record when it grows. count(), last(), append and the other
  // calls that need the whole view read the rest first; knownCount and the
  // moves among the rows known read nothing more.
  //
  // Rows known so far, after reading on until `atLeast` rows are known (or
  // the whole file); count() once the view is whole.
  uint32_t knownCount(uint32_t atLeast = 0) const;
  // True when the view is whole (or the table closed): count() reads nothing.
  bool viewComplete() const;
  // Records 1..viewScanned() are known to the view (recordCount() when whole).
  uint32_t viewScanned() const;
  // Changes whenever the view is dropped or rebuilt (order, filter, refresh,
  // zap, close, open); a view that grows keeps it.
  uint64_t viewEpoch() const;
  // Adds what a worker read of records up to `live.last` to the view, when
  // the view is still the partial one of `epoch`; false (nothing changes)
  // otherwise. Records the view knows already are skipped, so a result that
  // overlaps a read of this thread adds nothing twice; the window's own
  // deletes of known records stay in force.
  bool extendView(uint64_t epoch, const LiveRecords& live);
  // The same, taking the list of `live` instead of copying it when it can.
  bool extendView(uint64_t epoch, LiveRecords&& live);

  // ---- Navigation (follows the order and the filter) -------------------------
  // On a closed table the moves do nothing and the reads below give "" / 0,
  // as every operation of the table component does without an open table.
  void first();
  void last();
  void next();    // past the last row: Eof, cursor stays on the last row
  void prior();   // before the first row: Bof, cursor stays on the first row
  void moveToRow(uint32_t row);
  void go(uint32_t recno);  // must be in the view, else Error
  bool eof() const;
  bool bof() const;
  uint32_t recNo() const;   // 0 when there is no current record
  uint32_t row() const;

  // Bookmarks are record numbers: valid as long as the record exists.
  using Bookmark = uint32_t;
  Bookmark bookmark() const { return recNo(); }
  void gotoBookmark(Bookmark b) { go(b); }

  // Called after every move of the cursor and after an open of a non-empty
  // table (the dataset's AfterScroll). May be empty.
  std::function<void()> afterScroll;

  // ---- Reading records ----------------------------------------------------------
  // The raw bytes of a record (deletion flag first), a view into the file
  // valid until the next write, move of the file or close.
  std::span<const uint8_t> recordBytes(uint32_t recno) const;
  std::span<const uint8_t> getRecord() const;  // the current record's image
  bool isDeleted(uint32_t recno) const;
  bool deleted() const;                        // of the current record

  // A field's value as shown (AsString): C as stored (trailing blanks kept),
  // N/F stored text trimmed, D "yyyy.mm.dd" ("" when blank), L "T"/"F"
  // ("" when unknown), I/Y/B-double/T formatted, memo fields their text.
  // Bytes in the table's code page.
  std::string asString(uint32_t recno, int field) const;
  std::string asString(int field) const;       // current record
  // Appends what asString gives to `out` (no allocation per field for the
  // walks over every record).
  void appendAsString(uint32_t recno, int field, std::string& out) const;

  // Typed reads; `isNull` tells a blank field from 0 / the empty date.
  double asNumber(uint32_t recno, int field, bool* isNull = nullptr) const;
  // Date as yyyymmdd digits ("" when blank).
  std::string asDate(uint32_t recno, int field) const;
  // 1 true, 0 false, -1 unknown.
  int asLogical(uint32_t recno, int field) const;

  // The whole content of a memo/blob field ("" when the field is empty).
  std::string memo(uint32_t recno, int field) const;
  std::string memo(int field) const;           // current record
  bool memoIsEmpty(uint32_t recno, int field) const;
  void saveBlobToFile(int field, const std::string& file) const;  // current record

  // ---- Writing --------------------------------------------------------------------
  // Edit/append start a change of the current (or a new, blank) record; the
  // set* calls change the record buffer; post writes it; cancel drops it.
  void edit();
  void append();
  bool editing() const;    // inside edit() or append() and not yet posted
  // Stores `bytes` (table code page) in a C/N/F/D/L field, checked: a C value
  // longer than the width, a non-number for N/F, a date that is not yyyymmdd
  // digits of a real date, or a logical not in TtYyFfNn? are refused.
  void setField(int field, std::string_view bytes);
  void setNumber(int field, double value);
  void setMemo(int field, std::string_view bytes);  // memo/blob content
  void post();
  void cancel();

  void deleteRecord();   // marks the current record deleted (Delete)
  void recallRecord();   // clears the mark
  void zap();            // removes every record; needs exclusive

  // Re-reads the header from the file and the view (records appended by
  // others appear, records another program cut off disappear). Throws
  // Error(Corruption) when another program changed the table's structure.
  // `known`: as for setFilter (read after the file changed, so that it
  // describes the file the refresh finds).
  void refresh(const LiveRecords* known = nullptr);
  // The same with the view in the order and under the filter in force
  // worked out on a worker after the file changed.
  void refresh(WorkedView view);

  // ---- Write listener -----------------------------------------------------------
  // open() sets the listener that OpenStructuralIndex (open_structural_index.h)
  // returns for the structural index beside the table (none when there is
  // no index or the index code does not keep it). setWriteListener replaces
  // it (nullptr: none) until the table closes. See record_write_listener.h
  // for when each call comes.
  void setWriteListener(std::shared_ptr<RecordWriteListener> listener);
  const std::shared_ptr<RecordWriteListener>& writeListener() const;
  // The structural index file opened with the table ("" when none).
  std::string structuralIndexPath() const;
  // The structural index was just rebuilt from the records: a stopped write
  // still to settle or an index marked out of step (write_intent.h) no
  // longer stands, and writes are allowed again.
  void indexRebuilt();

  // ---- The order and the filter ------------------------------------------------
  // Back to record-number order; closes every index, the sort index included.
  // `known`: as for setFilter.
  void closeIndexes(const LiveRecords* known = nullptr);
  // The same with the view in record-number order under the filter in force
  // worked out on a worker.
  void closeIndexes(WorkedView view);

  // The seam the query and sort-index code plugs into. An order gives the
  // record numbers in view order (every record once) and keeps itself (and its
  // file) correct when a record is written. Setting an order or a filter
  // rebuilds the view; the cursor stays on its record when the new view shows
  // it, else goes to the first row. A record changed by post that no longer
  // passes the filter stays in the view until the next rebuild (refresh,
  // setOrder, setFilter), so an edit never makes the current row jump away.
  class ActiveOrder {
   public:
    virtual ~ActiveOrder() = default;
    virtual std::vector<uint32_t> recnos(const Table& table) = 0;
    // Before post or a delete/recall writes record `recno` in place, while it
    // still holds its old bytes: an order can find where the record stands
    // by its old key. Not called for appends and zap.
    virtual void recordChanging(const Table& /*table*/, uint32_t /*recno*/) {}
    // After post/append/zap wrote `recno` (0 after zap).
    virtual void recordWritten(const Table& table, uint32_t recno, bool appended) = 0;
    // The order's record numbers as it keeps them and the place of `recno`
    // among them, when it can tell without a copy or a walk (right after
    // recordWritten placed that record); null otherwise. Lets the table move
    // one record in its view instead of building the view again.
    virtual const std::vector<uint32_t>* placeOf(uint32_t /*recno*/, size_t& /*at*/) const {
      return nullptr;
    }
    // Records other than the one written that the last recordWritten
    // brought into the order (a unique tag's key handed on to the next
    // record with it): the view takes them as a rebuild would.
    virtual std::vector<uint32_t> othersEntered() const { return {}; }
    // Called when the table drops the order (closeIndexes, setOrder) and
    // when it closes: the moment to bring a file the order keeps up to date.
    virtual void flush() {}
  };
  void setOrder(std::shared_ptr<ActiveOrder> order);  // nullptr: record-number order
  // The same with the view already worked out on a worker over its own
  // handle of the file (ViewRowsInOrder, engine/table/view_rows.h): `view` holds
  // the order's records the view shows under the filter in force, and is
  // taken as it is instead of being built here.
  void setOrder(std::shared_ptr<ActiveOrder> order, std::vector<uint32_t> view);
  const std::shared_ptr<ActiveOrder>& order() const;

  using RecordPredicate =
      std::function<bool(uint32_t recno, std::span<const uint8_t> record)>;
  // Empty function: no filter. `known`: live records a worker read, taken
  // into the new view when it is the view of every live record, so that the
  // cursor's record is found without reading the file here.
  void setFilter(RecordPredicate predicate, const LiveRecords* known = nullptr);
  // The same with the view in the order in force under `predicate` worked
  // out on a worker.
  void setFilter(RecordPredicate predicate, WorkedView view);
  bool hasFilter() const;

 public:
  struct Impl;  // the open file's state (table.cpp)

 private:
  std::unique_ptr<Impl> d_;
  uint64_t opens_ = 0;  // opens so far: views of different opens never share an epoch
};

// The table type a table file opens with, from the files beside it: an
// .smt memo (or an .nsx index) means SXNSX, an .fpt memo SXFOX, a .dbt memo
// SXNTX; a table with none of them is SXFOX. Names compare without case.
TableType TableTypeForFile(const std::string& path);

// Points `t` at the table file `path` before its open: the directory ("" for
// a bare name, "/" at the root), the file name, and the type from
// TableTypeForFile.
void SetTableFile(Table& t, const std::string& path);

// Creation of a new, empty table (CreateNew, CreateField, CreateExec).
class TableCreator {
 public:
  // `type` chooses the file kind: SXFOX a FoxPro table (.fpt memo when it has
  // memo fields), SXNSX a table with an .smt memo.
  void createNew(const std::string& path, TableType type, int fieldCountHint);
  // Checks the field at once; throws Error with "Invalid field name. Field
  // names must begin with a letter", "Invalid field type" or
  // "Invalid field length." (and the engine's own checks) and keeps nothing.
  // Names longer than 10 characters are refused: a table header stores 10,
  // and a cut name could collide with another or surprise the user.
  // Fixed-width types must be asked for with their width (D 8, L 1,
  // M/B/G/P 10, I 4, Y/T 8); C takes 1-254, N/F 1-20.
  void createField(std::string_view name, std::string_view type, int width, int decimals);
  // Writes the table (and its memo file) under temporary names beside the
  // target and renames them over it only when complete. Throws Error; on
  // failure a table that was at the path is left as it was, and nothing new
  // is left behind.
  void createExec();

  // The fields checked so far, offsets set (a rewrite lays out its new
  // table with the same checks).
  const std::vector<FieldDescriptor>& fields() const { return fields_; }

  // Test seam for the writes of createExec (platform_file.h). Not owned.
  FileFaults* fileFaults = nullptr;

 private:
  std::string path_;
  TableType type_ = TableType::SXFOX;
  std::vector<FieldDescriptor> fields_;
};

}  // namespace xbase
