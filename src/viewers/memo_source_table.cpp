/*
 * Adapts the program's xbase::Table to FieldSource. While the table is inactive, most calls return
 * neutral values: false, empty, or code page 949. Names are resolved through fieldIndex, and a
 * negative index or a non-memo field gives empty or false results.
 */
#include "engine/table/table.h"
#include "viewers/memo_source.h"

namespace ravolin::viewers {
namespace {

class TableFieldSource final : public FieldSource {
 public:
  explicit TableFieldSource(xbase::Table& table) : table_(table) {}

  bool active() const override { return table_.active(); }
  uint32_t recordNumber() const override { return table_.recNo(); }
  int codePage() const override { return table_.active() ? table_.codePage() : 949; }

  std::string fieldType(const std::string& name) const override {
    return table_.active() ? table_.fieldType(name) : std::string();
  }

  bool isBlobField(const std::string& name) const override {
    if (!table_.active()) return false;
    const int index = table_.fieldIndex(name);
    return index >= 0 && table_.field(index).isMemo();
  }

  std::string fieldBytes(const std::string& name) const override {
    // Record number 0 means there is no current record, so the method returns "" without touching
    // the memo file.
    if (!table_.active() || table_.recNo() == 0) return {};
    const int index = table_.fieldIndex(name);
    if (index < 0 || !table_.field(index).isMemo()) return {};
    return table_.memo(index);
  }

  void storeFieldBytes(const std::string& name, const std::string& bytes) override {
    const int index = table_.fieldIndex(name);
    if (!table_.active() || index < 0) return;
    // edit() is called only when the table is not yet editing, so later stores into the same
    // record go straight to setMemo.
    if (!table_.editing()) table_.edit();
    table_.setMemo(index, bytes);
  }

 private:
  xbase::Table& table_;
};

}  // namespace

std::unique_ptr<FieldSource> MakeTableFieldSource(xbase::Table& table) {
  return std::make_unique<TableFieldSource>(table);
}

}  // namespace ravolin::viewers
