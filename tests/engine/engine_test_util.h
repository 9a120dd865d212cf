// Helpers shared by the engine tests: a temporary directory, whole-file
// reads and writes, running the system's Python with its Debian packages.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "common/codepage.h"
#include "engine/table/table.h"

namespace testutil {

// A parameterised case's name from its description: ASCII letters and digits
// as they are, every other run of bytes one '_' (a test name takes no other
// characters).
inline std::string CaseName(std::string_view description) {
  std::string name;
  for (const char c : description) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (keep) name.push_back(c);
    else if (!name.empty() && name.back() != '_') name.push_back('_');
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

// Debian's Python judges tables in the Linux build. The Windows build, run
// under Wine, cannot start it: its tests stop before those judgements.
#ifdef _WIN32
inline constexpr bool kHasPython = false;
#else
inline constexpr bool kHasPython = true;
#endif

class TempDir {
 public:
  // A new folder in the system's temporary folder, named with '/' as the
  // separator on every system (the tests join names with '/').
  TempDir() {
    std::random_device seed;
    std::mt19937_64 rng((uint64_t{seed()} << 32) ^ seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / ("ravolin-" + std::to_string(rng() % 1000000000));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate.generic_string();
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

inline std::string Fixture(const std::string& name) { return std::string(RAVOLIN_FIXTURES) + "/" + name; }

#ifndef _WIN32
// Runs /usr/bin/python3 on `script`; returns its standard output, sets *status.
inline std::string RunPython(const TempDir& dir, const std::string& script, int* status) {
  const std::string py = dir.file("script.py");
  WriteFile(py, script);
  const std::string cmd = "/usr/bin/python3 " + py + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = p ? ::pclose(p) : -1;
  *status = rc;
  return out;
}

// Runs `body` (returning an exit code) in a child process; returns its pid.
// An exception in the child exits with 2.
template <typename F>
pid_t Spawn(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
      rc = 2;
    }
    ::_exit(rc);
  }
  return pid;
}

// Waits for the child `pid`; returns its exit code, -1 when it did not exit.
inline int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

inline void OpenTable(xbase::Table& t, const std::string& path, xbase::TableType type, bool exclusive = false) {
  const size_t slash = path.find_last_of('/');
  t.databaseName = path.substr(0, slash);
  t.tableName = path.substr(slash + 1);
  t.tableType = type;
  t.exclusive = exclusive;
  t.open();
}

// Bytes of a UTF-8 text in code page 949 (tests spell Korean in UTF-8).
inline std::string Cp949(const std::string& utf8) { return ravolin::FromUtf8(utf8, 949); }

}  // namespace testutil
