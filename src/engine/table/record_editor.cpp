// The record editor: a change's buffer, value parsing and the touched-bytes
// mask a post merges by (record_editor.h).
#include "engine/table/record_editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"
#include "engine/table/field_values.h"

namespace xbase {

namespace {

// `value` with `decimals` digits, rounded half away from zero as xBase's
// STR() does (3.25 with one decimal is 3.3), never "-0".
std::string FormatNumeric(double value, int decimals) {
  // std::round rounds halves away from zero, so `scaled` is the value counted in units of its last
  // decimal place: 3.25 with one decimal gives 32.5, which rounds to 33, and -1.5 with no decimals
  // gives -2.
  double scale = std::pow(10.0, decimals);
  double scaled = std::round(value * scale);
  std::string text;
  // Below 9e18 the scaled value fits in int64_t, so the digits are exact integer text; larger
  // magnitudes go through AppendFixed instead.
  if (std::fabs(scaled) < 9e18) {
    int64_t n = static_cast<int64_t>(scaled);
    // The magnitude is negated in unsigned arithmetic, so the negation cannot overflow.
    uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string digits = std::to_string(mag);
    if (decimals > 0) {
      // Zeros are padded on so that at least one digit precedes the point: a magnitude of 5 with
      // two decimals becomes "005" and then "0.05".
      if (digits.size() <= static_cast<size_t>(decimals))
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
      digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    }
    // The sign comes from the rounded integer and not from `value`, so -0.04 with one decimal
    // (scaled -0, n 0) is written "0.0" and never "-0.0".
    if (n < 0) text = "-";
    text += digits;
  } else {
    AppendFixed(text, value, decimals);
  }
  return text;
}

// Right-justifies `text` in `width` bytes, or false when it does not fit.
bool PutRight(uint8_t* p, size_t width, std::string_view text) {
  // When the text is too wide, nothing is written and the field keeps its bytes.
  if (text.size() > width) return false;
  std::memset(p, ' ', width - text.size());
  std::memcpy(p + width - text.size(), text.data(), text.size());
  return true;
}

}  // namespace

// Fills spaces everywhere, which leaves the deletion flag blank (live) and every text, numeric,
// date and logical field empty; binary storages are zeroed instead, as is a 4-byte memo pointer,
// while a 10-byte pointer stays blank. Zeroed _NullFlags mark no field null.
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

// The mask starts all zero, so a post that sets nothing gives back the record exactly as merge
// finds it in the file.
void RecordEditor::startEdit(std::span<const uint8_t> record) {
  buffer_.assign(record.begin(), record.end());
  mask_.assign(buffer_.size(), 0);
  pendingMemos_.clear();
  change_ = Change::Edit;
}

// With every mask byte 0xFF, merge returns the blank buffer for each byte both spans hold,
// whatever the file holds there.
void RecordEditor::startAppend(const RecordLayout& layout) {
  BlankRecord(layout, buffer_);
  mask_.assign(buffer_.size(), 0xFF);  // an append writes the whole record
  pendingMemos_.clear();
  change_ = Change::Append;
}

// After this, active() is false and the buffer, mask and pending memos are empty, so getRecord no
// longer shows a change.
void RecordEditor::clear() {
  change_ = Change::None;
  buffer_.clear();
  mask_.clear();
  pendingMemos_.clear();
}

void RecordEditor::touchField(const FieldDescriptor& fd) {
  // This needs a started change: mask_ must already be sized to the record so the field's offset
  // and width lie inside it.
  std::fill_n(mask_.begin() + fd.offset, fd.width, 0xFF);
}

// A negative bit means the field has no null bit, and a layout without _NullFlags has none at all.
// Bit 10, for example, is byte nullFlagsOffset+1 with mask 0x04. Only that bit enters mask_, so
// merge keeps the other fields' null bits as the file holds them.
void RecordEditor::setNullBit(const RecordLayout& layout, int bit, bool on) {
  if (bit < 0 || layout.nullFlagsOffset < 0) return;
  const size_t at = static_cast<size_t>(layout.nullFlagsOffset + bit / 8);
  const uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
  buffer_[at] = on ? static_cast<uint8_t>(buffer_[at] | m) : static_cast<uint8_t>(buffer_[at] & ~m);
  mask_[at] |= m;
}

// The pointer is expected to span the field's width; it is copied over the field, and the null bit
// is cleared because the field now refers to content.
void RecordEditor::setMemoPointer(const RecordLayout& layout, int index, std::span<const uint8_t> pointer) {
  const FieldDescriptor& fd = layout.fields[static_cast<size_t>(index)];
  std::copy(pointer.begin(), pointer.end(), buffer_.begin() + fd.offset);
  touchField(fd);
  setNullBit(layout, fd.nullBit, false);
}

// Each bit takes the buffer's value where the mask has it set and the file's value elsewhere: with
// mask 0x04, file 0x01 and buffer 0x04 the result is 0x05. Bytes of `current` beyond the buffer
// are kept as they are.
void RecordEditor::merge(std::span<const uint8_t> current, std::vector<uint8_t>& after) const {
  after.assign(current.begin(), current.end());
  for (size_t i = 0; i < after.size() && i < buffer_.size(); ++i)
    after[i] = static_cast<uint8_t>((after[i] & ~mask_[i]) | (buffer_[i] & mask_[i]));
}

// `trimmed` is what the parsers read, and `bytes` is what a C field stores and what messages
// quote. refuse throws, so a refused value never reaches touchField and never changes the mask.
void RecordEditor::setField(const RecordLayout& layout, int index, std::string_view bytes) {
  const FieldDescriptor& fd = layout.fields[static_cast<size_t>(index)];
  uint8_t* p = buffer_.data() + fd.offset;
  auto refuse = [&](const std::string& why) {
    throw Error(ErrorKind::InvalidArgument, "field " + fd.name + ": " + why);
  };
  std::string_view trimmed = bytes;
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  switch (fd.storage) {
    case Storage::Text:
    case Storage::VarText:
      // C values keep their leading blanks, and the width check counts them. The check comes
      // before any byte is written, so a refusal leaves the field as it was.
      if (bytes.size() > fd.width)
        refuse(std::to_string(bytes.size()) + " bytes do not fit in width " + std::to_string(fd.width));
      std::memset(p, ' ', fd.width);
      std::memcpy(p, bytes.data(), bytes.size());
      setNullBit(layout, fd.lengthBit, false);
      break;
    case Storage::Numeric: {
      // A blank N field is stored as spaces, which reads back as null rather than 0; the break
      // still marks the field touched and clears its null bit.
      if (trimmed.empty()) {
        std::memset(p, ' ', fd.width);
        break;
      }
      // A leading '+' is stripped here because std::from_chars does not accept a plus sign.
      std::string_view t = trimmed.front() == '+' ? trimmed.substr(1) : trimmed;
      double v = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // The parse must consume every byte ("12a" stops at 'a'), and infinities and NaN, which
      // from_chars reads, are refused. setNumber touches the field itself, hence the return
      // instead of a break.
      if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        refuse("'" + std::string(bytes) + "' is not a number");
      setNumber(layout, index, v);
      return;
    }
    case Storage::Date: {
      if (trimmed.empty()) {
        std::memset(p, ' ', 8);
        break;
      }
      // The std::stoi calls cannot fail here, because only eight ASCII digits reach them.
      // IsValidDate then rejects day or month numbers that do not exist.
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
      // A blank value or "?" stores the unknown logical. Each accepted letter is stored as 'T' or
      // 'F', whatever its case.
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
      // Unlike N fields, empty text is refused here, and a '+' sign is not stripped before the
      // parse.
      auto r = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), v);
      if (trimmed.empty() || r.ec != std::errc() || r.ptr != trimmed.data() + trimmed.size())
        refuse("'" + std::string(bytes) + "' is not a number");
      setNumber(layout, index, v);
      return;
    }
    case Storage::DateTime: {
      if (trimmed.empty()) {
        // A blank date-time is stored as eight zero bytes.
        std::memset(p, 0, 8);
        break;
      }
      // Only the digits are kept, so separators such as '-', ':' and ' ' drop out: text in the
      // form yyyy-mm-dd hh:mm:ss gives 14 digits, and a date alone gives 8.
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
      // The value is stored as two little-endian 32-bit words: the day number from DateToJulian,
      // then milliseconds since midnight (12:30:00 gives 45000000).
      PutLe32(p, static_cast<uint32_t>(DateToJulian(y, m, dd)));
      PutLe32(p + 4, static_cast<uint32_t>((hh * 3600 + mi * 60 + ss) * 1000));
      break;
    }
    case Storage::MemoPointer:
      // The memo content goes through setMemo, and the pointer written for it goes through
      // setMemoPointer.
      refuse("a memo field is changed with setMemo");
  }
  // Only the cases that break reach this point; Numeric and the binary numbers return after
  // setNumber has done the same.
  touchField(fd);
  setNullBit(layout, fd.nullBit, false);
}

void RecordEditor::setNumber(const RecordLayout& layout, int index, double value) {
  const FieldDescriptor& fd = layout.fields[static_cast<size_t>(index)];
  uint8_t* p = buffer_.data() + fd.offset;
  auto refuse = [&](const std::string& why) {
    throw Error(ErrorKind::InvalidArgument, "field " + fd.name + ": " + why);
  };
  // Non-finite values are refused before any byte of the field is written.
  if (!std::isfinite(value)) refuse("not a finite number");
  switch (fd.storage) {
    case Storage::Numeric: {
      std::string text = FormatNumeric(value, fd.decimals);
      // A fraction in a field with no room for its leading zero is stored
      // as xBase writers do: ".1234" in N(5,4).
      if (text.size() > fd.width && text.starts_with("0.")) text.erase(0, 1);
      else if (text.size() > fd.width && text.starts_with("-0.")) text.erase(1, 1);
      // A value that is still too wide is refused: 123.45 in N(5,2) formats to six bytes.
      if (!PutRight(p, fd.width, text))
        refuse(text + " does not fit in width " + std::to_string(fd.width));
      break;
    }
    case Storage::Integer: {
      // std::nearbyint uses the current rounding mode, which by default sends ties to even (2.5
      // becomes 2). The range check comes before the cast, which would otherwise be undefined.
      double r = std::nearbyint(value);
      if (r < -2147483648.0 || r > 2147483647.0) refuse("out of the integer range");
      PutLe32(p, static_cast<uint32_t>(static_cast<int32_t>(r)));
      break;
    }
    case Storage::Currency: {
      // Currency is stored as a signed 64-bit count of ten-thousandths (1.5 becomes 15000), and
      // the bound keeps the value below the int64_t limit before the cast.
      double scaled = std::nearbyint(value * 10000.0);
      if (std::fabs(scaled) > 9.2e18) refuse("out of the currency range");
      uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(scaled));
      // The bytes are written low first, so the stored order is little-endian on any host.
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case Storage::Double: {
      uint64_t v;
      // The double's bit pattern is stored as it is, low byte first.
      std::memcpy(&v, &value, 8);
      for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    default:
      // Text, date, date-time, logical and memo fields are refused here.
      refuse("not a numeric field");
  }
  touchField(fd);
  setNullBit(layout, fd.nullBit, false);
}

}  // namespace xbase
