// Tag names of a table's structural index (the index file with the table's
// base name that opens together with it): .cdx for FoxPro-compatible tables,
// .nsx for tables with .smt memos.
//
// CDX: the file starts with a 1024-byte header of the tag directory, whose
// keys are the tag names and whose record numbers are the file offsets of
// the tags' own headers. +0 root page (uint32 LE), +12 key length (uint16).
// Pages are 512 bytes: +0 attributes (uint16; bit 1 = leaf), +2 key count,
// +4 left, +8 right sibling (0xFFFFFFFF none). Interior entries from +12:
// key, record number (uint32 BE), child page (uint32 BE). Leaf: +14 record
// mask (uint32), +18 duplicate mask, +19 trailing mask, +20/21/22 bits for
// record number / duplicate / trailing count, +23 bytes per entry; entries
// from +24, key bytes packed backwards from the page end.
// The directory is sorted by name; the engine's order (the order tags were
// made in) is the order of their header offsets.
//
// NSX: +0 'i' (or 'I'), +2 tag count (uint16 LE), +14 up to 50 entries of a
// 12-byte NUL-padded name and a uint32 LE header offset, in creation order.
#pragma once

#include <string>
#include <vector>

namespace xbase {

// Throw Error(Corruption) naming the file when the index cannot be read.
std::vector<std::string> ReadCdxTagNames(const std::string& path);
std::vector<std::string> ReadNsxTagNames(const std::string& path);

}  // namespace xbase
