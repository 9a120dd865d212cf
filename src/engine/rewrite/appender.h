// Appender: a new file written from its start through a buffer (the
// rewrites write millions of small pieces), then synced and closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/platform_file.h"

namespace xbase {

// Appends to a new file through a buffer (pack writes millions of small
// pieces).
class Appender {
 public:
  Appender(const std::string& path, FileFaults* faults) {
    file_.create(path);
    file_.setFaults(faults);
  }
  void append(const void* p, size_t n) {
    buffer_.append(static_cast<const char*>(p), n);
    if (buffer_.size() >= (1u << 20)) flush();
  }
  void zeros(size_t n) { buffer_.append(n, '\0'); }
  uint64_t size() const { return written_ + buffer_.size(); }
  void flush() {
    if (buffer_.empty()) return;
    file_.write(written_, buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
  }
  PlatformFile& file() {
    flush();
    return file_;
  }
  void finish() {
    flush();
    file_.sync();
    file_.close();
  }

 private:
  PlatformFile file_;
  std::string buffer_;
  uint64_t written_ = 0;
};

}  // namespace xbase
