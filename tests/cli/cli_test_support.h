// Helpers shared by the tests that run ravolin-cli as a process: reading a
// whole file, and one run of the program with its exit status and output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace clitest {

struct CliRun {
  int status;  // the exit status, -1 when the program did not exit
  std::string out;
  std::string err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs ravolin-cli with `args` through the shell, its standard output and
// error caught in the files "out" and "err" of `dir`.
inline CliRun RunCli(const std::filesystem::path& dir, const std::string& args) {
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  const std::string cmd = std::string(RAVOLIN_CLI) + " " + args + " >" + out + " 2>" + err;
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
}

}  // namespace clitest
