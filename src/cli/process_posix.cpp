/*
 * On POSIX the words are argv as given, the streams need no preparation, and output goes straight
 * to descriptor 1.
 */
#include "cli/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/commands.h"

namespace cli {

std::vector<std::string> CommandWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

void PrepareStandardStreams() {}

void WriteStandardOutput(const char* p, size_t left) {
  // write may take fewer bytes than asked, so the loop advances by n. A call interrupted by a
  // signal is retried.
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CliError(std::string("cannot write the output: ") + std::strerror(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace cli
