/*
 * Builds the benchmark FoxPro table in two stages. xbase::TableCreator first writes an empty .dbf
 * and .fpt with the ten fields. The code then writes record bytes and memo blocks straight into
 * both files through fstreams, bypassing the table engine. Every value comes from splitmix64 of
 * the record number, so a given number always yields the same record. Records are buffered about a
 * megabyte at a time and memo blocks a mebibyte at a time; the header's record count and the memo
 * file's next free block are patched in last, and BigTableExists checks only the file size this
 * layout gives.
 */
#include "big_table.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "engine/table/table.h"

namespace bench {

namespace {

uint64_t Mix(uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Converts each UTF-8 literal to code page 949 once, so the record loop only concatenates bytes
// already in the table's code page.
std::vector<std::string> Cp949List(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* s : utf8) out.push_back(ravolin::FromUtf8(s, 949));
  return out;
}

// Left-justifies text in a blank-padded field of width bytes; text longer than width is cut at
// width bytes.
void Put(char* p, size_t width, const std::string& text) {
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), std::min(width, text.size()));
}

// Right-justifies text in a blank-padded field, the way N fields are stored; text must be no
// longer than width, since p + width - n is where it starts.
void PutRight(char* p, size_t width, const char* text) {
  size_t n = std::strlen(text);
  std::memset(p, ' ', width);
  std::memcpy(p + width - n, text, n);
}

}  // namespace

std::string DefaultBigTablePath() { return std::string(RAVOLIN_BENCH_DIR) + "/big.dbf"; }

bool BigTableExists(const std::string& path, uint32_t records) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  // Header of 32 + 320 + 1 = 353 bytes, 125 bytes a record, and a one-byte end marker: for
  // 1,000,000 records that is 125,000,354 bytes, and any other size counts as absent.
  return size == 32 + 32 * 10 + 1 + uint64_t{records} * 125 + 1;
}

void GenerateBigTable(const std::string& path, uint32_t records) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    xbase::TableCreator c;
    // The creator lives in its own block so it is gone before the files it made are reopened
    // below.
    c.createNew(path, xbase::TableType::SXFOX, 10);
    c.createField("ID", "N", 8, 0);
    c.createField("NAME", "C", 40, 0);
    c.createField("CITY", "C", 20, 0);
    c.createField("DEPT", "C", 12, 0);
    c.createField("PRICE", "N", 12, 2);
    c.createField("QTY", "N", 5, 0);
    c.createField("RATE", "N", 8, 4);
    c.createField("BIRTH", "D", 8, 0);
    c.createField("PAID", "L", 1, 0);
    c.createField("NOTE", "M", 10, 0);
    c.createExec();
  }
  const auto surnames = Cp949List({"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임", "한", "오", "서", "신", "권"});
  const auto given = Cp949List({"민준", "서연", "도윤", "하은", "시우", "지우", "예준", "수아", "주원", "지호",
                                "똠방", "윤서", "건우", "채원", "현우", "지민", "Kim", "Lee"});
  const auto cities = Cp949List({"서울특별시 중앙구", "서울특별시 강남구", "부산광역시 해운대구", "대구광역시 수성구",
                                 "인천광역시 남동구", "광주광역시 북구", "대전광역시 유성구", "수원시 팔달구"});
  const auto depts = Cp949List({"영업부", "총무부", "개발팀", "인사팀", "회계부", "(주)본사"});
  const auto notes = Cp949List({"고객 요청으로 배송일을 변경함.\r\n다음 주 재확인 필요.",
                                "연체 없음. 우수 고객으로 분류.", "주소 변경: 서울특별시 중앙구 세종대로 110",
                                "Invoice sent by mail; 담당자 부재 시 메모 남김.\tTAB"});

  // Records and memo blocks are written straight into the files in large
  // pieces; the header's count is set once at the end.
  std::string fptPath = path.substr(0, path.size() - 4) + ".fpt";
  // The memo path replaces the last four characters of path. Both streams open read-write without
  // truncating, so the headers the creator wrote stay and only offsets 4 and 0 are rewritten at
  // the end.
  std::fstream dbf(path, std::ios::in | std::ios::out | std::ios::binary);
  std::fstream fpt(fptPath, std::ios::in | std::ios::out | std::ios::binary);
  // 32-byte table header, one 32-byte descriptor for each of the ten fields, then a one-byte
  // terminator.
  const uint32_t headerLength = 32 + 32 * 10 + 1;
  const uint32_t blockSize = 64;
  // Block numbers count in 64-byte units from the start of the .fpt; its first 512 bytes are the
  // header, so the first memo goes in block 8.
  uint32_t nextBlock = 512 / blockSize;
  dbf.seekp(headerLength);
  fpt.seekp(512);
  std::string recs, memo;
  // One flush's worth of records plus the final end marker.
  recs.reserve(125 * 8192 + 1);
  char rec[125];
  char num[32];
  for (uint32_t r = 1; r <= records; ++r) {
    uint64_t h = Mix(r);
    // Each field reads its own bit slice of the same hash; h % 200 == 7 marks about one record in
    // 200 deleted.
    rec[0] = (h % 200 == 7) ? '*' : ' ';
    std::snprintf(num, sizeof num, "%u", r);
    PutRight(rec + 1, 8, num);
    // Surname plus given name, and for about a third of records a second given name.
    std::string name = surnames[h % surnames.size()] + given[(h >> 8) % given.size()];
    if ((h >> 16) % 3 == 0) name += given[(h >> 20) % given.size()];
    Put(rec + 9, 40, name);
    Put(rec + 49, 20, cities[(h >> 24) % cities.size()]);
    Put(rec + 69, 12, depts[(h >> 28) % depts.size()]);
    // PRICE runs from -10000.00 to 89999.99 in steps of 0.01.
    std::snprintf(num, sizeof num, "%.2f", static_cast<double>((h >> 32) % 10000000) / 100.0 - 10000.0);
    PutRight(rec + 81, 12, num);
    std::snprintf(num, sizeof num, "%u", static_cast<unsigned>((h >> 40) % 1000));
    PutRight(rec + 93, 5, num);
    // RATE runs from 0.0000 to 9.9999.
    std::snprintf(num, sizeof num, "%.4f", static_cast<double>((h >> 44) % 100000) / 10000.0);
    PutRight(rec + 98, 8, num);
    // About one record in 50 has a blank BIRTH.
    if ((h >> 50) % 50 == 0) {
      std::memset(rec + 106, ' ', 8);
    } else {
      // Years 1940 to 2009, months 1 to 12, days 1 to 28, so every date is valid without a
      // month-length check.
      std::snprintf(num, sizeof num, "%04u%02u%02u", 1940 + static_cast<unsigned>((h >> 50) % 70),
                    1 + static_cast<unsigned>((h >> 8) % 12), 1 + static_cast<unsigned>((h >> 12) % 28));
      std::memcpy(rec + 106, num, 8);
    }
    rec[114] = (h >> 56) % 2 ? 'T' : 'F';
    // Only every tenth record gets a memo; the rest leave NOTE blank, meaning no block.
    if (r % 10 == 0) {
      const std::string& text = notes[(h >> 4) % notes.size()];
      std::string content = text + std::string(" #") + std::to_string(r);
      std::snprintf(num, sizeof num, "%u", nextBlock);
      PutRight(rec + 115, 10, num);
      uint32_t len = static_cast<uint32_t>(content.size());
      // Block header: the 4-byte big-endian type 1, then the content length in big-endian.
      uint8_t head[8] = {0, 0, 0, 1, static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                         static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
      memo.append(reinterpret_cast<const char*>(head), 8);
      memo += content;
      // Rounds header plus text up to whole blocks: 50 bytes of text take (8 + 50 + 63) / 64 = 1
      // block with 6 zero bytes of padding; 100 bytes take 2 blocks with 20.
      uint32_t blocks = (8 + len + blockSize - 1) / blockSize;
      memo.append(blocks * blockSize - 8 - len, '\0');
      nextBlock += blocks;
    } else {
      std::memset(rec + 115, ' ', 10);
    }
    recs.append(rec, 125);
    // Flushes every 8192 records (1,024,000 bytes) so the buffer never grows past its reserve.
    if (recs.size() >= 125 * 8192) {
      dbf.write(recs.data(), static_cast<std::streamsize>(recs.size()));
      recs.clear();
    }
    if (memo.size() >= (1 << 20)) {
      fpt.write(memo.data(), static_cast<std::streamsize>(memo.size()));
      memo.clear();
    }
  }
  // End-of-file marker, the final byte BigTableExists counts.
  recs.push_back('\x1A');
  dbf.write(recs.data(), static_cast<std::streamsize>(recs.size()));
  fpt.write(memo.data(), static_cast<std::streamsize>(memo.size()));
  // Record count, little-endian, at header offset 4.
  uint8_t count[4] = {static_cast<uint8_t>(records), static_cast<uint8_t>(records >> 8),
                      static_cast<uint8_t>(records >> 16), static_cast<uint8_t>(records >> 24)};
  dbf.seekp(4);
  dbf.write(reinterpret_cast<const char*>(count), 4);
  // Next free block, big-endian, at offset 0 of the memo file, so later appends start after the
  // last memo written.
  uint8_t next[4] = {static_cast<uint8_t>(nextBlock >> 24), static_cast<uint8_t>(nextBlock >> 16),
                     static_cast<uint8_t>(nextBlock >> 8), static_cast<uint8_t>(nextBlock)};
  fpt.seekp(0);
  fpt.write(reinterpret_cast<const char*>(next), 4);
}

}  // namespace bench
