// Helpers for the structural index tests: walking a tag in its order,
// reading an order file of the fixtures, opening a table's bag.
#pragma once

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/structural_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/table/table.h"

namespace testutil {

inline std::string EditsFixture(const std::string& name) {
  return std::string(RAVOLIN_SOURCE_DIR) + "/tests/fixtures/xbase-edits/" + name;
}

// Starts an append (`recno` 0) or an edit of record `recno`.
inline void AppendOrEdit(xbase::Table& t, uint32_t recno) {
  if (recno == 0) {
    t.append();
  } else {
    t.go(recno);
    t.edit();
  }
}

// Record numbers of tag `tag` in its order (descending tags walked backwards).
inline std::vector<uint32_t> TagOrder(const xbase::index::StructuralIndex& index, size_t tag) {
  std::vector<uint32_t> out;
  index.forEachEntry(tag, [&](std::string_view, uint32_t recno) { out.push_back(recno); });
  if (index.tags()[tag].descending) std::reverse(out.begin(), out.end());
  return out;
}

inline std::vector<uint32_t> ReadOrderFile(const std::string& path) {
  std::ifstream in(path);
  std::vector<uint32_t> out;
  uint32_t n;
  while (in >> n) out.push_back(n);
  return out;
}

inline size_t TagNumber(const xbase::index::StructuralIndex& index, const std::string& name) {
  for (size_t i = 0; i < index.tags().size(); ++i) {
    if (index.tags()[i].name == name) return i;
  }
  return index.tags().size();
}

inline std::unique_ptr<xbase::index::StructuralIndex> OpenCdxOf(const xbase::Table& table,
                                                                const std::string& cdx,
                                                                bool readOnly = true) {
  return xbase::index::OpenCdx(cdx, readOnly, false,
                               xbase::index::MakeKeyTypeResolver(table.layout(), table.codePage()));
}

}  // namespace testutil
