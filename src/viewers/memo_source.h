// What the memo pane, the picture pane and the picture window read (and the
// memo box writes) of the main window's open table. The windows work through
// this small interface so they can be driven in tests by an in-memory table;
// TableFieldSource is the one over xbase::Table the program uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace xbase {
class Table;
}

namespace ravolin::viewers {

class FieldSource {
 public:
  virtual ~FieldSource() = default;
  virtual bool active() const = 0;
  // Number of the current record (0 when there is none).
  virtual uint32_t recordNumber() const = 0;
  // Code page of the table's text (949 when no table is open).
  virtual int codePage() const = 0;
  // Type letter of the named field ("M", "B", "C", ...); "" when no table is
  // open or there is no such field.
  virtual std::string fieldType(const std::string& name) const = 0;
  // True for fields whose content lives in the memo file (M, B, G, P).
  virtual bool isBlobField(const std::string& name) const = 0;
  // The whole content of a memo/blob field of the current record ("" for an
  // empty field or when there is no current record). Throws on a damaged
  // memo file.
  virtual std::string fieldBytes(const std::string& name) const = 0;
  // Puts the current record into editing (when it is not already) and stores
  // `bytes` as the named memo field's content; written when the record is
  // posted.
  virtual void storeFieldBytes(const std::string& name, const std::string& bytes) = 0;
};

// Over the main window's table; the table must outlive the source.
std::unique_ptr<FieldSource> MakeTableFieldSource(xbase::Table& table);

}  // namespace ravolin::viewers
