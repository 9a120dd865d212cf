/*
 * Converts code-page text to UTF-8 through a shared decoder, rejecting unknown code pages with
 * CliError, and buffers standard output: bytes gather in Output's buffer and reach standard output
 * on flush, on destruction, or ahead of a direct write.
 */
#include "cli/text_output.h"

#include <cstring>

#include "cli/commands.h"
#include "cli/process.h"
#include "common/codepage.h"

namespace cli {

// ---------------------------------------------------------------- Utf8Converter

namespace {

const ravolin::CodePageDecoder& KnownDecoder(int codePage) {
  if (!ravolin::IsKnownCodePage(codePage))
    throw CliError("code page " + std::to_string(codePage) + " is not known to this system");
  return ravolin::CodePageDecoder::shared(codePage);
}

}  // namespace

Utf8Converter::Utf8Converter(int codePage) : decoder_(KnownDecoder(codePage)) {}

// ---------------------------------------------------------------- Output

Output::Output() { buffer_.reserve(kFlushAt + (64 << 10)); }
// Anything still buffered is written out when the Output goes away.
Output::~Output() { flush(); }

void Output::flush() {
  // Empty again afterwards, also when the write throws.
  struct Clear {
    std::string& buffer;
    ~Clear() { buffer.clear(); }
  } clear{buffer_};
  WriteStandardOutput(buffer_.data(), buffer_.size());
}

void Output::write(std::string_view bytes) {
  // Buffered bytes go out first, so output keeps the order it was produced in.
  flush();
  WriteStandardOutput(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- escaping

}  // namespace cli
