// Whole .nsx bags written in one pass (reindex, pack, zap), bottom-up from
// each tag's sorted entries.
//
// File layout written: the root header at 0; then, tag after tag, the tag's
// header page followed by its tree: leaves first, filled to four fifths of
// a page, then each branch level (full), the root last. Every key between two
// leaves (or two branches) moves up into the level above, as the format's
// branch entries are entries of the tag. No page is free.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/index/nsx_header.h"
#include "engine/index/tag_definition.h"

namespace xbase::index::nsx {

struct BagTag {
  std::string name;
  TagHeader header;                // root is filled in by the writer
  const std::vector<KeyEntry>* entries = nullptr;  // stored order (EntryLess); none = empty tag
};

using PageSink = std::function<void(uint64_t offset, const uint8_t* page)>;

// Writes the bag page by page through `sink` and returns its size in bytes.
// Throws Error(InvalidArgument) when entries are out of order, a key has the
// wrong length or a name or expression does not fit the headers.
uint64_t WriteBag(const std::vector<BagTag>& tags, uint16_t version, const PageSink& sink);

}  // namespace xbase::index::nsx
