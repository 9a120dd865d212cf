#include "app/table_reader.h"

namespace ravolin::app {

TableReaderSpec TableReaderSpec::Of(const xbase::Table& table) {
  TableReaderSpec spec;
  spec.databaseName = table.databaseName;
  spec.tableName = table.tableName;
  spec.tableType = table.tableType;
  spec.codePageOverride = table.codePageOverride;
  spec.hideDeleted = table.hideDeleted;
  spec.dateFormat = table.dateFormat;
  return spec;
}

void TableReaderSpec::configure(xbase::Table& table) const {
  table.databaseName = databaseName;
  table.tableName = tableName;
  table.tableType = tableType;
  table.codePageOverride = codePageOverride;
  table.hideDeleted = hideDeleted;
  table.dateFormat = dateFormat;
}

std::unique_ptr<xbase::Table> TableReaderSpec::open() const {
  auto reader = std::make_unique<xbase::Table>();
  configure(*reader);
  reader->readOnly = true;
  reader->withoutOpenLock = true;
  reader->open();
  return reader;
}

bool IsNaturalView(const xbase::Table& table) { return !table.order() && !table.hasFilter(); }

std::vector<uint32_t> SnapshotView(const xbase::Table& table, uint32_t fromRow) {
  std::vector<uint32_t> recnos;
  const uint32_t rows = table.count();
  if (fromRow >= rows) return recnos;
  recnos.reserve(rows - fromRow);
  for (uint32_t row = fromRow; row < rows; ++row) recnos.push_back(table.recnoAt(row));
  return recnos;
}

ViewReaderSpec ViewReaderSpec::Of(const xbase::Table& table) {
  ViewReaderSpec spec{TableReaderSpec::Of(table), nullptr};
  if (!IsNaturalView(table)) spec.rows = std::make_shared<std::vector<uint32_t>>(SnapshotView(table));
  return spec;
}

std::unique_ptr<xbase::Table> ViewReaderSpec::open() const {
  auto reader = table.open();
  if (rows) reader->setOrder(std::make_shared<FixedOrder>(std::move(*rows)));
  return reader;
}

}  // namespace ravolin::app
