// Timing of the rewrites that change a table's shape on the 1,000,000-record
// benchmark table (bench/big_table.h), as ratios to pack of the same table
// in the same run (pack copies the same records and memos once):
//   - alter widening one C field (NAME C(40) -> C(50)), every other field
//     kept;
//   - convert from code page 949 to UTF-8 (with --force: Korean text grows
//     by half and some values no longer fit).
// Each run works on a fresh copy of the table (copied untimed); the best of
// kRuns counts, wall and CPU seconds apart (the machine is shared).
//
//   bench_shape               the benchmark table (generated when missing)
//   bench_shape TABLE.dbf     another table with a C field NAME
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "engine/rewrite/table_alter.h"
#include "engine/rewrite/table_convert.h"
#include "engine/rewrite/table_pack.h"
#include "engine/table/table.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 2;

}  // namespace

int main(int argc, char** argv) {
  const std::string source =
      bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (source.empty()) return 2;
  const std::string dir = fs::path(source).parent_path().string() + "/bench_shape";
  const std::string path = dir + "/t.dbf";
  const fs::path memo = fs::path(source).replace_extension(".fpt");
  auto fresh = [&] {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source, path);
    if (fs::exists(memo)) fs::copy_file(memo, dir + "/t.fpt");
  };

  std::vector<xbase::NewField> widened;
  {
    xbase::Table t;
    xbase::SetTableFile(t, source);
    t.readOnly = true;
    t.open();
    for (int i = 0; i < t.fieldCount(); ++i) {
      const xbase::FieldDescriptor& f = t.field(i);
      xbase::NewField n{f.name, std::string(1, f.type), f.width, f.decimals};
      if (f.name == "NAME") n.width += 10;
      widened.push_back(n);
    }
  }

  const bench::Timing pack = bench::Best(kRuns, fresh, [&] { xbase::PackTable(path); });
  const bench::Timing alter = bench::Best(kRuns, fresh, [&] { xbase::AlterTable(path, widened); });
  xbase::ConvertOptions force;
  force.force = true;
  const bench::Timing convert = bench::Best(kRuns, fresh, [&] { xbase::ConvertTable(path, 65001, force); });
  fs::remove_all(dir);

  std::printf("pack (reference)        %7.2f s wall %7.2f s CPU\n", pack.wall, pack.cpu);
  std::printf("alter NAME C(40)->C(50) %7.2f s wall %7.2f s CPU   %.2fx pack (CPU %.2fx)\n", alter.wall, alter.cpu,
              alter.wall / pack.wall, alter.cpu / pack.cpu);
  std::printf("convert 949 -> UTF-8    %7.2f s wall %7.2f s CPU   %.2fx pack (CPU %.2fx)\n", convert.wall, convert.cpu,
              convert.wall / pack.wall, convert.cpu / pack.cpu);
  return 0;
}
