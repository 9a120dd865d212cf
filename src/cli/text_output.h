// Output helpers of the tool: code page to UTF-8 conversion fast enough for
// a million records and a buffered standard output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/codepage_decoder.h"

namespace cli {

// Converts table text (one code page) to UTF-8 through the program's shared
// CodePageDecoder, so the tool shows every byte as the windows and the
// exports do. Throws CliError for a code page this system cannot convert.
class Utf8Converter {
 public:
  explicit Utf8Converter(int codePage);

  void append(std::string& out, std::string_view bytes) { decoder_.append(out, bytes); }

 private:
  const ravolin::CodePageDecoder& decoder_;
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
  // What is buffered, then `bytes`, written out now.
  void write(std::string_view bytes);

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  std::string buffer_;
};


}  // namespace cli
