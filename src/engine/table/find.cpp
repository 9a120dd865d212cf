/*
 * Searches records for a byte string in their stored images. ImageHolds does the comparison.
 * FindInRecords walks a given list of record numbers with progress and cancellation, and
 * FindNextRow walks the table's view row by row after a given row.
 */
#include "engine/table/find.h"

#include <cstring>

#include "common/strings.h"
#include "engine/table/read_faults.h"

namespace xbase {

bool ImageHolds(std::span<const uint8_t> image, std::string_view text) {
  if (text.empty() || image.empty()) return false;
  size_t length = image.size();
  // Bytes from the first zero on are outside the image, so a text never matches across a zero
  // byte.
  if (const void* zero = std::memchr(image.data(), 0, length))
    length = size_t(static_cast<const uint8_t*>(zero) - image.data());
  return length >= text.size() && ravolin::FindBytes(image.data(), length, text.data(), text.size()) != nullptr;
}

int64_t FindInRecords(const Table& table, std::span<const uint32_t> recnos, std::string_view text,
                      TaskProgress* progress) {
  if (text.empty()) return -1;
  for (size_t i = 0; i < recnos.size(); ++i) {
    StepEvery(progress, i, recnos.size());
    if (ImageHolds(table.recordBytes(recnos[i]), text)) {
      // Before its place is returned, the hit is checked against the file, just as ScanLiveRecords
      // checks its stretch.
      RequireRecordsStillInFile(table, recnos[i]);
      return int64_t(i);
    }
  }
  return -1;
}

int64_t FindNextRow(const Table& table, int64_t afterRow, std::string_view text) {
  if (text.empty()) return -1;
  const uint32_t rows = table.count();
  for (int64_t row = afterRow < 0 ? 0 : afterRow + 1; row < int64_t(rows); ++row) {
    uint32_t recno = table.recnoAt(uint32_t(row));
    if (ImageHolds(table.recordBytes(recno), text)) return row;
  }
  return -1;
}

}  // namespace xbase
