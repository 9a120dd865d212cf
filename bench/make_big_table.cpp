// make_big_table [PATH] [RECORDS]: writes the benchmark table (big_table.h).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "big_table.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : bench::DefaultBigTablePath();
  // A RECORDS argument that is not a number gives 0 through strtoul, so a table with no records is
  // written.
  const uint32_t records = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : bench::kBigTableRecords;
  try {
    bench::GenerateBigTable(path, records);
  } catch (const std::exception& e) {
    // Anything thrown while writing the table ends in exit status 1, with its message on stderr.
    std::fprintf(stderr, "make_big_table: %s\n", e.what());
    return 1;
  }
  std::printf("%s: %u records\n", path.c_str(), records);
  return 0;
}
