// Timing of the views over a big table: Query with LIKE and with a compound
// .and./.not., find with no match (a walk over every record), Index on a
// C(40) and on a N field, and the memory a view adds per record. Every figure
// is printed as a ratio to a plain byte scan of the same file (memmem over the
// whole file, needle absent) measured in the same run.
//
//   bench_views TABLE.dbf            measure an existing table with an ADDR
//                                    C(40) field and a numeric CUSTNO field
//   bench_views --make TABLE.dbf N   write a table of N records first
//                                    (1,000,000: about 125 MB)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "engine/find.h"
#include "engine/query.h"
#include "engine/sort_index.h"
#include "engine/table.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU seconds of this process: the machine is shared, so wall time alone
// says as much about the neighbours as about the code.
double CpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string Cp(const char* utf8) { return ravolin::FromUtf8(utf8, 949); }

// A dBASE III table: CUSTNO N(8), NAME C(20), CITY C(9), ADDR C(40),
// DONG C(12), TEL C(14), PRICE N(12,2), JOINED D, ACTIVE L: 125 bytes a record.
void MakeTable(const std::string& path, uint32_t records) {
  struct F {
    const char* name;
    char type;
    int width, dec;
  };
  const F fields[] = {{"CUSTNO", 'N', 8, 0}, {"NAME", 'C', 20, 0},  {"CITY", 'C', 9, 0},
                      {"ADDR", 'C', 40, 0},  {"DONG", 'C', 12, 0},  {"TEL", 'C', 14, 0},
                      {"PRICE", 'N', 12, 2}, {"JOINED", 'D', 8, 0}, {"ACTIVE", 'L', 1, 0}};
  const int n = int(sizeof fields / sizeof fields[0]);
  int recLen = 1;
  for (const F& f : fields) recLen += f.width;
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 126;
  h[2] = 12;
  h[3] = 12;
  for (int i = 0; i < 4; ++i) h[4 + i] = char(records >> (8 * i));
  int headerLength = 32 + 32 * n + 1;
  h[8] = char(headerLength & 0xFF);
  h[9] = char(headerLength >> 8);
  h[10] = char(recLen & 0xFF);
  h[11] = char(recLen >> 8);
  h[29] = 0x79;
  for (const F& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = char(f.width);
    d[17] = char(f.dec);
    h += d;
  }
  h += '\r';
  const std::vector<std::string> family = {Cp("김"), Cp("이"), Cp("박"), Cp("최"), Cp("정"),
                                           Cp("강"), Cp("조"), Cp("윤"), Cp("장"), Cp("똠")};
  const std::vector<std::string> given = {Cp("민준"), Cp("서연"), Cp("도윤"), Cp("하은"),
                                          Cp("쀍철"), Cp("지호"), Cp("수아"), Cp("예준")};
  const std::vector<std::string> cities = {Cp("서울"), Cp("부산"), Cp("대구"), Cp("인천"),
                                           Cp("광주"), Cp("대전"), Cp("울산"), Cp("수원")};
  const std::vector<std::string> gu = {Cp("중구"), Cp("동작구"), Cp("강남구"), Cp("해운대구"),
                                       Cp("수성구"), Cp("남동구"), Cp("유성구")};
  const std::vector<std::string> dong = {Cp("중앙동"), Cp("상도동"), Cp("역삼동"), Cp("우동"),
                                         Cp("범어동"), Cp("구월동"), Cp("궁동"), Cp("중앙1동")};
  std::mt19937 rng(12345);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::fwrite(h.data(), 1, h.size(), out);
  std::string rec(size_t(recLen), ' ');
  auto put = [&](int offset, int width, const std::string& v, bool right) {
    std::string s = v.substr(0, size_t(width));
    size_t at = size_t(offset) + (right ? size_t(width) - s.size() : 0);
    std::memset(&rec[size_t(offset)], ' ', size_t(width));
    std::memcpy(&rec[at], s.data(), s.size());
  };
  for (uint32_t r = 1; r <= records; ++r) {
    rec[0] = rng() % 100 == 0 ? '*' : ' ';
    const std::string& city = cities[rng() % cities.size()];
    const std::string& d = dong[rng() % dong.size()];
    put(1, 8, std::to_string(rng() % 99999999), true);
    put(9, 20, family[rng() % family.size()] + given[rng() % given.size()], false);
    put(29, 9, city, false);
    put(38, 40,
        city + Cp("시 ") + gu[rng() % gu.size()] + " " + d + " " + std::to_string(rng() % 999) +
            "-" + std::to_string(rng() % 99),
        false);
    put(78, 12, d, false);
    put(90, 14, rng() % 10 == 0 ? "" : "02-" + std::to_string(100 + rng() % 900) + "-" +
                                           std::to_string(1000 + rng() % 9000), false);
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", (double(rng() % 20000000) - 1000000) / 100.0);
    put(104, 12, price, true);
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", unsigned(1950 + rng() % 75),
                  unsigned(1 + rng() % 12), unsigned(1 + rng() % 28));
    put(116, 8, rng() % 50 == 0 ? "" : date, false);
    put(124, 1, rng() % 3 ? "T" : "F", false);
    std::fwrite(rec.data(), 1, rec.size(), out);
  }
  std::fputc(0x1A, out);
  std::fclose(out);
}

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc == 4 && std::string(argv[1]) == "--make") {
    path = argv[2];
    auto t0 = Clock::now();
    MakeTable(path, uint32_t(std::stoul(argv[3])));
    std::printf("made %s in %.2f s\n", path.c_str(), Seconds(t0));
  } else if (argc == 2) {
    path = argv[1];
  } else {
    std::fprintf(stderr, "usage: bench_views TABLE.dbf | bench_views --make TABLE.dbf RECORDS\n");
    return 2;
  }

  // The reference: memmem over the whole file for a needle it does not hold.
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  size_t size = size_t(st.st_size);
  auto* bytes = static_cast<const char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
  const std::string absent = Cp("없는말쀍");
  // Touch every page first so no measurement pays for reading the disk.
  size_t sum = 0;
  for (size_t i = 0; i < size; i += 4096) sum += uint8_t(bytes[i]);
  if (sum == 1) std::printf(" ");
  double scan = 1e9, scanCpu = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    const void* volatile hit = memmem(bytes, size, absent.data(), absent.size());
    if (hit) std::printf("the absent needle was found\n");
    scan = std::min(scan, Seconds(t0));
    scanCpu = std::min(scanCpu, CpuSeconds() - c0);
  }
  const std::string seoul = Cp("서울");
  size_t grepCount = 0;
  auto tg = Clock::now();
  for (const char* p = bytes; (p = static_cast<const char*>(
                                   memmem(p, size_t(bytes + size - p), seoul.data(), seoul.size())));
       p += seoul.size())
    ++grepCount;
  double grep = Seconds(tg);

  xbase::Table table;
  const size_t slash = path.find_last_of('/');
  table.databaseName = slash == std::string::npos ? "." : path.substr(0, slash);
  table.tableName = slash == std::string::npos ? path : path.substr(slash + 1);
  table.tableType = xbase::TableType::SXNONE;
  table.exclusive = true;
  table.open();
  const uint32_t records = table.recordCount();
  std::printf("table: %u records, %.1f MB\n", records, double(size) / 1e6);
  std::printf("reference: memmem over the file (no match) wall %.3f s, cpu %.3f s; counting 서울 with memmem %.3f s (%zu hits)\n",
              scan, scanCpu, grep, grepCount);

  struct Timing {
    double wall, cpu;
  };
  auto report = [&](const char* what, Timing t, const std::string& extra) {
    std::printf("%-44s wall %7.3f s (%6.2fx scan)  cpu %7.3f s (%6.2fx scan)  %s\n", what, t.wall,
                t.wall / scan, t.cpu, t.cpu / scanCpu, extra.c_str());
  };
  auto best = [&](auto&& run) {
    Timing b{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      double c0 = CpuSeconds();
      run();
      b.wall = std::min(b.wall, Seconds(t0));
      b.cpu = std::min(b.cpu, CpuSeconds() - c0);
    }
    return b;
  };

  // The view's own memory: heap in use before any query (record-number
  // order needs no list) and with a query in force.
  const size_t heapBefore = HeapInUse();
  xbase::Query(table, Cp("addr like \"%서울%\""));
  (void)table.count();
  const size_t heapWithView = HeapInUse();
  const uint32_t viewRows = table.count();
  uint32_t count = 0;
  Timing q1 = best([&] {
    xbase::Query(table, Cp("addr like \"%서울%\""));
    count = table.count();
  });
  report("Query addr like \"%서울%\"", q1, std::to_string(count) + " records");
  Timing q2 = best([&] {
    xbase::Query(table, Cp("(addr like \"%서울%\") .and. .not. (addr like \"%중앙%\")"));
    count = table.count();
  });
  report("Query (like 서울) .and. .not. (like 중앙)", q2, std::to_string(count) + " records");
  Timing q3 = best([&] {
    xbase::Query(table, Cp("trim(dong) == \"중앙동\" .or. tel = \" \""));
    count = table.count();
  });
  report("Query trim(dong) == \"중앙동\" .or. tel = \" \"", q3, std::to_string(count) + " records");
  xbase::Query(table, "");
  (void)table.count();

  int64_t row = 0;
  Timing f = best([&] { row = xbase::FindNextRow(table, -1, absent); });
  report("find, no match (walk of the whole view)", f, row < 0 ? "no match" : "MATCHED?");

  const std::string dir = table.databaseName;
  Timing i1 = best([&] {
    xbase::Index(table, dir + "/bench_views.idx", "ADDR", 0, false, "");
    table.closeIndexes();
  });
  report("Index on ADDR C(40)", i1, "");
  Timing i2 = best([&] {
    xbase::Index(table, dir + "/bench_views.idx", "PRICE", 0, false, "");
    table.closeIndexes();
  });
  report("Index on PRICE N(12,2)", i2, "");
  unlink((dir + "/bench_views.idx").c_str());

  const size_t viewBytes = heapWithView - heapBefore;
  std::printf("view memory: %zu bytes for a view of %u rows over %u records: %.2f bytes per record of the table\n",
              viewBytes, viewRows, records, double(viewBytes) / double(records));
  munmap(const_cast<char*>(bytes), size);
  close(fd);
  return 0;
}
