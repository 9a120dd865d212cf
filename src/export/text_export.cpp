/*
 * Turns an xBase table into CSV or JSON Lines text and writes it to a file. WriteTextRows sends a
 * header, then walks the records in view order or record-number order, in ranges run on several
 * threads. Each range fills its own DumpSlot through AppendJsonField or AppendCsvField. A join
 * step then passes each slot's text to the sink in row order, after checking that the file was not
 * cut. ExportToText streams that text into a ".part" file and renames it onto the target only
 * after the rows are written and synced.
 */
#include "export/text_export.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/codepage.h"
#include "common/codepage_decoder.h"
#include "common/strings.h"
#include "engine/base/platform_file.h"
#include "engine/base/record_ranges.h"
#include "engine/table/field_values.h"
#include "engine/table/records_ahead.h"
#include "engine/table/view_rows.h"

namespace ravolin::exports {

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the plain run before this byte; start then moves past the byte, which is written
    // escaped below.
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        static const char* hex = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

// Wraps the bytes of out from `from` to its end in double quotes when they hold a comma, quote, CR
// or LF, doubling each quote inside; otherwise leaves them as they are. For example, a"b,c becomes
// "a""b,c". Only this tail is rewritten, so earlier cells on the line stay as written.
void QuoteCsvTail(std::string& out, size_t from) {
  // Most values need no quotes: one table look-up a byte tells.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    t[','] = t['"'] = t['\n'] = t['\r'] = true;
    return t;
  }();
  const auto* p = reinterpret_cast<const unsigned char*>(out.data()) + from;
  const auto* end = reinterpret_cast<const unsigned char*>(out.data()) + out.size();
#if defined(__SSE2__)
  // Sixteen bytes a step while they last.
  const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  // A block holding any special byte stops the vector loop at that block's start. The byte loop
  // below then finds the exact byte and also covers the last 0 to 15 bytes.
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (_mm_movemask_epi8(hit) != 0) break;
  }
#endif
  while (p < end && !kSpecial[*p]) ++p;
  // No special byte was found, so the cell stays unquoted.
  if (p == end) return;
  std::string quoted = "\"";
  for (size_t i = from; i < out.size(); ++i) {
    if (out[i] == '"') quoted.push_back('"');
    quoted.push_back(out[i]);
  }
  quoted.push_back('"');
  out.replace(from, std::string::npos, quoted);
}

// ---------------------------------------------------------------- SHA-256

namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Runs one SHA-256 compression of a 64-byte block into state h. It reads sixteen big-endian words,
// widens them to the 64-word schedule, runs 64 rounds, and adds the result into h.
void Compress(uint32_t* h, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

}  // namespace

// Hashes all of bytes in memory and returns the digest as 64 lowercase hex digits. Whole 64-byte
// blocks are compressed straight from the input; the remaining bytes are padded in tail.
std::string Sha256Hex(std::string_view bytes) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  size_t full = n / 64;
  for (size_t i = 0; i < full; ++i) Compress(h, p + 64 * i);
  uint8_t tail[128] = {};
  size_t rest = n % 64;
  std::memcpy(tail, p + 64 * full, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length must both fit after the remaining bytes. With 100 input
  // bytes, rest is 36 and one padded block is enough. With 60 bytes, rest is 60, not below 56, so
  // a second block is needed.
  size_t tailLen = rest < 56 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(n) * 8;
  // Stores the message length in bits, big-endian, in the last eight bytes of the padding; 100
  // bytes gives 800.
  for (int i = 0; i < 8; ++i) tail[tailLen - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  Compress(h, tail);
  if (tailLen == 128) Compress(h, tail + 64);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each of the eight state words gives eight hex digits, high nibble first.
  for (uint32_t v : h)
    for (int s = 28; s >= 0; s -= 4) out.push_back(hex[(v >> s) & 15]);
  return out;
}


namespace {

bool IsTextMemo(const xbase::FieldDescriptor& f) { return f.type == 'M'; }

// A N/F field's stored text as a JSON number, or false when it is blank or
// not a number.
bool AppendJsonNumber(std::string& out, std::string_view t) {
  // A blank field is not a number, so the caller decides what to write for it.
  if (t.empty()) return false;
  // from_chars accepts no leading plus sign, so the plus is dropped before parsing and never
  // written.
  if (t.front() == '+') t.remove_prefix(1);
  double v;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must parse; "12abc" fails here, before anything has been appended to out.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  // JSON wants a digit before the point and none of 1. / leading zeros.
  while (t.size() > 1 && t[0] == '0' && t[1] != '.') t.remove_prefix(1);
  // Traced: "-.5" becomes -0.5, "007" becomes 7, "00.5" becomes 0.5 and "1." becomes 1.0, while a
  // lone "0" stays 0.
  if (negative) out.push_back('-');
  if (t.front() == '.') out.push_back('0');
  out.append(t);
  if (out.back() == '.') out.push_back('0');
  return true;
}

// Holds what one thread needs to write fields: the table, its layout, the decoder into UTF-8, and
// scratch bytes reused from field to field so each field does not allocate its own.
struct DumpContext {
  const xbase::Table& table;
  const xbase::RecordLayout& layout;  // the table's
  const ravolin::CodePageDecoder& utf8;
  std::string scratch;
  // Fields that could not be read: written as null (CSV: empty), listed
  // on standard error at the end.
  std::vector<xbase::ReadFault> faults;
};

// Writes field index of record rec as one JSON value. A null field gives null. Other fields give a
// string for text, dates and date-times, a number, or true/false. A binary memo gives an object
// with its size and SHA-256. c.scratch is cleared first and reused by each storage kind.
void AppendJsonField(std::string& out, DumpContext& c, uint32_t recno, const uint8_t* rec, int index) {
  const auto& f = c.table.field(index);
  const auto& layout = c.table.layout();
  using xbase::Storage;
  if (xbase::FieldIsNull(rec, f, layout)) {
    out += "null";
    return;
  }
  c.scratch.clear();
  switch (f.storage) {
    case Storage::Text:
    case Storage::VarText: {
      xbase::AppendFieldText(c.scratch, rec, f, layout);
      // Trailing spaces and NUL bytes of the padded field are cut before it is decoded to UTF-8.
      size_t n = c.scratch.size();
      while (n > 0 && (c.scratch[n - 1] == ' ' || c.scratch[n - 1] == '\0')) --n;
      std::string utf;
      c.utf8.append(utf, std::string_view(c.scratch).substr(0, n));
      AppendJsonString(out, utf);
      return;
    }
    case Storage::Numeric: {
      const std::string_view t = xbase::TrimmedField(rec, f);
      // Text that does not parse is written as null and is handed with c.faults to
      // NumericTextOrFault, which decides whether to record it.
      if (!AppendJsonNumber(out, t)) {
        xbase::NumericTextOrFault(t, recno, f.name, c.faults);
        out += "null";
      }
      return;
    }
    case Storage::Integer:
    case Storage::Currency:
    case Storage::Double:
      xbase::AppendFieldText(c.scratch, rec, f, layout);
      if (!AppendJsonNumber(out, c.scratch)) out += "null";
      return;
    case Storage::Date: {
      // An empty date is null. Otherwise the first eight characters are written as a quoted
      // string, split 4-2-2 with hyphens between the groups.
      std::string d = xbase::FieldDate(rec, f, layout);
      if (d.empty()) {
        out += "null";
      } else {
        out += '"';
        out.append(d, 0, 4);
        out += '-';
        out.append(d, 4, 2);
        out += '-';
        out.append(d, 6, 2);
        out += '"';
      }
      return;
    }
    case Storage::DateTime:
      xbase::AppendFieldText(c.scratch, rec, f, layout);
      // Only a 19-character text is written: characters 4 and 7 become hyphens and character 10 a
      // T. Any other length is null.
      if (c.scratch.size() != 19) {
        out += "null";
      } else {
        c.scratch[4] = c.scratch[7] = '-';
        c.scratch[10] = 'T';
        AppendJsonString(out, c.scratch);
      }
      return;
    case Storage::Logical: {
      int v = xbase::FieldLogical(rec, f);
      // A negative value is written as null, zero as false and any other value as true.
      out += v < 0 ? "null" : v ? "true" : "false";
      return;
    }
    case Storage::MemoPointer: {
      std::optional<std::string> read = xbase::ReadMemoOrFault(c.table, recno, index, c.faults);
      // A memo that could not be read is written as null.
      if (!read) {
        out += "null";
        return;
      }
      const std::string& bytes = *read;
      if (IsTextMemo(f)) {
        std::string utf;
        c.utf8.append(utf, bytes);
        AppendJsonString(out, utf);
      } else if (bytes.empty()) {
        out += "null";
      } else {
        out += "{\"size\":" + std::to_string(bytes.size()) + ",\"sha256\":\"" + Sha256Hex(bytes) + "\"}";
      }
      return;
    }
  }
}

// Writes field index as one CSV cell. Text and memo cells are decoded to UTF-8 straight into out,
// then quoted from start if needed. Numeric cells and the other kinds are written as ASCII and
// return before QuoteCsvTail.
void AppendCsvField(std::string& out, DumpContext& c, uint32_t recno, const uint8_t* rec, int index) {
  const auto& layout = c.layout;
  const auto& f = layout.fields[static_cast<size_t>(index)];
  const size_t start = out.size();
  switch (f.storage) {
    case xbase::Storage::Text:
    case xbase::Storage::VarText: {
      // Shown text without the trailing blanks, converted straight into out.
      const std::string_view shown = xbase::FieldTextBytes(rec, f, layout, c.scratch);
      c.utf8.append(out, shown.substr(0, ravolin::LengthWithoutTrailingBlanks(shown.data(), shown.size())));
      break;
    }
    case xbase::Storage::MemoPointer: {
      std::optional<std::string> read = xbase::ReadMemoOrFault(c.table, recno, index, c.faults);
      // An unread memo leaves an empty cell. A non-empty binary memo shows only its size, for
      // example <512 bytes>.
      if (!read) break;
      const std::string& bytes = *read;
      if (IsTextMemo(f)) {
        c.utf8.append(out, bytes);
      } else if (!bytes.empty()) {
        out += "<" + std::to_string(bytes.size()) + " bytes>";
      }
      break;
    }
    case xbase::Storage::Numeric: {
      // The stored text as it is shown (ASCII only), checked once.
      const std::string_view text = xbase::TrimmedField(rec, f);
      // The check runs before the null test, so every numeric text reaches NumericTextOrFault.
      // Only text that passes and is not null is written; otherwise the cell stays empty.
      if (xbase::NumericTextOrFault(text, recno, f.name, c.faults) && !xbase::FieldIsNull(rec, f, layout))
        out.append(text);
      return;
    }
    default:
      xbase::AppendFieldText(out, rec, f, layout);  // ASCII only
      return;
  }
  QuoteCsvTail(out, start);
}

// What one range of the dump writes: its lines, where each starts (to cut
// the output at a record the file no longer holds) and the fields it could
// not read. Each thread of the walk fills its own.
struct alignas(xbase::kCacheLine) DumpSlot {
  // Each slot gets its own DumpContext over the shared table and decoder, so threads share no
  // scratch buffer or fault list.
  DumpSlot(const xbase::Table& table, const ravolin::CodePageDecoder& utf8) : c{table, table.layout(), utf8, {}, {}} {}
  DumpContext c;
  std::string out;
  std::vector<std::pair<uint32_t, size_t>> lines;  // record, where its line starts
  uint32_t written = 0;                            // rows in `out`
};


}  // namespace

// Writes the whole table as text to sink: first the header (the byte order mark, and for CSV the
// column names), then the rows range by range. An unknown code page throws InvalidArgument before
// anything is sent. The result counts the rows written and lists unread fields and any cut of the
// file.
TextRowsResult WriteTextRows(const xbase::Table& t, const TextRowsOptions& options,
                             const std::function<void(std::string_view)>& sink) {
  if (!ravolin::IsKnownCodePage(t.codePage()))
    throw xbase::Error(xbase::ErrorKind::InvalidArgument,
                       "code page " + std::to_string(t.codePage()) + " is not known to this system");
  const ravolin::CodePageDecoder& utf8 = ravolin::CodePageDecoder::shared(t.codePage());
  const bool all = options.withDeleted;
  const bool json = options.format == TextFormat::JsonLines;
  TextRowsResult result;
  std::string head;
  if (options.byteOrderMark) head = "\xEF\xBB\xBF";
  const int fields = t.fieldCount();
  // The JSON keys: the field names in UTF-8, quoted, with their colon.
  std::vector<std::string> keys(static_cast<size_t>(fields));
  for (int i = 0; i < fields; ++i) {
    std::string name;
    utf8.append(name, t.field(i).name);
    // Each key starts with a comma because every JSON row opens with _recno before its fields;
    // field NAME gives ,"NAME":.
    keys[size_t(i)] += ',';
    AppendJsonString(keys[size_t(i)], name);
    keys[size_t(i)] += ':';
  }
  if (!json) {
    // When deleted records are included, CSV gains a leading _deleted column holding T or F.
    if (all) head += "_deleted,";
    for (int i = 0; i < fields; ++i) {
      if (i > 0) head += ',';
      size_t start = head.size();
      utf8.append(head, t.field(i).name);
      QuoteCsvTail(head, start);
    }
    head += "\r\n";
  }
  if (!head.empty()) sink(head);
  // The rows of the view, or record-number order straight from the file.
  // The walk is split into ranges of rows written on several threads and
  // joined in row order (engine/base/record_ranges.h).
  const bool byView = options.byView;
  xbase::RecordPass pass;
  // In view order the walk covers the view's rows, mapped to records through window; otherwise it
  // covers every record number.
  pass.last = byView ? t.count() : t.recordCount();
  pass.rangeRecords = 1024;  // about 100 KB of output a range: the slots stay in cache
  pass.progress = options.progress;
  std::optional<xbase::ViewWindow> window;
  if (byView) window.emplace(t, pass);
  std::vector<std::unique_ptr<DumpSlot>> slots;
  // There is one slot for each slot the pass reports. work writes only into its own slot, and join
  // reads it back.
  for (unsigned i = 0; i < pass.slots(); ++i) slots.push_back(std::make_unique<DumpSlot>(t, utf8));
  // Resets the slot at the start of each range, so no text or line starts from an earlier range
  // remain.
  auto work = [&](unsigned slot, uint32_t first, uint32_t last) {
    DumpSlot& s = *slots[slot];
    std::string& out = s.out;
    out.clear();
    s.lines.clear();
    s.written = 0;
    const xbase::RecordsAhead ahead(t, last);  // used in record order, where `last` is a record
    for (uint32_t i = first; i <= last; ++i) {
      if (!byView) ahead.at(i);
      const uint32_t r = byView ? window->recno(i) : i;
      // The line start is recorded even for a deleted record that is skipped, so the cut check in
      // join sees every record of the range.
      s.lines.emplace_back(r, out.size());
      const uint8_t* rec = t.recordBytes(r).data();
      const bool deleted = rec[0] == 0x2A;
      if (deleted && !all) continue;
      ++s.written;
      if (json) {
        // A JSON row holds _recno, then _deleted, then each field under its key.
        out += "{\"_recno\":";
        out += std::to_string(r);
        out += deleted ? ",\"_deleted\":true" : ",\"_deleted\":false";
        for (int f = 0; f < fields; ++f) {
          out += keys[size_t(f)];
          AppendJsonField(out, s.c, r, rec, f);
        }
        out += "}\n";
      } else {
        if (all) out += deleted ? "T," : "F,";
        for (int f = 0; f < fields; ++f) {
          if (f > 0) out += ',';
          AppendCsvField(out, s.c, r, rec, f);
        }
        out += "\r\n";
      }
    }
  };
  // Another program may cut the table under the walk: records past the new
  // end then read as zeros (never fatally, see PlatformFile::data). Before
  // a range's output leaves, its records are compared with the file's
  // size; from the first one that is gone, its output is dropped, the cut
  // reported and the walk ended.
  auto join = [&](unsigned slot) {
    DumpSlot& s = *slots[slot];
    // Faults reach the result in join order, which is row order, and the slot's list is emptied
    // for its next range.
    result.damaged.insert(result.damaged.end(), s.c.faults.begin(), s.c.faults.end());
    s.c.faults.clear();
    // The file's record count is read once per range; the first record numbered above it marks the
    // cut.
    const uint32_t inFile = t.recordsInFile();
    for (const auto& [recno, start] : s.lines)
      if (recno > inFile) {
        // Text from earlier records of this range is still sent. Text from the cut record onward
        // is dropped, and returning false ends the walk.
        s.out.resize(start);
        result.damaged.push_back({recno, t.field(0).name,
                                  t.tableName + ": the file was cut while it was read (it holds " +
                                      std::to_string(inFile) + " records now)"});
        sink(s.out);
        return false;
      }
    result.records += s.written;
    sink(s.out);
    return true;
  };
  xbase::RunRecordPass(pass, work, join);
  return result;
}

// Writes to path.part and renames it onto path only after every row is written and synced. On any
// exception the part file is closed and removed and the exception is rethrown, so a failed export
// does not replace path.
TextRowsResult ExportToText(const xbase::Table& table, const std::string& path, const TextRowsOptions& options) {
  const std::string part = path + ".part";
  TextRowsResult result;
  {
    xbase::PlatformFile file;
    file.create(part);
    // Holds the offset of the next write; join sends the text in row order, so each write lands
    // after the previous one.
    uint64_t at = 0;
    try {
      result = WriteTextRows(table, options, [&](std::string_view bytes) {
        file.write(at, bytes.data(), bytes.size());
        at += bytes.size();
      });
      file.sync();
    } catch (...) {
      file.close();
      xbase::RemoveFile(part);
      throw;
    }
  }
  // The file object's scope has ended before the part file is renamed.
  xbase::RenameFile(part, path);
  return result;
}

}  // namespace ravolin::exports
