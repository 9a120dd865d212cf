/*
 * Writes an Excel 97-2003 workbook that holds one worksheet. Rows reach it either through addRow
 * or as XlsChunk objects, which encode their NUMBER and LABELSST records on their own. addChunk
 * gives each chunk's texts their shared-string numbers in row order, patches those numbers into
 * the records, and appends the records to a buffered temporary file while it widens the sheet's
 * used range. finish() then writes the workbook globals through a CfbWriter: fonts, XFs,
 * BOUNDSHEET with a zero offset, and the SST split over CONTINUE records together with its EXTSST
 * buckets. It then patches the sheet offset, writes the sheet's header records and DIMENSIONS, and
 * copies the cell records from the temporary file.
 */
#include "export/xls_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/base/cache_line.h"
#include "engine/base/error.h"
#include "export/biff_bytes.h"
#include "export/cfb_writer.h"

namespace ravolin::excel {

namespace {

// Record types.
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kWindow1 = 0x003D;
constexpr uint16_t kBackup = 0x0040;
constexpr uint16_t kHideObj = 0x008D;
constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kPrecision = 0x000E;
constexpr uint16_t kBookBool = 0x00DA;
constexpr uint16_t kFont = 0x0031;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kStyle = 0x0293;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kCountry = 0x008C;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kCalcCount = 0x000C;
constexpr uint16_t kCalcMode = 0x000D;
constexpr uint16_t kRefMode = 0x000F;
constexpr uint16_t kIteration = 0x0011;
constexpr uint16_t kDelta = 0x0010;
constexpr uint16_t kSaveRecalc = 0x005F;
constexpr uint16_t kPrintHeaders = 0x002A;
constexpr uint16_t kPrintGridlines = 0x002B;
constexpr uint16_t kGridSet = 0x0082;
constexpr uint16_t kGuts = 0x0080;
constexpr uint16_t kDefaultRowHeight = 0x0225;
constexpr uint16_t kWsBool = 0x0081;
constexpr uint16_t kDefColWidth = 0x0055;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kWindow2 = 0x023E;

// The index of the last XF record finish() writes (XF 16). Every cell record carries this index.
constexpr uint16_t kCellXf = 16;
constexpr uint16_t kExportFont = 5;  // the fifth FONT record: index 4 is skipped
// putCells moves the buffer to the temporary file before adding a block would push it past this
// size.
constexpr size_t kCellBufferSize = 1 << 16;

// Reads errno, so it must be called straight after the C I/O call that failed.
[[noreturn]] void ThrowIo(const std::string& what) {
  throw xbase::Error(xbase::ErrorKind::IOError, what + ": " + std::strerror(errno));
}

class RecordOut {
 public:
  explicit RecordOut(CfbWriter& cfb) : cfb_(cfb) {}
  // The length field is narrowed to 16 bits, so `size` must stay within kBiffMaxRecordData.
  // SstEmitter splits the SST to keep to that limit.
  void record(uint16_t type, const uint8_t* data, size_t size) {
    uint8_t h[4];
    PutLe16(h, type);
    PutLe16(h + 2, static_cast<uint16_t>(size));
    cfb_.write(h, 4);
    cfb_.write(data, size);
  }
  void record(uint16_t type, const ByteBuilder& b) { record(type, b.bytes().data(), b.size()); }
  void record(uint16_t type) { record(type, nullptr, 0); }
  // A record whose data is a single 16-bit value, so its length field is 2.
  void u16(uint16_t type, uint16_t v) { record(type, ByteBuilder().u16(v)); }

 private:
  CfbWriter& cfb_;
};

ByteBuilder Bof(uint16_t substreamType) {
  ByteBuilder b;
  // The BIFF8 version, then the substream type (finish passes 5 for the globals and 0x10 for the
  // sheet), then fixed build and flag fields.
  b.u16(0x0600).u16(substreamType).u16(0x0DBB).u16(0x07CC).u32(0).u32(6);
  return b;
}

// FONT: height (twips), flags, colour, weight, escapement, underline, family,
// charset, reserved, ShortXLUnicodeString name.
ByteBuilder Font(uint16_t twips, uint8_t charset, uint8_t family, const std::u16string& name) {
  ByteBuilder b;
  b.u16(twips).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(family).u8(charset).u8(0);
  // Each character takes one byte when every one of them is below 0x100, and two bytes otherwise.
  // The flags byte after the length says which.
  bool compressed = std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 0x100; });
  b.u8(static_cast<uint8_t>(name.size())).u8(compressed ? 0 : 1);
  for (char16_t c : name) compressed ? b.u8(static_cast<uint8_t>(c)) : b.u16(c);
  return b;
}

ByteBuilder Xf(uint16_t font, uint16_t typeAndParent, uint8_t used) {
  ByteBuilder b;
  b.u16(font).u16(0).u16(typeAndParent).u8(0x20).u8(0).u8(0).u8(used);
  b.u32(0).u32(0).u16(0x20C0);
  return b;
}

// Writes the shared-string table, splitting it over CONTINUE records, and
// notes where every `bucketSize`-th string starts (for EXTSST).
class SstEmitter {
 public:
  struct Bucket {
    uint32_t streamOffset;  // of the string's header in the Workbook stream
    uint16_t recordOffset;  // from the start of its record, header included
  };

  SstEmitter(CfbWriter& cfb, RecordOut& out) : cfb_(cfb), out_(out) {}

  // The 8 bytes of counts (LABELSST cells written, then distinct strings) always stay in the first
  // record, the SST itself.
  void begin(uint32_t total, uint32_t unique) {
    type_ = kSst;
    data_.clear();
    uint8_t b[8];
    PutLe32(b, total);
    PutLe32(b + 4, unique);
    data_.insert(data_.end(), b, b + 8);
  }

  void add(const std::u16string& s, bool noteBucket) {
    const bool compressed =
        std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x100; });
    const size_t charSize = compressed ? 1 : 2;
    const uint8_t flags = compressed ? 0 : 1;
    // The header (count + flags) and at least one character stay together.
    if (data_.size() + 3 + (s.empty() ? 0 : charSize) > kBiffMaxRecordData) flushRecord();
    // Noted after any flush. `cfb_.size()` is where the pending record's header will go, because
    // `data_` is not written yet. Adding 4 for that header and the bytes held gives the string's
    // position.
    if (noteBucket)
      buckets_.push_back({static_cast<uint32_t>(cfb_.size() + 4 + data_.size()),
                          static_cast<uint16_t>(4 + data_.size())});
    // The character count is in UTF-16 units, little-endian.
    data_.push_back(static_cast<uint8_t>(s.size()));
    data_.push_back(static_cast<uint8_t>(s.size() >> 8));
    data_.push_back(flags);
    size_t done = 0;
    while (done < s.size()) {
      if (done > 0) {
        // The rest of a split string: a new CONTINUE that starts with the
        // option flags byte of the characters that follow.
        flushRecord();
        data_.push_back(flags);
      }
      size_t fit = std::min(s.size() - done, (kBiffMaxRecordData - data_.size()) / charSize);
      for (size_t i = 0; i < fit; ++i) {
        char16_t c = s[done + i];
        data_.push_back(static_cast<uint8_t>(c));
        if (!compressed) data_.push_back(static_cast<uint8_t>(c >> 8));
      }
      done += fit;
    }
  }

  // Writes the record still held. When every string fitted, that record is the SST itself, and
  // with no strings it holds just the 8 bytes of counts.
  void end() { out_.record(type_, data_.data(), data_.size()); }
  const std::vector<Bucket>& buckets() const { return buckets_; }

 private:
  // Every record written after the first is a CONTINUE.
  void flushRecord() {
    out_.record(type_, data_.data(), data_.size());
    data_.clear();
    type_ = kContinue;
  }

  CfbWriter& cfb_;
  RecordOut& out_;
  uint16_t type_ = kSst;
  std::vector<uint8_t> data_;
  std::vector<Bucket> buckets_;
};

}  // namespace

XlsWriter::XlsWriter(std::string path, std::string_view sheetNameUtf8)
    : path_(std::move(path)), sheetName_(Utf8ToUtf16(sheetNameUtf8)) {
  // The limit of 31 is checked on the UTF-16 length, the units written into BOUNDSHEET.
  if (sheetName_.empty() || sheetName_.size() > 31 ||
      sheetName_.find_first_of(u":\\/?*[]") != std::u16string::npos)
    throw xbase::Error(xbase::ErrorKind::InvalidArgument,
                       "a worksheet name needs 1 to 31 characters and none of : \\ / ? * [ ]");
  // An anonymous file that is removed when it is closed, which happens in finish() or in the
  // destructor.
  cells_ = std::tmpfile();
  if (!cells_) ThrowIo("cannot create a temporary file for the worksheet");
  cellBuffer_.reserve(kCellBufferSize);
}

XlsWriter::~XlsWriter() {
  if (cells_) std::fclose(cells_);
}

void XlsWriter::putCells(const uint8_t* records, size_t size) {
  // The buffer is flushed before a block that is too large is written directly, so the records
  // keep their order in the file.
  if (cellBuffer_.size() + size > kCellBufferSize) flushCells();
  if (size > kCellBufferSize) {
    if (std::fwrite(records, 1, size, cells_) != size) ThrowIo("cannot write the temporary worksheet file");
    return;
  }
  cellBuffer_.insert(cellBuffer_.end(), records, records + size);
}

void XlsWriter::flushCells() {
  if (!cellBuffer_.empty() &&
      std::fwrite(cellBuffer_.data(), 1, cellBuffer_.size(), cells_) != cellBuffer_.size())
    ThrowIo("cannot write the temporary worksheet file");
  cellBuffer_.clear();
}

namespace {

// The cell records of consecutive rows (NUMBER, LABELSST) in one buffer; a
// LABELSST's string number is left 0 and its text kept in one shared buffer
// until the writer numbers it. Nothing is allocated per cell.
class alignas(xbase::kCacheLine) XlsChunk : public ExcelRowChunk {
 public:
  // Where the string number is later patched in, and where the record's UTF-8 text lies.
  struct Label {
    uint32_t record;  // offset of the LABELSST record in records
    uint32_t text, size;  // the text within texts
  };

  // Resets everything so that one chunk object can be used again. XlsWriter::addRow reuses a
  // single chunk for every row.
  void begin(uint32_t firstRow) override {
    first_ = firstRow;
    rows_ = 0;
    records_.clear();
    texts_.clear();
    labels_.clear();
    anyCell_ = false;
  }

  void addRow(std::span<const ExcelCell> cells) override {
    const uint32_t rowIndex = first_ + rows_;
    // The row number is the chunk's first row plus the rows added so far. It is narrowed to 16
    // bits below, which holds for rows under kXlsMaxRows (65536).
    const size_t used = CheckRow(cells, false, rowIndex, kXlsMaxRows, kXlsMaxColumns, ".xls");
    const auto row = static_cast<uint16_t>(rowIndex);
    for (size_t i = 0; i < used; ++i) {
      const ExcelCell& c = cells[i];
      const auto col = static_cast<uint16_t>(i);
      const size_t at = records_.size();
      if (c.kind == ExcelCell::Kind::Number) {
        PutF64(cellRecord(kNumber, 8, row, col), c.number);
      } else if (c.kind == ExcelCell::Kind::Text && !c.text.empty()) {
        // The string number stays 0 here. addChunk writes the real number at record + 10, just
        // past the 4-byte header, the row, the column and the XF.
        PutLe32(cellRecord(kLabelSst, 4, row, col), 0);
        labels_.push_back({uint32_t(at), uint32_t(texts_.size()), uint32_t(c.text.size())});
        texts_ += c.text;
      } else {
        continue;
      }
      // The first cell sets all four bounds. Later cells only move lastRow_ and widen the columns,
      // because row indexes only grow.
      if (!anyCell_) {
        anyCell_ = true;
        firstRow_ = rowIndex;
        firstCol_ = lastCol_ = col;
      }
      lastRow_ = rowIndex;
      firstCol_ = std::min(firstCol_, col);
      lastCol_ = std::max(lastCol_, col);
    }
    ++rows_;
  }

  uint32_t rows() const override { return rows_; }

  // Appends a cell record (type, length, row, column, XF) whose value takes
  // `valueSize` bytes; returns where the value goes.
  uint8_t* cellRecord(uint16_t type, uint16_t valueSize, uint16_t row, uint16_t col) {
    const size_t at = records_.size();
    // The 10 bytes are the 4-byte header plus row, column and XF. The length field leaves out the
    // header: 14 for NUMBER and 10 for LABELSST.
    records_.resize(at + 10 + valueSize);
    uint8_t* rec = records_.data() + at;
    PutLe16(rec, type);
    PutLe16(rec + 2, static_cast<uint16_t>(6 + valueSize));
    PutLe16(rec + 4, row);
    PutLe16(rec + 6, col);
    PutLe16(rec + 8, kCellXf);
    return rec + 10;
  }

  uint32_t first_ = 0, rows_ = 0;
  std::vector<uint8_t> records_;
  std::string texts_;
  std::vector<Label> labels_;
  bool anyCell_ = false;
  uint32_t firstRow_ = 0, lastRow_ = 0;
  uint16_t firstCol_ = 0, lastCol_ = 0;
};

}  // namespace

std::unique_ptr<ExcelRowChunk> XlsWriter::newChunk() const { return std::make_unique<XlsChunk>(); }

void XlsWriter::addRow(std::span<const ExcelCell> cells) {
  if (finished_) throw xbase::Error(xbase::ErrorKind::InvalidArgument, "the workbook is already written");
  // Each row becomes a one-row chunk that begins at rows_ and goes through addChunk, so its bytes
  // match those of the chunked path.
  if (!row_) row_ = newChunk();
  row_->begin(rows_);
  row_->addRow(cells);
  addChunk(*row_);
}

void XlsWriter::addChunk(ExcelRowChunk& chunk) {
  // The chunk must come from this writer's newChunk().
  auto& c = static_cast<XlsChunk&>(chunk);
  if (finished_) throw xbase::Error(xbase::ErrorKind::InvalidArgument, "the workbook is already written");
  // For example, after 1,000 rows only a chunk begun at row 1,000 is accepted.
  if (c.first_ != rows_) throw xbase::Error(xbase::ErrorKind::InvalidArgument, "worksheet rows out of order");
  // Interned in chunk order, so the numbers follow the order in which texts first occur in the
  // sheet. The chunk's records are changed in place.
  for (const XlsChunk::Label& label : c.labels_)
    PutLe32(c.records_.data() + label.record + 10, strings_.intern(std::string_view(c.texts_).substr(label.text, label.size)));
  // Counts every LABELSST, repeats included. The SST header carries this total next to the
  // distinct count.
  sstTotal_ += static_cast<uint32_t>(c.labels_.size());
  putCells(c.records_.data(), c.records_.size());
  // A chunk with no cells leaves the bounds alone but still moves rows_ on.
  if (c.anyCell_) {
    if (!anyCell_) {
      anyCell_ = true;
      firstRow_ = c.firstRow_;
      firstCol_ = c.firstCol_;
      lastCol_ = c.lastCol_;
    }
    lastRow_ = c.lastRow_;
    firstCol_ = std::min(firstCol_, c.firstCol_);
    lastCol_ = std::max(lastCol_, c.lastCol_);
  }
  rows_ += c.rows_;
}

void XlsWriter::finish() {
  if (finished_) return;
  flushCells();
  // Flushed so that the copy after rewind reads every record.
  if (std::fflush(cells_) != 0) ThrowIo("cannot write the temporary worksheet file");

  CfbWriter cfb(path_);
  RecordOut out(cfb);

  // ---- Workbook globals ----
  out.record(kBof, Bof(0x0005));
  out.u16(kCodePage, 1200);
  out.record(kWindow1,
             ByteBuilder().u16(0).u16(0).u16(0x3000).u16(0x2000).u16(0x0038).u16(0).u16(0).u16(1).u16(600));
  out.u16(kBackup, 0);
  out.u16(kHideObj, 0);
  out.u16(kDateMode, 0);
  out.u16(kPrecision, 1);
  out.u16(kBookBool, 0);
  for (int i = 0; i < 4; ++i) out.record(kFont, Font(200, 0, 0, u"Arial"));
  out.record(kFont, Font(kExportFontPoints * 20, kHangulCharset, 0, Utf8ToUtf16(kExportFontName)));
  out.record(kXf, Xf(0, 0xFFF5, 0x00));  // XF 0: the Normal style
  for (int i = 1; i < 15; ++i) out.record(kXf, Xf(0, 0xFFF5, 0xF4));
  out.record(kXf, Xf(0, 0x0001, 0x00));            // XF 15: default cell XF
  out.record(kXf, Xf(kExportFont, 0x0001, 0xF8));  // XF 16: our cells
  out.record(kStyle, ByteBuilder().u16(0x8000).u8(0).u8(0xFF));
  const uint64_t boundSheetAt = cfb.size();
  {
    ByteBuilder b;
    // Flags 1 means the name is stored as UTF-16.
    b.u32(0).u8(0).u8(0).u8(static_cast<uint8_t>(sheetName_.size())).u8(1).utf16(sheetName_);
    out.record(kBoundSheet, b);
  }
  out.record(kCountry, ByteBuilder().u16(1).u16(82));

  const uint32_t unique = strings_.size();
  // (unique + 127) / 128 rounds up, which keeps the buckets near 128 or fewer. For example, 10,000
  // strings give buckets of 79 and 127 buckets. 100 strings take the floor of 8, giving 13
  // buckets.
  const uint32_t bucketSize = std::max<uint32_t>(8, (unique + 127) / 128);
  SstEmitter sst(cfb, out);
  sst.begin(sstTotal_, unique);
  std::u16string utf16;
  for (uint32_t i = 0; i < unique; ++i) {
    // The table holds UTF-8. Each string is converted into one reused buffer.
    Utf8ToUtf16(strings_.at(i), utf16);
    sst.add(utf16, i % bucketSize == 0);
  }
  sst.end();
  {
    ByteBuilder b;
    b.u16(static_cast<uint16_t>(bucketSize));
    // Each bucket is its stream offset, its offset within the record, and a reserved 0.
    for (const auto& bucket : sst.buckets()) b.u32(bucket.streamOffset).u16(bucket.recordOffset).u16(0);
    out.record(kExtSst, b);
  }
  out.record(kEof);

  // The sheet starts here; BOUNDSHEET was written with a placeholder offset.
  uint8_t sheetOffset[4];
  // BOUNDSHEET holds a 32-bit offset, while the stream size is 64-bit.
  if (cfb.size() > 0xFFFFFFFFu)
    throw xbase::Error(xbase::ErrorKind::NotSupported,
                       "the shared strings are too large for an .xls file: " + path_);
  PutLe32(sheetOffset, static_cast<uint32_t>(cfb.size()));
  cfb.patch(boundSheetAt + 4, sheetOffset, 4);

  // ---- Worksheet ----
  out.record(kBof, Bof(0x0010));
  out.u16(kCalcCount, 100);
  out.u16(kCalcMode, 1);
  out.u16(kRefMode, 1);
  out.u16(kIteration, 0);
  out.record(kDelta, ByteBuilder().f64(0.001));
  out.u16(kSaveRecalc, 1);
  out.u16(kPrintHeaders, 0);
  out.u16(kPrintGridlines, 0);
  out.u16(kGridSet, 1);
  out.record(kGuts, ByteBuilder().u16(0).u16(0).u16(0).u16(0));
  out.record(kDefaultRowHeight, ByteBuilder().u16(0).u16(0x00FF));
  out.u16(kWsBool, 0x04C1);
  out.u16(kDefColWidth, 8);
  {
    ByteBuilder b;
    // For example, cells in rows 0-9 and columns 2-4 give 0, 10, 2, 5: the last bounds are one
    // past the end. A sheet with no cells gives all zeros.
    if (anyCell_)
      b.u32(firstRow_).u32(lastRow_ + 1).u16(firstCol_).u16(static_cast<uint16_t>(lastCol_ + 1)).u16(0);
    else
      b.u32(0).u32(0).u16(0).u16(0).u16(0);
    out.record(kDimensions, b);
  }
  // The cell records, copied from the temporary file.
  std::rewind(cells_);
  std::vector<uint8_t> chunk(1 << 16);
  for (;;) {
    size_t got = std::fread(chunk.data(), 1, chunk.size(), cells_);
    if (got > 0) cfb.write(chunk.data(), got);
    if (got < chunk.size()) {
      if (std::ferror(cells_)) ThrowIo("cannot read the temporary worksheet file");
      break;
    }
  }
  out.record(kWindow2,
             ByteBuilder().u16(0x06B6).u16(0).u16(0).u16(0x0040).u16(0).u16(0).u16(0).u32(0));
  out.record(kEof);
  cfb.finish();
  // finished_ is set only once every write has succeeded. After a throw, cells_ stays open until
  // the destructor closes it.
  finished_ = true;
  std::fclose(cells_);
  // Nulled so that the destructor does not close the file a second time.
  cells_ = nullptr;
}

}  // namespace ravolin::excel
