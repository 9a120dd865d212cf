// What a worker of a long command needs to read the window's table without
// touching the window's table object: where the file is and how it opens
// (taken on the window's thread), and a snapshot of the view's record
// numbers. The worker opens its own read-only handle from that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/table.h"

namespace ravolin::app {

struct TableReaderSettings {
  std::string databaseName;
  std::string tableName;
  xbase::TableType tableType = xbase::TableType::SXFOX;
  int codePageOverride = 0;
  bool hideDeleted = true;
  xbase::DateFormat dateFormat = xbase::DateFormat::Ansi;

  // Taken from the window's open table (window's thread).
  static TableReaderSettings Of(const xbase::Table& table);

  // A read-only handle of the same file, without the open lock (the window
  // holds it), in record-number order. Throws xbase::Error. Any thread.
  std::unique_ptr<xbase::Table> open() const;
  // Gives the closed `table` the file and the settings above, for a handle
  // the caller opens its own way (a worker that writes).
  void configure(xbase::Table& table) const;
};

// True when `table`'s view is record-number order without a query: the view
// is then every live record, which a worker's own handle shows alike, so no
// snapshot is needed (and the window's view need not be built to take one).
bool IsNaturalView(const xbase::Table& table);

// The record numbers of the view's rows from `fromRow` on (window's thread).
std::vector<uint32_t> SnapshotView(const xbase::Table& table, uint32_t fromRow = 0);

// An order that is a fixed list of record numbers: a snapshot of the window's
// view, given to a worker's handle so that it walks the same records in the
// same order (the list is already filtered; nothing is written through it).
class FixedOrder : public xbase::Table::ActiveOrder {
 public:
  explicit FixedOrder(std::vector<uint32_t> recnos) : recnos_(std::move(recnos)) {}
  std::vector<uint32_t> recnos(const xbase::Table&) override { return recnos_; }
  void recordWritten(const xbase::Table&, uint32_t, bool) override {}

 private:
  std::vector<uint32_t> recnos_;
};

// What a worker needs to walk the window's view as it stands (an export):
// the file and, unless the view is natural, a snapshot of the view's record
// numbers, both taken on the window's thread.
struct ViewReaderSettings {
  TableReaderSettings table;
  std::shared_ptr<std::vector<uint32_t>> rows;  // null: the natural view

  static ViewReaderSettings Of(const xbase::Table& table);

  // The worker's handle (TableReaderSettings::open), walking the snapshot's
  // records in its order (FixedOrder). Once per settings: the snapshot moves
  // into the handle. Any thread.
  std::unique_ptr<xbase::Table> open() const;
};

}  // namespace ravolin::app
