// make_sample OUTDIR: writes OUTDIR/sample.dbf with its .smt memo file, the
// bundled sample table: 30 Korean customers (code page 949) with numbers,
// dates, logicals, memo texts (one of them RTF) and a picture field holding
// JPEG, BMP and PNG pictures and one record of bytes that are no picture.
// JPEG and PNG pictures come from ImageMagick's `convert`; BMP pictures are
// written here. The table goes through the engine like any user's table.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "engine/table/table.h"

namespace {

// Converts a UTF-8 literal to code page 949 bytes, the encoding the table is written in.
std::string K(const char* utf8) { return ravolin::FromUtf8(utf8, 949); }

// Reads a whole file as raw bytes; Convert calls it only after the command succeeded.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A 24-bit BMP of width x height with diagonal colour bands.
std::string Bmp(int width, int height, int seed) {
  // Pixel rows are padded to a multiple of four bytes: width 31 gives 93 bytes, stored as 96. The
  // widths used here, 48 and 20, need no padding.
  const int row = (width * 3 + 3) & ~3;
  const uint32_t dataSize = static_cast<uint32_t>(row * height);
  // Fourteen bytes of file header and forty of info header come before the pixels; fields not set
  // below stay zero.
  std::string b(54 + dataSize, '\0');
  // Both helpers write little-endian, as BMP requires.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  b[0] = 'B';
  b[1] = 'M';
  // Total file size, e.g. for 48x32: 144 * 32 + 54 = 4662.
  put32(2, static_cast<uint32_t>(b.size()));
  // Offset of the pixel data, then the info header's own size.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A positive height stores rows bottom-up, so y = 0 is the bottom row.
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  // Horizontal and vertical resolution fields.
  put32(38, 2835);
  put32(42, 2835);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * row + x * 3);
      // Bands run along x + y, six pixels wide, shifted by seed * 7 so the two BMPs differ. For
      // seed 1 at (0, 0), 7 / 6 = 1 gives the green band.
      const int band = ((x + y + seed * 7) / 6) % 4;
      const unsigned char colours[4][3] = {{40, 40, 220}, {60, 200, 60}, {230, 230, 240}, {30, 140, 250}};
      // Each pixel is stored blue, green, red.
      b[at] = static_cast<char>(colours[band][0]);      // blue
      b[at + 1] = static_cast<char>(colours[band][1]);  // green
      b[at + 2] = static_cast<char>(colours[band][2]);  // red
    }
  return b;
}

// A picture made by ImageMagick; `spec` is what follows `convert`.
std::string Convert(const std::string& dir, const std::string& spec, const std::string& out) {
  const std::string path = dir + "/" + out;
  // -strip and the excluded PNG date and time chunks keep metadata and timestamps out of the
  // bytes.
  const std::string cmd = "convert " + spec + " -strip -define png:exclude-chunks=date,time " + path;
  // A failed command throws; main reports it and returns 1.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("convert failed: " + cmd);
  return ReadAll(path);
}

// Writes each byte of 0x80 and above as an RTF \'hh escape with lowercase hex, e.g. 0xb1 as \'b1,
// and copies ASCII bytes unchanged.
std::string RtfEscaped(const std::string& cp949) {
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : cp949) {
    if (c >= 0x80) {
      out += "\\'";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string outDir = argc > 1 ? argv[1] : "samples";
  try {
    std::filesystem::create_directories(outDir);
    const std::string work = (std::filesystem::temp_directory_path() / "ravolin-sample").string();
    std::filesystem::create_directories(work);
    const std::string path = outDir + "/sample.dbf";
    // Removes an earlier run's files, including memo and index files of other table types, so
    // creation starts from nothing.
    for (const char* ext : {".dbf", ".smt", ".fpt", ".cdx", ".nsx"})
      std::filesystem::remove(outDir + "/sample" + ext);

    xbase::TableCreator c;
    // The count passed matches the nine createField calls below.
    c.createNew(path, xbase::TableType::SXNSX, 9);
    c.createField("NAME", "C", 20, 0);
    c.createField("ADDR", "C", 40, 0);
    c.createField("AGE", "N", 3, 0);
    c.createField("PRICE", "N", 10, 2);
    c.createField("JOINED", "D", 8, 0);
    c.createField("ACTIVE", "L", 1, 0);
    c.createField("NOTE", "M", 10, 0);
    c.createField("PHOTO", "B", 10, 0);
    c.createField("CODE", "C", 6, 0);
    c.createExec();

    const char* names[] = {"김민준", "이서연", "박도윤", "최하은", "정시우", "강지우", "조예준", "윤수아",
                           "장주원", "임지호", "한윤서", "오건우", "서채원", "신현우", "권지민", "황서준",
                           "안하린", "송민재", "류지안", "전도현", "홍길동", "고은비", "문태윤", "양소율",
                           "손우진", "배나래", "백승민", "허다인", "똠방각하", "(주)한빛상사"};
    const char* cities[] = {"서울특별시 중구 세종대로 110", "부산광역시 해운대구 우동 1408",
                            "대구광역시 수성구 범어동 35", "인천광역시 남동구 구월동 1138",
                            "광주광역시 서구 치평동 1200", "대전광역시 유성구 궁동 99",
                            "서울특별시 강남구 테헤란로 152", "수원시 팔달구 효원로 241"};
    const std::vector<std::string> notes = {
        K("첫 거래 고객. 매월 첫째 주에 연락할 것."),
        K("주소 변경 요청이 있었음.\r\n새 주소로 청구서를 보냄."),
        K("VIP 고객\r\n- 할인율 10%\r\n- 전담 직원: 이서연"),
        "Plain ASCII note: call back after 3 pm.",
        K("납품 일정 확인 필요\t(담당: 박도윤)"),
    };
    // An RTF memo with escaped Korean text, one bold run and one red run from the colour table;
    // only the third record (i == 2) gets it.
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg949\\deff0{\\fonttbl{\\f0\\fnil\\fcharset129 " +
                            RtfEscaped(K("굴림체")) + ";}}{\\colortbl ;\\red255\\green0\\blue0;}\r\n" +
                            "\\f0\\fs20 " + RtfEscaped(K("서식 있는 메모입니다. ")) + "\\b " +
                            RtfEscaped(K("굵은 글씨")) + "\\b0 , \\cf1 " + RtfEscaped(K("빨간 글씨")) +
                            "\\cf0 " + RtfEscaped(K(" 그리고 보통 글씨.")) + "\\par\r\n" +
                            RtfEscaped(K("둘째 줄")) + "\\par\r\n}";

    // Records 0 to 5 take these in order: JPEG, BMP, JPEG, PNG, BMP, JPEG.
    std::vector<std::string> pictures;
    pictures.push_back(Convert(work, "-size 64x48 gradient:red-blue -quality 85", "p1.jpg"));
    pictures.push_back(Bmp(48, 32, 1));
    pictures.push_back(Convert(work, "-size 40x40 pattern:checkerboard -quality 90", "p2.jpg"));
    pictures.push_back(Convert(work, "-size 32x24 gradient:green-yellow", "p3.png"));
    pictures.push_back(Bmp(20, 30, 2));
    pictures.push_back(Convert(work, "-size 80x60 radial-gradient:white-navy -quality 80", "p4.jpg"));
    // Plain text followed by 60 bytes of i * 37 mod 256 (0, 37, 74, ...), so it begins with no
    // picture header.
    std::string notPicture = "NOT A PICTURE: raw bytes ";
    for (int i = 0; i < 60; ++i) notPicture.push_back(static_cast<char>(i * 37 % 256));

    xbase::Table t;
    t.databaseName = outDir;
    t.tableName = "sample.dbf";
    t.tableType = xbase::TableType::SXNSX;
    t.exclusive = true;
    t.open();
    for (int i = 0; i < 30; ++i) {
      t.append();
      t.setField(0, K(names[i]));
      t.setField(1, K(cities[i % 8]));
      t.setNumber(2, 20 + (i * 7) % 50);
      // Records 4, 13 and 22 leave PRICE empty; i = 1 gives 1234.5 - 2000 + 0.25 = -765.25.
      if (i % 9 != 4) t.setNumber(3, (i * 1234.5) - 2000 + (i % 3) * 0.25);
      // Records 3, 14 and 25 get no date; i = 1 gives year 1999, month 2, day 4, "19990204".
      if (i % 11 != 3) {
        char date[9];
        std::snprintf(date, sizeof date, "%04d%02d%02d", 1998 + i % 25, 1 + i % 12, 1 + (i * 3) % 28);
        t.setField(4, date);
      }
      t.setField(5, i % 4 == 1 ? "F" : "T");
      // The RTF goes to i == 2, other even records cycle through notes, and odd records keep NOTE
      // empty.
      if (i == 2)
        t.setMemo(6, rtf);
      else if (i % 2 == 0)
        t.setMemo(6, notes[(i / 2) % notes.size()]);
      // After the first six, record 7 gets the bytes that are no picture. Records 10, 15, 20 and
      // 25 reuse pictures[(i / 5) % 6]: JPEG, PNG, BMP, JPEG. The rest keep PHOTO empty.
      if (i < 6)
        t.setMemo(7, pictures[static_cast<size_t>(i)]);
      else if (i == 7)
        t.setMemo(7, notPicture);
      else if (i % 5 == 0)
        t.setMemo(7, pictures[static_cast<size_t>(i / 5) % pictures.size()]);
      char code[8];
      // i = 0 gives A01000; seven characters and the terminator fit code[8].
      std::snprintf(code, sizeof code, "A%05d", 1000 + i * 13);
      t.setField(8, code);
      t.post();
    }
    t.go(29);
    t.deleteRecord();  // one deleted record, hidden when the table opens
    t.close();
    std::filesystem::remove_all(work);
    std::printf("%s: 30 records\n", path.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
