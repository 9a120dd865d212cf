// The platform file on Windows: the wide-character API from UTF-8 paths,
// share modes for the open lock, LockFileEx for the byte-range locks,
// file mappings, MoveFileExW for replace-by-rename and FlushFileBuffers.
#include "engine/base/platform_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "common/utf8_path.h"
#include "engine/base/error.h"

namespace xbase {

namespace {

std::string SystemMessage(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? ravolin::Utf8FromWide(std::wstring_view(text, n))
                                                  : "system error " + std::to_string(err);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message;
}

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path, DWORD err) {
  throw Error(ErrorKind::IOError, what + " " + path + ": " + SystemMessage(err));
}

// A cut short write of the fault seam names an errno value (EIO, ENOSPC).
[[noreturn]] void ThrowFault(const std::string& what, const std::string& path, int errnoValue) {
  throw Error(ErrorKind::IOError, what + " " + path + ": " + std::strerror(errnoValue));
}

std::wstring Wide(const std::string& path) { return ravolin::WideFromUtf8(path); }

HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Every handle lets others read and write, as xBase programs sharing a
// table expect, and lets a pack or reindex of another handle replace the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The files this process holds exclusively, by full path in upper case.
// Windows refuses a second open of a file held with share mode 0 even to
// the process holding it, but the engine opens a held table again without
// an open lock (a pack reading the old table, the check beside an open
// table); such an open shares the holder's file object instead (which is
// what it would be allowed on Linux). The platform layer's one registry,
// like the cut guard's on Linux.
struct ExclusiveHolders {
  std::mutex mutex;
  std::map<std::wstring, HANDLE> byPath;
};

ExclusiveHolders& Holders() {
  static ExclusiveHolders holders;
  return holders;
}

std::wstring HolderKey(const std::string& path) {
  const std::wstring wide = Wide(path);
  wchar_t full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
  std::wstring key = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : wide;
  for (wchar_t& c : key)
    if (c == L'/') c = L'\\';
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

// A handle of this process's exclusive holder of `path`, or null.
HANDLE DuplicateHolder(const std::string& path) {
  ExclusiveHolders& holders = Holders();
  std::lock_guard<std::mutex> lock(holders.mutex);
  const auto it = holders.byPath.find(HolderKey(path));
  if (it == holders.byPath.end()) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), it->second, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

void ForgetHolder(HANDLE h) {
  ExclusiveHolders& holders = Holders();
  std::lock_guard<std::mutex> lock(holders.mutex);
  for (auto it = holders.byPath.begin(); it != holders.byPath.end();) {
    if (it->second == h) it = holders.byPath.erase(it);
    else ++it;
  }
}

}  // namespace

PlatformFile::~PlatformFile() { close(); }

PlatformFile::PlatformFile(PlatformFile&& other) noexcept { *this = std::move(other); }

PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    mapping_ = std::exchange(other.mapping_, nullptr);
    writable_ = std::exchange(other.writable_, false);
    path_ = std::move(other.path_);
    map_ = std::exchange(other.map_, nullptr);
    mapSize_ = std::exchange(other.mapSize_, 0);
    mapCapacity_ = std::exchange(other.mapCapacity_, 0);
    mappedWrites_ = std::exchange(other.mappedWrites_, false);
    guardSlot_ = std::exchange(other.guardSlot_, -1);
    faults_ = std::exchange(other.faults_, nullptr);
  }
  return *this;
}

bool PlatformFile::isOpen() const { return handle_ != nullptr; }

void PlatformFile::open(const std::string& path, bool writable, OpenLock lock) {
  close();
  // The open lock is the share mode: an exclusive open lets nobody else in
  // (and fails while anybody is in); a shared one denies nobody.
  const DWORD share = lock == OpenLock::Exclusive ? 0 : kShareAll;
  const DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
  HANDLE h = OpenHandle(path, access, share, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE && lock == OpenLock::None && GetLastError() == ERROR_SHARING_VIOLATION) {
    if (HANDLE held = DuplicateHolder(path)) h = held;
    else SetLastError(ERROR_SHARING_VIOLATION);
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION && lock != OpenLock::None)
      throw Error(ErrorKind::Locked,
                  lock == OpenLock::Exclusive
                      ? "cannot open " + path + " exclusively: another program has it open"
                      : "cannot open " + path + ": another program has it open exclusively");
    ThrowIo("cannot open", path, err);
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw Error(ErrorKind::IOError, "cannot open " + path + ": not a regular file");
  }
  handle_ = h;
  writable_ = writable;
  path_ = path;
  if (lock == OpenLock::Exclusive) {
    ExclusiveHolders& holders = Holders();
    std::lock_guard<std::mutex> guard(holders.mutex);
    holders.byPath[HolderKey(path)] = h;
  }
  remap();
}

void PlatformFile::create(const std::string& path) {
  close();
  HANDLE h = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) ThrowIo("cannot create", path, GetLastError());
  handle_ = h;
  writable_ = true;
  path_ = path;
}

void PlatformFile::openOrCreate(const std::string& path) {
  close();
  HANDLE h = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) ThrowIo("cannot open", path, GetLastError());
  handle_ = h;
  writable_ = true;
  path_ = path;
}

void PlatformFile::close() noexcept {
  unmap();
  // Closing the handle also drops its byte-range locks.
  if (handle_ != nullptr) {
    ForgetHolder(AsHandle(handle_));
    CloseHandle(AsHandle(handle_));
  }
  handle_ = nullptr;
  writable_ = false;
  mappedWrites_ = false;
}

uint64_t PlatformFile::size() const {
  LARGE_INTEGER n{};
  if (handle_ == nullptr || !GetFileSizeEx(AsHandle(handle_), &n)) return 0;
  return static_cast<uint64_t>(n.QuadPart);
}

void PlatformFile::unmap() noexcept {
  if (map_ != nullptr) UnmapViewOfFile(map_);
  if (mapping_ != nullptr) CloseHandle(AsHandle(mapping_));
  map_ = nullptr;
  mapping_ = nullptr;
  mapSize_ = 0;
  mapCapacity_ = 0;
}

void PlatformFile::remap() {
  unmap();
  const uint64_t n = size();
  // A mapping larger than the file would extend it, and an empty file has
  // none: exactly the file's bytes are mapped, and growth maps anew.
  if (n == 0) return;
  const bool write = mappedWrites_ && writable_;
  HANDLE m = CreateFileMappingW(AsHandle(handle_), nullptr, write ? PAGE_READWRITE : PAGE_READONLY,
                                static_cast<DWORD>(n >> 32), static_cast<DWORD>(n), nullptr);
  if (m == nullptr) ThrowIo("cannot map", path_, GetLastError());
  void* p = MapViewOfFile(m, write ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(n));
  if (p == nullptr) {
    const DWORD err = GetLastError();
    CloseHandle(m);
    ThrowIo("cannot map", path_, err);
  }
  mapping_ = m;
  map_ = static_cast<const uint8_t*>(p);
  mapSize_ = n;
  mapCapacity_ = n;
}

// Windows refuses to shorten a file another handle has mapped, so a mapped
// file is never cut under a reader: there is nothing to guard.
bool PlatformFile::cutWhileMapped() const { return false; }

void PlatformFile::grownTo(uint64_t n) {
  if (map_ != nullptr && n <= mapCapacity_) {
    mapSize_ = std::max(mapSize_, n);
    return;
  }
  remap();
}

void PlatformFile::read(uint64_t offset, void* buffer, size_t length) const {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!ReadFile(AsHandle(handle_), out, ask, &got, &at)) {
      const DWORD err = GetLastError();
      if (err != ERROR_HANDLE_EOF) ThrowIo("cannot read", path_, err);
      got = 0;
    }
    if (got == 0)
      throw Error(ErrorKind::Corruption,
                  path_ + " ends before offset " + std::to_string(offset + length));
    out += got;
    offset += got;
    length -= got;
  }
}

void PlatformFile::write(uint64_t offset, const void* buffer, size_t length) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  if (mappedWrites_ && faults_ == nullptr && map_ != nullptr && offset <= mapSize_ &&
      length <= mapSize_ - offset) {
    std::memcpy(const_cast<uint8_t*>(map_) + offset, in, length);
    return;
  }
  bool cut = false;
  if (faults_ != nullptr) {
    size_t allowed = faults_->permit(FileFaults::Op::Write, path_, offset, length);
    cut = allowed < length;
    if (cut) length = allowed;
  }
  while (length > 0) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    if (!WriteFile(AsHandle(handle_), in, ask, &put, &at)) ThrowIo("cannot write", path_, GetLastError());
    in += put;
    offset += put;
    length -= put;
  }
  if (cut) {
    if (faults_->errorCode() != 0) ThrowFault("cannot write", path_, faults_->errorCode());
    throw Error(ErrorKind::IOError, "cannot write " + path_ + ": the write was cut short");
  }
}

void PlatformFile::truncate(uint64_t length) {
  if (faults_ != nullptr && faults_->permit(FileFaults::Op::Truncate, path_, length, 1) == 0) {
    if (faults_->errorCode() != 0) ThrowFault("cannot truncate", path_, faults_->errorCode());
    throw Error(ErrorKind::IOError, "cannot truncate " + path_ + ": refused");
  }
  // Windows will not cut a file under this handle's own view: the view goes
  // first and comes back at the new size.
  const bool wasMapped = map_ != nullptr;
  if (wasMapped && length < mapCapacity_) unmap();
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  const bool ok = SetFileInformationByHandle(AsHandle(handle_), FileEndOfFileInfo, &end, sizeof end);
  const DWORD err = ok ? 0 : GetLastError();
  if (wasMapped && map_ == nullptr) remap();
  if (!ok) ThrowIo("cannot truncate", path_, err);
}

void PlatformFile::sync() {
  if (handle_ == nullptr) return;
  // Bytes written through the view reach the file's cache first.
  if (map_ != nullptr && mappedWrites_ && !FlushViewOfFile(map_, 0))
    ThrowIo("cannot sync", path_, GetLastError());
  if (writable_ && !FlushFileBuffers(AsHandle(handle_))) ThrowIo("cannot sync", path_, GetLastError());
}

void PlatformFile::lockRange(uint64_t offset, uint64_t length) {
  // Locks belong to the handle, like the open-file-description locks on
  // Linux; without LOCKFILE_FAIL_IMMEDIATELY the call waits for the holder.
  OVERLAPPED at = At(offset);
  if (!LockFileEx(AsHandle(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, static_cast<DWORD>(length),
                  static_cast<DWORD>(length >> 32), &at))
    ThrowIo("cannot lock a range of", path_, GetLastError());
}

void PlatformFile::unlockRange(uint64_t offset, uint64_t length) noexcept {
  OVERLAPPED at = At(offset);
  UnlockFileEx(AsHandle(handle_), 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FileStamp(const std::string& path, uint64_t* size, int64_t* modifiedNs) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  // FILETIME counts 100-nanosecond steps.
  const uint64_t ticks = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
  *modifiedNs = static_cast<int64_t>(ticks) * 100;
  return true;
}

void RemoveFile(const std::string& path) noexcept {
  try {
    DeleteFileW(Wide(path).c_str());
  } catch (...) {
    // Only the conversion can throw (out of memory): the file stays.
  }
}

void RenameFile(const std::string& from, const std::string& to, FileFaults* faults) {
  if (faults != nullptr && faults->permit(FileFaults::Op::Rename, to, 0, 1) == 0)
    throw Error(ErrorKind::IOError, "cannot rename " + from + " to " + to + ": refused");
  // Write-through: the call returns once the rename is on disk, which is
  // what SyncDirectory does after a rename on Linux.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    throw Error(ErrorKind::IOError, "cannot rename " + from + " to " + to + ": " + SystemMessage(err));
  }
}

std::string CreateFileBeside(const std::string& target) {
  std::string dir, file;
  SplitPath(target, &dir, &file);
  static std::atomic<uint32_t> counter{0};
  std::random_device seed;
  std::mt19937 rng(seed() ^ GetCurrentProcessId() ^ counter.fetch_add(1));
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  DWORD err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && err == ERROR_FILE_EXISTS; ++attempt) {
    std::string name = "." + file + ".";
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[rng() % (sizeof kLetters - 1)]);
    const std::string path = JoinPath(dir, name);
    HANDLE h = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    err = GetLastError();
  }
  ThrowIo("cannot create a file in", dir.empty() ? std::string(".") : dir, err);
}

std::string MakeTempDirectory(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) ThrowIo("cannot find the temporary folder for", prefix, GetLastError());
  std::string dir = ravolin::Utf8FromWide(std::wstring_view(temp, n));
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  std::random_device seed;
  std::mt19937 rng(seed() ^ GetCurrentProcessId());
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  DWORD err = ERROR_ALREADY_EXISTS;
  std::string path;
  for (int attempt = 0; attempt < 100 && err == ERROR_ALREADY_EXISTS; ++attempt) {
    path = JoinPath(dir, prefix + "-");
    for (int i = 0; i < 6; ++i) path.push_back(kLetters[rng() % (sizeof kLetters - 1)]);
    if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return path;
    err = GetLastError();
  }
  ThrowIo("cannot make a temporary folder", path, err);
}

void MoveWithoutReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists: the
  // check and the move are one step.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return;
  const DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
    throw Error(ErrorKind::IOError, to + ": the file exists");
  throw Error(ErrorKind::IOError, to + ": " + SystemMessage(err));
}

void SyncDirectory(const std::string&) {
  // Windows has no handle to flush a folder's entries through; renames are
  // written through (RenameFile) and new files' entries reach the disk with
  // their first flushed write.
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(Wide(JoinPath(dir.empty() ? "." : dir, "*")).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(ravolin::Utf8FromWide(entry.cFileName));
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

}  // namespace xbase
