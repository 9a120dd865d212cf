// Helpers of the .nsx tests: the fixture tables' keys taken straight from
// their record bytes, and a tag's walk with its keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/index/key_encoding.h"
#include "engine/index/structural_index.h"
#include "engine_test_util.h"
#include "index_test_util.h"

namespace nsxtest {

// The tags of cust_nsx, in creation order.
inline const std::array<std::string, 3>& TagNames() {
  static const std::array<std::string, 3> names{"CUSTNO", "NAME", "CITYNAME"};
  return names;
}

// Keys of every record of a cust_nsx table for CUSTNO (N 6 at +1), NAME
// (C 30 at +7) and CITY + NAME (CITY is C 12 at +37); [recno - 1][tag].
inline std::vector<std::array<std::string, 3>> FixtureKeys(const std::string& dbf) {
  const std::string bytes = testutil::ReadFile(dbf);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t count = xbase::Le32(p + 4);
  const uint16_t headerLength = xbase::Le16(p + 8), recordLength = xbase::Le16(p + 10);
  std::vector<std::array<std::string, 3>> keys;
  for (uint32_t r = 0; r < count; ++r) {
    const std::string record = bytes.substr(headerLength + size_t{r} * recordLength, recordLength);
    const std::string name = record.substr(7, 30), city = record.substr(37, 12);
    keys.push_back({xbase::index::EncodeNumberKey(std::stod(record.substr(1, 6))), name, city + name});
  }
  return keys;
}

inline std::vector<xbase::index::KeyEntry> Walk(const xbase::index::StructuralIndex& index, size_t tag) {
  std::vector<xbase::index::KeyEntry> entries;
  index.forEachEntry(tag, [&](std::string_view key, uint32_t recno) {
    entries.push_back({std::string(key), recno});
  });
  return entries;
}

inline std::vector<uint32_t> Recnos(const std::vector<xbase::index::KeyEntry>& entries) {
  std::vector<uint32_t> recnos;
  for (const auto& e : entries) recnos.push_back(e.recno);
  return recnos;
}

}  // namespace nsxtest
