// The record editor: the buffer of a change in progress (edit or append),
// the parsing of field values into their stored bytes, and which bytes the
// change touched. Engine-internal; Table's edit/append/set*/post use it.
//
// A post writes only what this change touched: `mask` has one byte per
// record byte, 0xFF over the fields set and, in the _NullFlags bytes, the
// bits of the fields set. merge() lays those bytes over the record as it is
// in the file at the moment of the post, so a field another program changed
// in between keeps that program's value.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/field.h"

namespace xbase {

class RecordEditor {
 public:
  enum class Change { None, Edit, Append };

  Change change() const { return change_; }
  bool active() const { return change_ != Change::None; }

  // Starts an edit of `record` / an append of a blank record.
  void startEdit(std::span<const uint8_t> record);
  void startAppend(const RecordLayout& layout);
  void clear();

  const std::vector<uint8_t>& buffer() const { return buffer_; }
  const std::map<int, std::string>& pendingMemos() const { return pendingMemos_; }

  // Parse and store a value (Table::setField / setNumber semantics).
  void setField(const RecordLayout& layout, int index, std::string_view bytes);
  void setNumber(const RecordLayout& layout, int index, double value);
  void setMemo(int index, std::string_view bytes) { pendingMemos_[index] = std::string(bytes); }
  // Stores a memo pointer written for field `index` (bytes of its width).
  void setMemoPointer(const RecordLayout& layout, int index, std::span<const uint8_t> pointer);

  // `after` = `current` with this change's bytes laid over it.
  void merge(std::span<const uint8_t> current, std::vector<uint8_t>& after) const;
  const std::vector<uint8_t>& mask() const { return mask_; }

 private:
  void touchField(const FieldDescriptor& fd);
  void setNullBit(const RecordLayout& layout, int bit, bool on);

  Change change_ = Change::None;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> mask_;
  std::map<int, std::string> pendingMemos_;
};

// A blank record of `layout` (live, every field empty).
void BlankRecord(const RecordLayout& layout, std::vector<uint8_t>& buf);

}  // namespace xbase
