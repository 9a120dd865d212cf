// Output helpers of the tool: code page to UTF-8 conversion fast enough for
// a million records, a buffered standard output, JSON/CSV escaping, SHA-256.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Converts table text (one code page) to UTF-8. ASCII is copied; other
// characters are looked up in a table filled from iconv on first use, so
// each distinct character costs one iconv call per run. Bytes that do not
// convert become U+FFFD.
class Utf8Converter {
 public:
  explicit Utf8Converter(int codePage);
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;

  void append(std::string& out, std::string_view bytes);

 private:
  struct Entry {
    uint8_t length = 0;  // 0: not looked up yet
    char bytes[4] = {};
  };
  const Entry& lookup(unsigned key, const char* src, size_t n) {
    const Entry& e = table_[key];
    return e.length != 0 ? e : fill(key, src, n);
  }
  const Entry& fill(unsigned key, const char* src, size_t n);

  int codePage_;
  bool doubleByte_;
  std::array<bool, 256> lead_{};
  std::vector<Entry> table_;  // single bytes at 0..255, pairs at 256 + lead*256 + trail
  void* iconv_;
};

// Standard output with a large buffer; flushes when it fills and at the end.
class Output {
 public:
  Output();
  ~Output();
  std::string& buffer() { return buffer_; }
  void maybeFlush() {
    if (buffer_.size() >= kFlushAt) flush();
  }
  void flush();

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  std::string buffer_;
};

// Appends `utf8` as a JSON string (quotes included).
void AppendJsonString(std::string& out, std::string_view utf8);
// Quotes out[from, end) in place for CSV when it holds , " CR or LF.
void QuoteCsvTail(std::string& out, size_t from);

std::string Sha256Hex(std::string_view bytes);

}  // namespace cli
