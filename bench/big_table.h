// The benchmark table: a FoxPro table (F5) with an .fpt memo file.
//
// Fields: ID N(8), NAME C(40), CITY C(20), DEPT C(12), PRICE N(12,2),
// QTY N(5), RATE N(8,4), BIRTH D, PAID L, NOTE M (on one record in ten).
// Record length 125, so 1,000,000 records make a table of about 125 MB.
// Text is Korean in code page 949; CITY holds values such as "서울특별시
// 중앙구" so filters on 서울 find about a quarter of the records. One record
// in 200 is marked deleted. The content depends only on the record number.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

inline constexpr uint32_t kBigTableRecords = 1000000;

// Writes `path` (and the .fpt beside it), replacing what is there.
void GenerateBigTable(const std::string& path, uint32_t records);

// The default location (in the build directory) and whether it holds a
// table of `records` records already.
std::string DefaultBigTablePath();
bool BigTableExists(const std::string& path, uint32_t records);

}  // namespace bench
