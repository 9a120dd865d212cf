#include "cli/process.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "cli/commands.h"
#include "common/utf8_path.h"

namespace cli {

std::vector<std::string> CommandWords(int, char**) {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 1; i < count; ++i) words.push_back(ravolin::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return words;
}

namespace {

UINT g_consoleOutputCodePage = 0;

void RestoreConsoleCodePage() {
  if (g_consoleOutputCodePage != 0) SetConsoleOutputCP(g_consoleOutputCodePage);
}

}  // namespace

void PrepareStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  // A console shows the bytes in its output code page: UTF-8 while the
  // tool runs, then what the user had.
  const UINT previous = GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    g_consoleOutputCodePage = previous;
    std::atexit(RestoreConsoleCodePage);
  }
}

void WriteStandardOutput(const char* p, size_t left) {
  // Through the C runtime's stdout (binary mode), so the bytes stay in
  // order with what printf wrote before.
  if (std::fwrite(p, 1, left, stdout) != left || std::fflush(stdout) != 0)
    throw CliError("cannot write the output: standard output refused the bytes");
}

}  // namespace cli
