// The crash test that really kills: `ravolin-cli apply` runs an edit script
// (appends, updates with memos, deletes, recalls) on a copy of a memo table
// and is killed with SIGKILL at a random moment. Afterwards the table must
// open, the integrity check must call it sound, and its records must equal
// the script applied up to some whole operation, never half of one.
// It runs on the table alone and on the table with its structural index
// (.cdx, four tags): there the next writable open settles the write the
// kill stopped, and the check walks every tag against the records.
//
// The states after 0, 1, 2, ... operations are made first by applying the
// script one line at a time to one copy and reading it after each line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/check/integrity_check.h"
#include "engine/table/table.h"

#include "cli_test_support.h"

namespace {

namespace fs = std::filesystem;

// The script's operations, and the kills that must land inside its run.
// The sanitizer build, where each run is several times slower, takes a
// shorter script and a third of the kills: it is there for the memory
// errors a kill point reaches, and the normal build makes the full sweep.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kOperations = 60;
constexpr int kTrials = 16;
#else
constexpr int kOperations = 160;
constexpr int kTrials = 50;
#endif

using clitest::Slurp;

// Runs ravolin-cli with `args`; its standard output, and the exit status.
std::string Cli(const std::vector<std::string>& args, int* status, const std::string& outFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::freopen(outFile.c_str(), "w", stdout);
    FILE* err = std::freopen("/dev/null", "w", stderr);
    (void)out;
    (void)err;
    std::vector<char*> argv{const_cast<char*>(RAVOLIN_CLI)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RAVOLIN_CLI, argv.data());
    ::_exit(127);
  }
  int rc = 0;
  ::waitpid(pid, &rc, 0);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return Slurp(outFile);
}

// A script on a table of `records` records: appends with memos of many
// lengths (some spanning blocks), updates of text and memo, deletes and
// recalls of earlier records.
std::vector<std::string> MakeScript(uint32_t records, std::mt19937& rng) {
  static const char* names[] = {"김민준", "이서연", "박지호", "똠방각하", "Kim", "정하늘", "최유나"};
  static const char* cities[] = {"서울", "부산", "대구", "인천", "광주"};
  auto memo = [&](int n) {
    std::string m;
    const int lines = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
    for (int i = 0; i < lines; ++i) m += "줄 " + std::to_string(i) + ": 가나다라 memo text\\r\\n";
    return m;
  };
  std::vector<std::string> ops;
  for (int i = 0; i < kOperations; ++i) {
    const unsigned pick = rng() % 100;
    char line[2048];
    if (pick < 35 || records == 0) {
      std::snprintf(line, sizeof line,
                    "{\"op\":\"append\",\"values\":{\"CUSTNO\":%d,\"NAME\":\"%s\",\"CITY\":\"%s\","
                    "\"JOINED\":\"2024-%02d-%02d\",\"PRICE\":%d.%02d,\"ACTIVE\":%s,\"NOTE\":\"%s\"}}",
                    100000 + i, names[rng() % 7], cities[rng() % 5], 1 + static_cast<int>(rng() % 12),
                    1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 9999), static_cast<int>(rng() % 100),
                    rng() % 2 ? "true" : "false", memo(12).c_str());
      ++records;
    } else if (pick < 75) {
      const uint32_t r = 1 + rng() % records;
      std::snprintf(line, sizeof line, "{\"op\":\"update\",\"recno\":%u,\"values\":{\"NAME\":\"%s%d\",\"NOTE\":\"%s\"}}",
                    r, names[rng() % 7], i, memo(rng() % 3 == 0 ? 30 : 4).c_str());
    } else if (pick < 90) {
      std::snprintf(line, sizeof line, "{\"op\":\"delete\",\"recno\":%u}", 1 + static_cast<uint32_t>(rng() % records));
    } else {
      std::snprintf(line, sizeof line, "{\"op\":\"recall\",\"recno\":%u}", 1 + static_cast<uint32_t>(rng() % records));
    }
    ops.push_back(line);
  }
  return ops;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ravolin-kill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // Copies the table `from` (.dbf and .fpt, and .cdx when withIndex_) to
  // `to` in the folder; a write intent left beside an earlier copy goes.
  void copyTable(const std::string& from, const std::string& to) {
    std::vector<const char*> extensions{".dbf", ".fpt"};
    if (withIndex_) extensions.push_back(".cdx");
    for (const char* ext : extensions) {
      fs::copy_file(from + ext, file(to + ext), fs::copy_options::overwrite_existing);
      fs::permissions(file(to + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::remove(file(to + ".dbf.write-intent"));
  }
  // Opens the table for writing once, as the next run of the program
  // would: a write the kill stopped is settled.
  std::string settle(const std::string& base) {
    try {
      xbase::Table t;
      t.databaseName = dir_.string();
      t.tableName = base + ".dbf";
      t.tableType = xbase::TableType::SXFOX;
      t.open();
      std::string lines;
      for (const auto& w : t.warnings()) lines += w + "\n";
      return lines;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what() + "\n";
    }
  }
  void killApply();
  // The table's records as the engine reads them: deletion mark and every
  // field's shown text (memos whole), one record a line; or the error that
  // stopped the open or a read.
  std::string dump(const std::string& base) {
    std::string out;
    try {
      xbase::Table t;
      t.databaseName = dir_.string();
      t.tableName = base + ".dbf";
      t.tableType = xbase::TableType::SXFOX;
      t.readOnly = true;
      t.open();
      for (uint32_t r = 1; r <= t.recordCount(); ++r) {
        out += t.isDeleted(r) ? '*' : ' ';
        for (int f = 0; f < t.fieldCount(); ++f) {
          out += '|';
          t.appendAsString(r, f, out);
        }
        out += '\n';
      }
    } catch (const std::exception& e) {
      out += std::string("error: ") + e.what() + "\n";
    }
    return out;
  }

  fs::path dir_;
  bool withIndex_ = false;
};

TEST_F(KillTest, AKilledApplyLeavesASoundTableAtAWholeOperation) { killApply(); }

TEST_F(KillTest, AKilledApplyOfAnIndexedTableIsSettledByTheNextOpen) {
  withIndex_ = true;
  killApply();
}

void KillTest::killApply() {
  // The base table: the fixture's first 30 records, memos included.
  copyTable(std::string(RAVOLIN_FIXTURES) + "/cust_cdx", "base");
  int status = 0;
  {
    std::string head;
    Cli({"dump", "--format", "jsonl", std::string(RAVOLIN_FIXTURES) + "/cust_cdx.dbf"}, &status, file("fixture.jsonl"));
    ASSERT_EQ(status, 0);
    std::ifstream in(file("fixture.jsonl"));
    std::string line;
    for (int r = 0; r < 30 && std::getline(in, line); ++r) head += line + "\n";
    std::ofstream(file("head.jsonl")) << head;
    Cli({"zap", file("base.dbf")}, &status, file("zap.out"));
    ASSERT_EQ(status, 0);
    Cli({"apply", file("base.dbf"), file("head.jsonl")}, &status, file("apply.out"));
    ASSERT_EQ(status, 0);
  }

  std::mt19937 rng(20261212);
  const std::vector<std::string> ops = MakeScript(30, rng);
  {
    std::ofstream script(file("script.jsonl"));
    for (const auto& op : ops) script << op << "\n";
  }

  // The state after each whole operation, and how long the whole run takes.
  std::map<std::string, int> states;
  copyTable(file("base"), "step");
  std::string last = dump("step");
  states.emplace(last, 0);
  for (int k = 0; k < kOperations; ++k) {
    std::ofstream(file("one.jsonl"), std::ios::trunc) << ops[k] << "\n";
    Cli({"apply", file("step.dbf"), file("one.jsonl")}, &status, file("apply.out"));
    ASSERT_EQ(status, 0) << "operation " << k + 1 << ": " << ops[k];
    last = dump("step");
    states.emplace(last, k + 1);  // a no-op (recall of a live record) keeps the earlier number
  }
  copyTable(file("base"), "whole");
  const auto start = std::chrono::steady_clock::now();
  Cli({"apply", file("whole.dbf"), file("script.jsonl")}, &status, file("apply.out"));
  const auto runTime = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(status, 0);
  ASSERT_EQ(dump("whole"), last);

  // Kill at moments spread over the run. A child that finished before its
  // kill shortens the range (the machine may be faster than the first run
  // suggested); the trials go on until kTrials kills landed inside a run.
  double rangeMicros = static_cast<double>(
      std::max<long>(1000, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count()));
  int interrupted = 0;
  int settledWrites = 0;  // kills that stopped a write the next open settled
  for (int attempt = 0; attempt < 3 * kTrials && interrupted < kTrials; ++attempt) {
    const int trial = attempt;
    copyTable(file("base"), "victim");
    const long micros = static_cast<long>(std::uniform_real_distribution<double>(0, rangeMicros)(rng));
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      const std::string table = file("victim.dbf"), script = file("script.jsonl");
      ::execl(RAVOLIN_CLI, RAVOLIN_CLI, "apply", table.c_str(), script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    ::kill(pid, SIGKILL);
    int rc = 0;
    ::waitpid(pid, &rc, 0);
    if (WIFSIGNALED(rc)) ++interrupted;
    else rangeMicros *= 0.7;

    const std::string settled = withIndex_ ? settle("victim") : std::string();
    if (settled.find("was interrupted") != std::string::npos) ++settledWrites;
    EXPECT_EQ(settled.find("error:"), std::string::npos) << settled;
    const xbase::IntegrityReport report = xbase::CheckTable(file("victim.dbf"));
    EXPECT_TRUE(report.sound()) << "trial " << trial << " killed after " << micros << " us\n"
                                << settled << report.summary();
    const std::string now = dump("victim");
    auto it = states.find(now);
    EXPECT_NE(it, states.end()) << "trial " << trial << " killed after " << micros
                                << " us: the table is no whole-operation state:\n"
                                << now.substr(0, 2000);
    if (HasFailure()) {
      fs::copy_file(file("victim.dbf"), file("failed.dbf"), fs::copy_options::overwrite_existing);
      break;
    }
  }
  // Most kills must land inside the run, or the test proves little.
  EXPECT_GE(interrupted, kTrials / 2);
  if (withIndex_) std::printf("%d of %d kills stopped a write the next open settled\n", settledWrites, interrupted);
}

}  // namespace
