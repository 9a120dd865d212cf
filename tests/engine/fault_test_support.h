// Helpers shared by the tests that stop the engine at each of its writes:
// a fault hook that stops after N writes, copying a table's directory, the
// memo kinds the tests run over, and handing the stop points' tables to
// python3-dbfread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/platform_file.h"
#include "engine/table/table.h"
#include "engine_test_util.h"

namespace testutil {

// Lets `allowed` writes through (truncations and renames count as writes),
// then stops every write: the next one is refused, or torn at a sector
// boundary when `torn`; -1 only counts. A write inside one 512-byte sector
// is atomic on disk and is not torn (it is refused instead).
class StopAfter : public xbase::FileFaults {
 public:
  static constexpr uint64_t kSector = 512;

  StopAfter(int allowed, bool torn) : allowed_(allowed), torn_(torn) {}
  size_t permit(Op op, const std::string&, uint64_t offset, size_t length) override {
    if (stopped_) return 0;
    if (allowed_ >= 0 && count_ == allowed_) {
      stopped_ = true;
      if (!torn_ || op != Op::Write) return 0;
      const uint64_t cut = (offset + length / 2) / kSector * kSector;  // a sector boundary inside the write
      return cut > offset && cut < offset + length ? static_cast<size_t>(cut - offset) : 0;
    }
    ++count_;
    return length;
  }
  int count() const { return count_; }
  bool stopped() const { return stopped_; }

 private:
  int allowed_;
  bool torn_;
  int count_ = 0;
  bool stopped_ = false;
};

// Fails write number `failing` (counting from 0; truncations and renames
// count) with the system error `code` (EIO, ENOSPC) and lets every other
// write through: a disk that refuses one write and then recovers (space
// freed, a transient fault), so that what the program does after the
// failure, its undo, reaches the files.
class FailOne : public xbase::FileFaults {
 public:
  FailOne(int failing, int code) : failing_(failing), code_(code) {}
  size_t permit(Op, const std::string&, uint64_t, size_t length) override {
    if (count_++ != failing_) return length;
    failed_ = true;
    return 0;
  }
  int errorCode() const override { return code_; }
  bool failed() const { return failed_; }

 private:
  int failing_;
  int code_;
  int count_ = 0;
  bool failed_ = false;
};

// Every file of `from` copied into `to`.
inline void CopyDir(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(to);
  for (const auto& e : std::filesystem::directory_iterator(from))
    if (e.is_regular_file()) CopyFile(e.path().string(), to + "/" + e.path().filename().string());
}

// One memo file kind the stop tests run over.
struct MemoCase {
  const char* name;
  xbase::TableType type;
  bool dbfreadReadsMemos;  // python3-dbfread knows .fpt and .dbt, not .smt
};

inline void PrintTo(const MemoCase& c, std::ostream* out) { *out << c.name; }

inline auto MemoCases() {
  return ::testing::Values(MemoCase{"fpt", xbase::TableType::SXFOX, true},
                           MemoCase{"smt", xbase::TableType::SXNSX, false},
                           MemoCase{"dbt", xbase::TableType::SXNTX, true});
}

#ifndef _WIN32
// Runs the python `script` with `dirs` as its arguments; the script prints
// one "dir<TAB>result" line per directory, gathered into *judged by dir.
// A failing script is a fatal failure (wrap the call in ASSERT_NO_FATAL_FAILURE).
inline void JudgeDirs(const TempDir& work, const std::string& script, const std::vector<std::string>& dirs,
                      std::map<std::string, std::string>* judged) {
  std::string args;
  for (const auto& d : dirs) args += " " + d;
  const std::string py = work.file("judge.py");
  WriteFile(py, script);
  const std::string cmd = "/usr/bin/python3 " + py + args + " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
  ASSERT_EQ(::pclose(pipe), 0) << out;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) (*judged)[line.substr(0, tab)] = line.substr(tab + 1);
  }
}
#else
// No Python to start under Wine: callers return before judging (kHasPython).
inline void JudgeDirs(const TempDir&, const std::string&, const std::vector<std::string>&,
                      std::map<std::string, std::string>*) {
  FAIL() << "no Python in the Windows build";
}
#endif

}  // namespace testutil
