// Find support: which records hold a byte string.
//
// The find command compares the text byte for byte with the record's stored
// image (deletion flag first, then the fields as stored), case significant
// and without regard to character boundaries. The image ends at its first
// zero byte or at the record's end; nothing past the record is read.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/base/progress.h"
#include "engine/table/table.h"

namespace xbase {

// True when `text` (non-empty) occurs in `image` before its first zero byte.
bool ImageHolds(std::span<const uint8_t> image, std::string_view text);

// The first of `recnos`, in that order, whose record image holds `text`: its
// place in `recnos`, or -1 when none does. For a worker walking a snapshot
// of a view over its own handle; throws Error(Cancelled) through `progress`.
int64_t FindInRecords(const Table& table, std::span<const uint32_t> recnos, std::string_view text,
                      TaskProgress* progress);

// The first row of the view after `afterRow` (from row 0 when afterRow < 0)
// whose record image holds `text`; -1 when no later row does.
int64_t FindNextRow(const Table& table, int64_t afterRow, std::string_view text);

}  // namespace xbase
