/*
 * Copies an open table's file location and open settings into plain values on the window's thread,
 * then rebuilds read-only handles from them on any thread. Of and configure copy the same six
 * fields in opposite directions, so a setting added to one belongs in the other too.
 * ViewReaderSettings adds a snapshot of the view's record numbers only when the view is ordered or
 * filtered, and its open installs that snapshot as a FixedOrder.
 */
#include "app/table_reader.h"

namespace ravolin::app {

TableReaderSettings TableReaderSettings::Of(const xbase::Table& table) {
  TableReaderSettings settings;
  settings.databaseName = table.databaseName;
  settings.tableName = table.tableName;
  settings.tableType = table.tableType;
  settings.codePageOverride = table.codePageOverride;
  settings.hideDeleted = table.hideDeleted;
  settings.dateFormat = table.dateFormat;
  return settings;
}

void TableReaderSettings::configure(xbase::Table& table) const {
  table.databaseName = databaseName;
  table.tableName = tableName;
  table.tableType = tableType;
  table.codePageOverride = codePageOverride;
  table.hideDeleted = hideDeleted;
  table.dateFormat = dateFormat;
}

std::unique_ptr<xbase::Table> TableReaderSettings::open() const {
  auto reader = std::make_unique<xbase::Table>();
  configure(*reader);
  reader->readOnly = true;
  reader->withoutOpenLock = true;
  reader->open();
  return reader;
}

bool IsNaturalView(const xbase::Table& table) { return !table.order() && !table.hasFilter(); }

// Empty when fromRow is at or past count(); otherwise rows fromRow up to count()-1. For example, a
// count of 10 and a fromRow of 7 give the record numbers of rows 7, 8 and 9.
std::vector<uint32_t> SnapshotView(const xbase::Table& table, uint32_t fromRow) {
  std::vector<uint32_t> recnos;
  const uint32_t rows = table.count();
  if (fromRow >= rows) return recnos;
  recnos.reserve(rows - fromRow);
  for (uint32_t row = fromRow; row < rows; ++row) recnos.push_back(table.recnoAt(row));
  return recnos;
}

ViewReaderSettings ViewReaderSettings::Of(const xbase::Table& table) {
  ViewReaderSettings settings{TableReaderSettings::Of(table), nullptr};
  if (!IsNaturalView(table)) settings.rows = std::make_shared<std::vector<uint32_t>>(SnapshotView(table));
  return settings;
}

std::unique_ptr<xbase::Table> ViewReaderSettings::open() const {
  auto reader = table.open();
  // The vector's content moves out of the shared pointer, so every copy of these settings that
  // shares it finds it empty afterwards.
  if (rows) reader->setOrder(std::make_shared<FixedOrder>(std::move(*rows)));
  return reader;
}

}  // namespace ravolin::app
