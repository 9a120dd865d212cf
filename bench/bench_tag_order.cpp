// The table's own index order against the ways to get the same order
// without it, on the 1,000,000-record table or a table named on the
// command line (make_big_table BIG.dbf 10000000 for ten million records):
//   - walking the NAME tag of a structural .cdx (what the window does before
//     it shows the first screen in that order: TagOrder::Walk);
//   - byte scans of the .cdx file (reading the tag's bytes once) and of the
//     table (the references);
//   - sorting the table by NAME into a temporary index (what the window does
//     without a tag).
// The table is copied beside itself first, and the .cdx built there, so the
// benchmark table keeps no index.
//
//   bench_tag_order [TABLE.dbf]
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "big_table.h"
#include "engine/index/reindex.h"
#include "engine/index/structural_index.h"
#include "engine/index/tag_order.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string source;
  if (argc == 2) {
    source = argv[1];
  } else {
    source = bench::DefaultBigTablePath();
    bench::EnsureBigTable(source, bench::kBigTableRecords);
  }
  const std::string dir = fs::path(source).parent_path().string() + "/bench_tag_order";
  fs::create_directories(dir);
  const std::string path = dir + "/ordered.dbf";
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  const fs::path memo = fs::path(source).replace_extension(".fpt");
  if (fs::exists(memo)) fs::copy_file(memo, dir + "/ordered.fpt", fs::copy_options::overwrite_existing);

  xbase::Table table;
  xbase::SetTableFile(table, path);
  table.exclusive = true;
  table.open();
  const int width = table.fieldWidth("NAME");
  table.close();
  using xbase::index::KeyType;
  xbase::index::WriteCdx(dir + "/ordered.cdx", {{"NAME", "NAME", "", false, false, KeyType::Character, width}},
                         {{}});
  table.open();
  xbase::index::RebuildStructuralIndex(table);
  table.close();
  table.exclusive = false;
  table.readOnly = true;
  table.open();

  const bench::ByteScan scan = bench::MapAndScan(dir + "/ordered.cdx");
  const bench::ByteScan tableScan = bench::MapAndScan(path);
  size_t rows = 0;
  const bench::Timing walk = bench::Best(3, [&] {
    rows = xbase::index::TagOrder::Walk(table, "NAME")->order().size();
  });
  const bench::Timing sort = bench::Best(2, [&] {
    xbase::Index(table, dir + "/sort.idx", "NAME", 0, false, "");
    table.closeIndexes();
  });
  std::printf("records %u, tag rows %zu, .cdx %.1f MB\n", table.recordCount(), rows, double(scan.size) / 1e6);
  std::printf("byte scan of the .cdx    %8.3f s\n", scan.wall);
  std::printf("byte scan of the table   %8.3f s\n", tableScan.wall);
  std::printf("tag walk (NAME)          %8.3f s  = %.1fx the .cdx scan, %.2fx the table scan\n", walk.wall,
              walk.wall / scan.wall, walk.wall / tableScan.wall);
  std::printf("sort by NAME (no tag)    %8.3f s  = %.1fx the walk\n", sort.wall, sort.wall / walk.wall);
  bench::Unmap(scan);
  bench::Unmap(tableScan);
  table.close();
  fs::remove_all(dir);
  return 0;
}
