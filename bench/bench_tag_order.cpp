// The first screen of a structural index tag's order ("인덱스 순서") on a big
// table, as the window shows it: on a worker, its own read-only handle walks
// the tag and works out the view's rows in that order; the window's table
// takes both and reads its first screen of rows. Times are ratios to a byte
// scan of the table file (memmem, needle absent) measured in the same run.
//
//   bench_tag_order              the 1,000,000-record benchmark table
//   bench_tag_order TABLE.dbf    another table with a NAME field, e.g. one
//                                made by `make_big_table BIG.dbf 10000000`
// The table and its memo file are copied into a folder beside it, where a
// .cdx with a tag on NAME is written (and everything removed at the end).
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "big_table.h"
#include "engine/index/reindex.h"
#include "engine/index/tag_order.h"
#include "engine/table/table.h"
#include "engine/table/view_rows.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::string source =
      bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (source.empty()) return 2;
  const fs::path dir = fs::path(source).parent_path() / "bench_tag_order";
  fs::create_directories(dir);
  const std::string path = (dir / "tagged.dbf").string();
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  const fs::path memo = fs::path(source).replace_extension(".fpt");
  if (fs::exists(memo)) fs::copy_file(memo, dir / "tagged.fpt", fs::copy_options::overwrite_existing);

  xbase::Table table;
  xbase::SetTableFile(table, path);
  table.open();
  const std::vector<xbase::index::TagDefinition> tags = {
      {"NAME", "NAME", "", false, false, xbase::index::KeyType::Character, table.fieldWidth("NAME")}};
  table.close();
  const auto t0 = bench::Clock::now();
  {
    xbase::Table reader;
    xbase::SetTableFile(reader, path);
    reader.readOnly = true;
    reader.open();
    xbase::index::WriteIndexFromRecords(xbase::index::RecordsOf(reader), tags, (dir / "tagged.cdx").string(),
                                        false);
  }
  std::printf("tag NAME written in %.2f s\n", bench::Seconds(t0));

  const bench::ByteScan reference = bench::MapAndScan(path);
  table.open();
  std::printf("table: %u records, %.1f MB\n", table.recordCount(), double(reference.size) / 1e6);
  std::printf("reference: memmem over the file (no match) wall %.3f s, cpu %.3f s\n", reference.wall,
              reference.cpu);
  size_t shown = 0;
  const bench::Timing first = bench::Best(
      3, [&] { table.closeIndexes(); },
      [&] {
        xbase::Table reader;
        xbase::SetTableFile(reader, path);
        reader.readOnly = true;
        reader.withoutOpenLock = true;
        reader.open();
        auto order = xbase::index::TagOrder::Walk(reader, "NAME");
        std::vector<uint32_t> rows = xbase::ViewRowsInOrder(reader, order->order(), true, {}, nullptr);
        table.setOrder(order, std::move(rows));
        table.first();
        std::string screen;
        for (uint32_t row = 0; row < 40 && row < table.count(); ++row)
          for (int f = 0; f < table.fieldCount(); ++f) table.appendAsString(table.recnoAt(row), f, screen);
        shown = screen.size();
      });
  std::printf("%-38s wall %7.3f s (%6.2fx scan)  cpu %7.3f s (%6.2fx scan)  %u rows, %zu bytes shown\n",
              "tag NAME order, first screen", first.wall, first.wall / reference.wall, first.cpu,
              first.cpu / reference.cpu, table.count(), shown);
  table.close();
  bench::Unmap(reference);
  fs::remove_all(dir);
  return 0;
}
