// The .xlsx writer's deflate encoder (export/fast_deflate.h) against zlib's
// fastest level (1, raw deflate, what the writer used before), on the sheet
// XML of a table, both on one thread in the same run.
//
//   bench_deflate [TABLE.dbf]   the 1,000,000-record benchmark table
//                               (bench/big_table.h; generated when missing)
//
// The XML is made in memory as the export makes it (every record, the same
// cells and markup) and cut as the export cuts it: a piece per 1024 rows,
// each deflated on its own, sync-flushed, the last one ending the stream.
// Each round times zlib and then the encoder over all pieces; the rounds are
// printed one by one, then the best of each side and their ratios. The
// encoder's stream is inflated once to check that it gives the XML back.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "big_table.h"
#include "engine/table/table.h"
#include "export/excel_rows.h"
#include "export/fast_deflate.h"
#include "export/xlsx_stream_writer.h"

namespace {

constexpr uint32_t kPieceRows = 1024;  // the export's chunk of rows
constexpr int kRounds = 5;

struct Sheet {
  std::string xml;
  std::vector<size_t> cuts;  // where each piece starts, then the end
};

Sheet MakeSheet(xbase::Table& table) {
  using namespace ravolin::excel;
  const std::vector<ExcelColumn> columns = ExcelColumns(table.layout());
  ExcelRowFormatter formatter(table, columns);
  Sheet sheet;
  XmlBytes xml;
  const uint32_t rows = table.count();
  for (uint32_t row = 0; row < rows; ++row) {
    if (row % kPieceRows == 0) {
      sheet.xml += xml.view();
      xml.clear();
      sheet.cuts.push_back(sheet.xml.size());
    }
    const auto cells = formatter.format(table.recnoAt(row));
    const size_t used = CheckRow(cells, false, row + 1, kXlsxMaxRows, kXlsxMaxColumns, ".xlsx");
    AppendRowXml(xml, cells, used);
  }
  sheet.xml += xml.view();
  sheet.cuts.push_back(sheet.xml.size());
  return sheet;
}

std::string_view Piece(const Sheet& s, size_t i) {
  return std::string_view(s.xml).substr(s.cuts[i], s.cuts[i + 1] - s.cuts[i]);
}

// zlib level 1 as the writer called it: a raw stream per piece, ended by a
// sync flush or, for the last piece, finished.
size_t ZlibPiece(std::string_view in, bool last, std::vector<unsigned char>& out) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

// Compressed bytes of all pieces with `encode`, timed.
template <typename Encode>
size_t Run(const Sheet& s, Encode encode, double* seconds) {
  std::vector<unsigned char> out;
  size_t total = 0;
  const auto t0 = bench::Clock::now();
  const size_t pieces = s.cuts.size() - 1;
  for (size_t i = 0; i < pieces; ++i) total += encode(Piece(s, i), i + 1 == pieces, out);
  *seconds = bench::Seconds(t0);
  return total;
}

size_t FastPiece(std::string_view in, bool last, std::vector<unsigned char>& out) {
  ravolin::excel::DeflateFast(in, last, out);
  return out.size();
}

// The encoder's pieces joined inflate to the XML.
bool RoundTrip(const Sheet& s) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::string back(1 << 20, '\0');
  std::vector<unsigned char> out;
  size_t at = 0;
  const size_t pieces = s.cuts.size() - 1;
  int rc = Z_OK;
  for (size_t i = 0; i < pieces && rc == Z_OK; ++i) {
    ravolin::excel::DeflateFast(Piece(s, i), i + 1 == pieces, out);
    z.next_in = out.data();
    z.avail_in = static_cast<uInt>(out.size());
    while (z.avail_in && rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(back.data());
      z.avail_out = static_cast<uInt>(back.size());
      rc = inflate(&z, Z_NO_FLUSH);
      const size_t got = back.size() - z.avail_out;
      if (s.xml.compare(at, got, back.data(), got) != 0) rc = Z_DATA_ERROR;
      at += got;
    }
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END && at == s.xml.size();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path =
      bench::TableArgument(argc, argv, bench::DefaultBigTablePath(), bench::kBigTableRecords);
  if (path.empty()) return 2;
  xbase::Table table;
  xbase::SetTableFile(table, path);
  table.readOnly = true;
  table.open();
  const Sheet sheet = MakeSheet(table);
  const double mb = double(sheet.xml.size()) / 1e6;
  std::printf("sheet XML: %u rows, %.1f MB in %zu pieces of %u rows\n", table.count(), mb, sheet.cuts.size() - 1,
              kPieceRows);
  if (!RoundTrip(sheet)) {
    std::printf("the encoder's stream does not inflate to the XML\n");
    return 1;
  }

  double bestZlib = 1e30, bestFast = 1e30;
  size_t zlibSize = 0, fastSize = 0;
  for (int round = 1; round <= kRounds; ++round) {
    double zlibSeconds = 0, fastSeconds = 0;
    zlibSize = Run(sheet, ZlibPiece, &zlibSeconds);
    fastSize = Run(sheet, FastPiece, &fastSeconds);
    bestZlib = std::min(bestZlib, zlibSeconds);
    bestFast = std::min(bestFast, fastSeconds);
    std::printf("round %d: zlib level 1 %6.1f MB/s, encoder %6.1f MB/s, speed ratio %.2f\n", round,
                mb / zlibSeconds, mb / fastSeconds, zlibSeconds / fastSeconds);
  }
  std::printf("zlib level 1: best %.3f s, %6.1f MB/s, %zu bytes (%.2f%% of the XML)\n", bestZlib, mb / bestZlib,
              zlibSize, 100.0 * double(zlibSize) / double(sheet.xml.size()));
  std::printf("encoder:      best %.3f s, %6.1f MB/s, %zu bytes (%.2f%% of the XML)\n", bestFast, mb / bestFast,
              fastSize, 100.0 * double(fastSize) / double(sheet.xml.size()));
  std::printf("ratio speed encoder / zlib: %.2f\n", bestZlib / bestFast);
  std::printf("ratio size encoder / zlib:  %.3f\n", double(fastSize) / double(zlibSize));
  return 0;
}
