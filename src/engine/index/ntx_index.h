// A single-index .ntx file (one order, Clipper style; bytes in ntx_file.h)
// behind the StructuralIndex interface, so that the code that keeps indexes
// true on every write, `check` and `reindex` treat it like a bag of one tag.
//
// Entries are kept in the order the runtimes that write .ntx files keep
// them: key bytes ascending, equal keys by increasing record number.
// A descending .ntx is read (walked backwards, so entries still come in
// stored order) but not kept: insert and remove throw NotSupported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/index/structural_index.h"

namespace xbase::index {

// Opens an .ntx. The key type (the file stores none) comes from `keyTypeOf`
// (character without one). `readOnly`, `shared` and `faults` as for OpenCdx.
// Opening for writing a file whose signature holds bits this program does
// not keep (partial, custom, large-file orders) throws NotSupported.
std::unique_ptr<StructuralIndex> OpenNtx(const std::string& path, bool readOnly, bool shared = false,
                                         const KeyTypeResolver& keyTypeOf = {}, FileFaults* faults = nullptr);

// Writes a whole new .ntx at `path` holding `sortedEntries` (stored order)
// under the definition of the existing file `model` (its expression, FOR
// condition, flags and order name are kept; "" makes a header from `tag`).
void WriteNtx(const std::string& path, const std::string& model, const TagDefinition& tag,
              const std::vector<KeyEntry>& sortedEntries);

// Up to `count` entries spread over the whole file (from its top two
// levels of pages), in stored order, for telling which table an index
// belongs to without walking it whole. Throws Error when it cannot be read.
std::vector<KeyEntry> SampleNtx(const std::string& path, size_t count);

// The tag an .ntx describes (key type from `keyTypeOf`), without its entries.
TagDefinition ReadNtxDefinition(const std::string& path, const KeyTypeResolver& keyTypeOf = {});

}  // namespace xbase::index
