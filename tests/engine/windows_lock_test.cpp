// Two Windows processes at one table (built for Windows only; run under
// Wine): the share modes refuse an exclusive open against a shared one, and
// a record or header lock held by one process, at the byte offsets of the
// table's lock scheme, keeps the other out, in the FoxPro scheme (record
// lock at 0x40000000 + the record's file offset, header at 0x40000000) and
// the Clipper scheme (1,000,000,000 + record number, header at
// 1,000,000,000). The other process stands for any xBase program that
// locks the same bytes: the test program starts itself again as that
// process (see HolderMain).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>

#include "common/utf8_path.h"
#include "engine/base/platform_file.h"
#include "engine_test_util.h"

using namespace xbase;
using testutil::TempDir;

namespace {

constexpr char kRoleVariable[] = "RAVOLIN_LOCK_HOLDER";

// The same test program started again as the other process, its role
// (see HolderMain) in the environment; start() does not wait.
struct Holder {
  PROCESS_INFORMATION process{};
  bool start(const std::string& role) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowsLockHolder.Main";
    SetEnvironmentVariableW(ravolin::WideFromUtf8(kRoleVariable).c_str(), ravolin::WideFromUtf8(role).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const BOOL ok =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(ravolin::WideFromUtf8(kRoleVariable).c_str(), nullptr);
    return ok != 0;
  }
  int wait() {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }
};

// Runs the other process to its end: its exit code, -1 when it did not start.
int RunSelf(const std::string& role) {
  Holder other;
  return other.start(role) ? other.wait() : -1;
}

bool WaitForFile(const std::string& path, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (FileExists(path)) return true;
    Sleep(20);
  }
  return FileExists(path);
}

// True when this process can take the one byte at `offset` of `path` right
// now (the lock is dropped again at once).
bool CanLockNow(const std::string& path, uint64_t offset) {
  HANDLE h = CreateFileW(ravolin::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const BOOL got = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
  if (got) UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
  return got != 0;
}

struct Scheme {
  const char* name;
  TableType type;
  // The byte locked for record `recno` of a table with this layout.
  uint64_t (*recordByte)(uint32_t recno, uint32_t headerLength, uint32_t recordLength);
  uint64_t headerByte;
};

const Scheme kSchemes[] = {
    {"FoxPro", TableType::SXFOX,
     [](uint32_t recno, uint32_t headerLength, uint32_t recordLength) {
       return 0x40000000ull + headerLength + uint64_t{recno - 1} * recordLength;
     },
     0x40000000ull},
    {"Clipper", TableType::SXNTX,
     [](uint32_t recno, uint32_t, uint32_t) { return 1000000000ull + recno; }, 1000000000ull},
};

std::string MakeTable(const TempDir& dir, TableType type) {
  TableCreator c;
  const std::string path = dir.file("잠금.dbf");
  c.createNew(path, type, 2);
  c.createField("SEQ", "N", 6, 0);
  c.createField("NAME", "C", 10, 0);
  c.createExec();
  Table t;
  testutil::OpenTable(t, path, type, true);
  for (int i = 1; i <= 3; ++i) {
    t.append();
    t.setNumber(0, i);
    t.post();
  }
  return path;
}

// Role text: "open|PATH|exclusive(0/1)" tries an open and exits 0 (opened)
// or 3 (refused as Locked); "hold|PATH|OFFSET|DIR" locks one byte through
// the platform file, writes DIR/ready and keeps the lock until DIR/release
// appears.
std::vector<std::string> SplitRole(const std::string& role) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t bar; (bar = role.find('|', from)) != std::string::npos; from = bar + 1)
    parts.push_back(role.substr(from, bar - from));
  parts.push_back(role.substr(from));
  return parts;
}

int HolderMain(const std::string& role) {
  const std::vector<std::string> p = SplitRole(role);
  try {
    if (p.size() == 4 && p[0] == "open") {
      Table t;
      testutil::OpenTable(t, p[1], p[3] == "fox" ? TableType::SXFOX : TableType::SXNTX, p[2] == "1");
      return 0;
    }
    if (p.size() == 4 && p[0] == "hold") {
      PlatformFile f;
      f.open(p[1], true, OpenLock::Shared);
      const uint64_t offset = std::stoull(p[2]);
      f.lockRange(offset, 1);
      testutil::WriteFile(p[3] + "/ready", "1");
      if (!WaitForFile(p[3] + "/release", 60000)) return 5;
      f.unlockRange(offset, 1);
      return 0;
    }
  } catch (const Error& e) {
    return e.kind() == ErrorKind::Locked ? 3 : 4;
  }
  return 6;
}

// Starts the other process holding the byte at `offset` of `path`, checks
// that this process cannot take it (and runs `whileHeld`), then runs
// `write` on a thread: it must still wait after half a second, and finish
// once the other process lets go.
void ExpectToWaitForTheHolder(const TempDir& dir, const std::string& path, uint64_t offset,
                              const std::function<void()>& whileHeld, const std::function<void()>& write) {
  Holder other;
  ASSERT_TRUE(other.start("hold|" + path + "|" + std::to_string(offset) + "|" + dir.path()));
  ASSERT_TRUE(WaitForFile(dir.file("ready"), 30000));
  EXPECT_FALSE(CanLockNow(path, offset));
  whileHeld();
  auto done = std::async(std::launch::async, write);
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  testutil::WriteFile(dir.file("release"), "1");
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  done.get();
  EXPECT_EQ(other.wait(), 0);
}

}  // namespace

// The other process's body; skipped when the test program runs as itself.
TEST(WindowsLockHolder, Main) {
  // The role holds a UTF-8 path: read it wide (getenv gives the ANSI code page).
  wchar_t role[4096];
  const DWORD n = GetEnvironmentVariableW(ravolin::WideFromUtf8(kRoleVariable).c_str(), role, 4096);
  if (n == 0 || n >= 4096) GTEST_SKIP() << "runs only as the second process of the lock tests";
  std::exit(HolderMain(ravolin::Utf8FromWide(std::wstring_view(role, n))));
}

class WindowsLocks : public ::testing::TestWithParam<Scheme> {};

TEST_P(WindowsLocks, ExclusiveAndSharedOpensRefuseEachOther) {
  TempDir dir;
  const Scheme& s = GetParam();
  const std::string path = MakeTable(dir, s.type);
  const std::string type = s.type == TableType::SXFOX ? "fox" : "ntx";
  {
    Table shared;
    testutil::OpenTable(shared, path, s.type, false);
    EXPECT_EQ(RunSelf("open|" + path + "|0|" + type), 0);  // shared + shared
    EXPECT_EQ(RunSelf("open|" + path + "|1|" + type), 3);  // exclusive while shared
  }
  {
    Table alone;
    testutil::OpenTable(alone, path, s.type, true);
    EXPECT_EQ(RunSelf("open|" + path + "|0|" + type), 3);  // shared while exclusive
  }
  EXPECT_EQ(RunSelf("open|" + path + "|1|" + type), 0);  // free again after close
}

TEST_P(WindowsLocks, ARecordLockedByAnotherProcessKeepsTheWriteOut) {
  TempDir dir;
  const Scheme& s = GetParam();
  const std::string path = MakeTable(dir, s.type);
  Table t;
  testutil::OpenTable(t, path, s.type, false);
  const uint64_t record2 = s.recordByte(2, t.headerLength(), t.layout().recordLength);

  // Exactly record 2's byte is taken, not record 1's or 3's; the engine's
  // write of record 2 waits for the other process.
  const uint32_t length = t.layout().recordLength;
  ExpectToWaitForTheHolder(dir, path, record2, [&] {
    EXPECT_TRUE(CanLockNow(path, s.recordByte(1, t.headerLength(), length)));
    EXPECT_TRUE(CanLockNow(path, s.recordByte(3, t.headerLength(), length)));
  }, [&] {
    t.go(2);
    t.edit();
    t.setNumber(0, 22);
    t.post();
  });
  EXPECT_EQ(t.asNumber(2, 0), 22);
}

TEST_P(WindowsLocks, TheHeaderLockedByAnotherProcessKeepsAnAppendOut) {
  TempDir dir;
  const Scheme& s = GetParam();
  const std::string path = MakeTable(dir, s.type);
  Table t;
  testutil::OpenTable(t, path, s.type, false);

  ExpectToWaitForTheHolder(dir, path, s.headerByte, [] {}, [&] {
    t.append();
    t.setNumber(0, 4);
    t.post();
  });
  EXPECT_EQ(t.recordCount(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WindowsLocks, ::testing::ValuesIn(kSchemes),
                         [](const auto& info) { return std::string(info.param.name); });
