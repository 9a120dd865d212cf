// The directory a fuzz target writes its files to: made once per process
// under /tmp, named after `prefix`, so targets running side by side do not
// share files. Falls back to /tmp itself when it cannot be made.
#pragma once

#include <unistd.h>

#include <string>

namespace fuzzsupport {

inline std::string WorkDir(const char* prefix) {
  static const std::string dir = [prefix] {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    return made ? std::string(made) : std::string("/tmp");
  }();
  return dir;
}

}  // namespace fuzzsupport
