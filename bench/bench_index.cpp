// Timing of the structural index upkeep on the 1,000,000-record benchmark
// table (bench/big_table.h), as ratios to references measured in the same
// run:
//   - 1,000 single-field updates (NAME) with a .cdx of three tags (NAME,
//     CITY + NAME, ID) kept up to date, against the same kind of updates of
//     the same table with no index;
//   - reindex of those three tags, against our sort (xbase::Index) of the
//     same three keys;
//   - both again with an .nsx bag of the same three tags (its updates in
//     turns with the same updates of the copy without an index);
//   - 10,000 updates with the .cdx kept and the write intent (one synced
//     record beside the table per operation, write_intent.h) against the
//     same updates without it: what an operation's unity costs.
// CPU seconds are given beside wall seconds: the machine is shared. For
// the same reason the updates are timed in three rounds, the indexed table
// and a copy of it without an index taking turns, and each side's best
// round counts.
//
//   bench_index               the benchmark table (generated when missing)
//   bench_index TABLE.dbf     another table with NAME, CITY (text) and ID
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "big_table.h"
#include "common/codepage.h"
#include "engine/index/index_maintainer.h"
#include "engine/index/reindex.h"
#include "engine/index/structural_index.h"
#include "engine/index/tag_key_maker.h"
#include "engine/sort/sort_index.h"
#include "engine/table/table.h"

namespace {

using bench::Clock;
using bench::Seconds;

// CPU seconds of the process (all its threads) from the process CPU clock,
// which counts finer than the usage counters: 1,000 updates take only a few
// milliseconds.
double CpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
  double wall = 0, cpu = 0;
  // The better of two timings of the same work, wall and CPU apart.
  Timing best(const Timing& other) const {
    return Timing{std::min(wall, other.wall), std::min(cpu, other.cpu)};
  }
};

constexpr int kRounds = 3;

template <typename F>
Timing Time(F&& f) {
  auto t0 = Clock::now();
  double c0 = CpuSeconds();
  f();
  return Timing{Seconds(t0), CpuSeconds() - c0};
}

void Open(xbase::Table& table, const std::string& path) {
  xbase::SetTableFile(table, path);
  table.hideDeleted = false;
  table.exclusive = true;
  table.open();
}

// `n` posts of a new NAME on records spread over the table.
void Updates(xbase::Table& table, uint32_t seed, uint32_t n = 1000) {
  const int name = table.fieldIndex("NAME");
  const uint32_t count = table.recordCount();
  const std::string base = ravolin::FromUtf8("갱신된 이름 ", 949);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t recno = 1 + static_cast<uint32_t>((uint64_t{i} * 7919 + seed) % count);
    table.go(recno);
    table.edit();
    table.setField(name, base + std::to_string(seed * 1000 + i));
    table.post();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  if (argc == 2) {
    source = argv[1];
  } else {
    source = bench::DefaultBigTablePath();
    bench::EnsureBigTable(source, bench::kBigTableRecords);
  }
  namespace fs = std::filesystem;
  const std::string dir = fs::path(source).parent_path().string() + "/bench_index";
  fs::create_directories(dir);
  const std::string path = dir + "/indexed.dbf";
  const std::string plainPath = dir + "/plain.dbf";
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  fs::copy_file(source, plainPath, fs::copy_options::overwrite_existing);
  fs::path memo = fs::path(source).replace_extension(".fpt");
  if (fs::exists(memo)) {
    fs::copy_file(memo, dir + "/indexed.fpt", fs::copy_options::overwrite_existing);
    fs::copy_file(memo, dir + "/plain.fpt", fs::copy_options::overwrite_existing);
  }

  using xbase::index::KeyType;
  using xbase::index::TagDefinition;
  xbase::Table table;
  Open(table, path);
  auto lengthOf = [&](const char* expr) {
    return table.fieldWidth(expr);
  };
  std::vector<TagDefinition> tags = {
      {"NAME", "NAME", "", false, false, KeyType::Character, lengthOf("NAME")},
      {"CITYNAME", "CITY + NAME", "", false, false, KeyType::Character,
       lengthOf("CITY") + lengthOf("NAME")},
      {"ID", "ID", "", false, false, KeyType::Numeric, 8},
  };
  table.close();
  xbase::index::WriteCdx(dir + "/indexed.cdx", tags, {{}, {}, {}});
  Open(table, path);
  xbase::Table plainTable;
  Open(plainTable, plainPath);

  // Every record read once first, so neither timing pays for mapping the
  // table's pages.
  unsigned sum = 0;
  for (const xbase::Table* t : {&table, &plainTable}) {
    for (uint32_t r = 1; r <= t->recordCount(); ++r) sum += t->recordBytes(r)[1];
  }
  if (sum == 1) std::printf(" ");

  // Reindex against our sort of the same keys, in turns, best round of each
  // (the first round of either also pays for growing the heap).
  Timing reindex, sort;
  for (int round = 0; round < kRounds; ++round) {
    Timing r = Time([&] { xbase::index::RebuildStructuralIndex(table); });
    Timing s = Time([&] {
      for (const char* key : {"NAME", "CITY + NAME", "ID"}) {
        xbase::Index(table, dir + "/sort.idx", key, 0, false, "");
        table.closeIndexes();
      }
    });
    reindex = round == 0 ? r : reindex.best(r);
    sort = round == 0 ? s : sort.best(s);
  }
  fs::remove(dir + "/sort.idx");

  // Updates with the index kept, and the same updates of the copy without
  // one, in turns: the upkeep alone (the write intent is timed apart below).
  table.writeIntent = false;
  table.first();
  plainTable.first();
  Timing indexed, plain;
  for (int round = 0; round < kRounds; ++round) {
    const uint32_t seed = 1 + static_cast<uint32_t>(round);
    Timing i = Time([&] { Updates(table, seed); });
    Timing p = Time([&] { Updates(plainTable, seed); });
    indexed = round == 0 ? i : indexed.best(i);
    plain = round == 0 ? p : plain.best(p);
  }
  // The same upkeep with and without the write intent, in turns: the
  // intent's one synced write per operation against the upkeep alone.
  // The third: the intent written for every operation but synced once for
  // the 10,000, as apply does.
  Timing withIntent, withoutIntent, grouped;
  for (int round = 0; round < kRounds; ++round) {
    const uint32_t seed = 21 + static_cast<uint32_t>(round);
    table.writeIntent = true;
    Timing w = Time([&] { Updates(table, seed, 10000); });
    table.syncEachOperation = false;
    Timing g = Time([&] {
      Updates(table, seed + 200, 10000);
      table.syncFiles();
    });
    table.syncEachOperation = true;
    table.writeIntent = false;
    Timing wo = Time([&] { Updates(table, seed + 100, 10000); });
    withIntent = round == 0 ? w : withIntent.best(w);
    withoutIntent = round == 0 ? wo : withoutIntent.best(wo);
    grouped = round == 0 ? g : grouped.best(g);
  }
  table.writeIntent = false;
  table.setWriteListener(nullptr);

  std::printf("records: %u\n", table.recordCount());
  std::printf("10,000 updates, 3 tags, intent:    %.3f s (cpu %.3f s)\n", withIntent.wall, withIntent.cpu);
  std::printf("10,000 updates, 3 tags, no intent: %.3f s (cpu %.3f s)\n", withoutIntent.wall, withoutIntent.cpu);
  std::printf("  ratio (wall / cpu):        %.2f / %.2f  (one synced write per operation)\n",
              withIntent.wall / withoutIntent.wall, withIntent.cpu / withoutIntent.cpu);
  std::printf("10,000 updates, 3 tags, intent synced once: %.3f s (cpu %.3f s)\n", grouped.wall,
              grouped.cpu);
  std::printf("  ratio (wall / cpu):        %.2f / %.2f  (as apply writes)\n",
              grouped.wall / withoutIntent.wall, grouped.cpu / withoutIntent.cpu);
  std::printf("1,000 updates, 3 tags kept:  %.3f s (cpu %.3f s)\n", indexed.wall, indexed.cpu);
  std::printf("1,000 updates, no index:     %.3f s (cpu %.3f s)\n", plain.wall, plain.cpu);
  std::printf("  ratio (wall / cpu):        %.2f / %.2f  (target <= 2)\n",
              indexed.wall / plain.wall, indexed.cpu / plain.cpu);
  std::printf("reindex of 3 tags:           %.3f s (cpu %.3f s)\n", reindex.wall, reindex.cpu);
  std::printf("sort of the same 3 keys:     %.3f s (cpu %.3f s)\n", sort.wall, sort.cpu);
  std::printf("  ratio (wall / cpu):        %.2f / %.2f  (target <= 1.5)\n",
              reindex.wall / sort.wall, reindex.cpu / sort.cpu);

  // The same upkeep with an .nsx bag of the same tags: its rebuild (every
  // tag's sorted entries, as reindex builds them, written bottom-up) and the
  // same kind of updates with it kept.
  const std::string nsx = dir + "/indexed.nsx";
  Timing nsxReindex;
  for (int round = 0; round < kRounds; ++round) {
    Timing r = Time([&] {
      xbase::index::WriteNsx(nsx, tags, xbase::index::BuildTagEntries(table, tags));
    });
    nsxReindex = round == 0 ? r : nsxReindex.best(r);
  }
  table.setWriteListener(std::make_shared<xbase::index::IndexMaintainer>(
      xbase::index::OpenNsx(nsx, false), table.layout(), table.codePage()));
  // In turns with the same updates of the copy without an index, as the
  // .cdx updates are timed.
  Timing nsxIndexed, nsxPlain;
  for (int round = 0; round < kRounds; ++round) {
    const uint32_t seed = 11 + static_cast<uint32_t>(round);
    Timing i = Time([&] { Updates(table, seed); });
    Timing p = Time([&] { Updates(plainTable, seed); });
    nsxIndexed = round == 0 ? i : nsxIndexed.best(i);
    nsxPlain = round == 0 ? p : nsxPlain.best(p);
  }
  table.setWriteListener(nullptr);
  std::printf("1,000 updates, 3 .nsx tags:  %.3f s (cpu %.3f s)\n", nsxIndexed.wall, nsxIndexed.cpu);
  std::printf("1,000 updates, no index:     %.3f s (cpu %.3f s)\n", nsxPlain.wall, nsxPlain.cpu);
  std::printf("  ratio to no index:         %.2f / %.2f  (target <= 2)\n",
              nsxIndexed.wall / nsxPlain.wall, nsxIndexed.cpu / nsxPlain.cpu);
  std::printf(".nsx rebuild of 3 tags:      %.3f s (cpu %.3f s)\n", nsxReindex.wall, nsxReindex.cpu);
  std::printf("  ratio to sort:             %.2f / %.2f  (target <= 1.5)\n",
              nsxReindex.wall / sort.wall, nsxReindex.cpu / sort.cpu);
  table.close();
  plainTable.close();
  fs::remove_all(dir);
  return 0;
}
