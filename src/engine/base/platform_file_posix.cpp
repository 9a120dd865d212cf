/*
 * Implements PlatformFile and the file-name helpers on POSIX with plain descriptors. open() checks
 * that the file is regular, takes a non-blocking flock when asked and maps the file, while
 * create() and openOrCreate() leave the handle unmapped until remap(). The mapping is shared and
 * registered with the cut guard, and on a writable handle it reserves room past the end, so
 * grownTo() can widen mapSize_ without mapping again. read() and write() go through pread and
 * pwrite, except that write() may copy straight into a writable mapping; every write, truncate and
 * rename asks the FileFaults first when one is set.
 */
#include "engine/base/platform_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/base/error.h"
#include "engine/base/map_guard.h"

namespace xbase {

namespace {

std::string SystemMessage(int err) { return std::strerror(err); }

// Each system failure becomes an IOError reading "WHAT PATH: message", for example "cannot open
// a.dbf: No such file or directory".
[[noreturn]] void ThrowIo(const std::string& what, const std::string& path, int err) {
  throw Error(ErrorKind::IOError, what + " " + path + ": " + SystemMessage(err));
}

}  // namespace

PlatformFile::~PlatformFile() { close(); }

PlatformFile::PlatformFile(PlatformFile&& other) noexcept { *this = std::move(other); }

// Closes this handle first, then takes every field of `other` and leaves it closed (fd -1, no
// mapping, no guard slot), so its destructor releases nothing a second time.
PlatformFile& PlatformFile::operator=(PlatformFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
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

void PlatformFile::open(const std::string& path, bool writable, OpenLock lock) {
  close();
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) ThrowIo("cannot open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(ErrorKind::IOError, "cannot open " + path + ": not a regular file");
  }
  if (lock != OpenLock::None) {
    // flock locks belong to the open file description, so two opens inside
    // one process clash exactly like two processes do.
    int op = (lock == OpenLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; that case
    // becomes a Locked error, and any other failure becomes an IOError.
    if (::flock(fd, op) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK)
        throw Error(ErrorKind::Locked,
                    lock == OpenLock::Exclusive
                        ? "cannot open " + path + " exclusively: another program has it open"
                        : "cannot open " + path + ": another program has it open exclusively");
      ThrowIo("cannot lock", path, err);
    }
  }
  fd_ = fd;
  writable_ = writable;
  path_ = path;
  // Maps the file at once, so data() is ready when open() returns.
  remap();
}

// Leaves the file unmapped: data() is null and mappedSize() is 0 until remap() or grownTo() is
// called.
void PlatformFile::create(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowIo("cannot create", path, errno);
  fd_ = fd;
  writable_ = true;
  path_ = path;
}

void PlatformFile::openOrCreate(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) ThrowIo("cannot open", path, errno);
  fd_ = fd;
  writable_ = true;
  path_ = path;
}

bool PlatformFile::isOpen() const { return fd_ >= 0; }

// Unmaps before closing the descriptor; on a handle that is already closed it changes nothing.
void PlatformFile::close() noexcept {
  unmap();
  if (fd_ >= 0) ::close(fd_);  // also drops the flock and the OFD locks
  fd_ = -1;
  writable_ = false;
  mappedWrites_ = false;
}

// Gives 0 for a closed handle or a failed fstat, the same as for an empty file.
uint64_t PlatformFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Frees the guard slot before munmap, as the slot's rules require, so the handler never answers a
// fault in a range no longer mapped here.
void PlatformFile::unmap() noexcept {
  UnguardMapping(guardSlot_);
  guardSlot_ = -1;
  if (map_ != nullptr) ::munmap(const_cast<uint8_t*>(map_), mapCapacity_);
  map_ = nullptr;
  mapSize_ = 0;
  mapCapacity_ = 0;
}

void PlatformFile::remap() {
  unmap();
  uint64_t n = size();
  // A read-only empty file is left unmapped; a writable empty one is still mapped, so its reserve
  // can take appends.
  if (n == 0 && !writable_) return;
  // Pages past the end of the file are never touched (mapSize_ bounds every
  // read); they become readable as this handle's writes extend the file.
  uint64_t reserve = writable_ ? std::max<uint64_t>(1u << 20, n / 4) : 0;
  // For example, a writable 10 MiB file gets max(1 MiB, 2.5 MiB) = 2.5 MiB more. A writable
  // 5,000-byte file gets 1,048,576 more, and 1,053,576 rounded up to a multiple of 4,096 gives a
  // capacity of 1,056,768. A read-only handle maps its size alone, rounded up.
  uint64_t capacity = (n + reserve + 4095) & ~uint64_t{4095};
  if (capacity == 0) return;
  const int protection = PROT_READ | (mappedWrites_ ? PROT_WRITE : 0);
  // MAP_SHARED makes bytes written with pwrite show up in the mapping and makes bytes copied into
  // the mapping reach the file.
  void* p = ::mmap(nullptr, capacity, protection, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) ThrowIo("cannot map", path_, errno);
  ::madvise(p, capacity, MADV_SEQUENTIAL);
  map_ = static_cast<const uint8_t*>(p);
  mapSize_ = n;
  mapCapacity_ = capacity;
  // GuardMapping gives -1 when its registry is full; the mapping then works unguarded and
  // cutWhileMapped() stays false.
  guardSlot_ = GuardMapping(p, capacity, protection);
}

bool PlatformFile::cutWhileMapped() const { return MapWasCut(guardSlot_); }

void PlatformFile::grownTo(uint64_t n) {
  // After a cut the guard's zero pages stand where the file's pages were;
  // bytes written since must be mapped anew to be seen.
  if (map_ != nullptr && n <= mapCapacity_ && !cutWhileMapped()) {
    // With capacity 1,056,768 and mapSize_ 5,000, grownTo(6,000) widens mapSize_ to 6,000, while
    // grownTo(2,000,000) maps anew; a smaller n never shrinks it.
    mapSize_ = std::max(mapSize_, n);
    return;
  }
  remap();
}

// Loops because pread may return fewer bytes than asked; EINTR repeats the same call.
void PlatformFile::read(uint64_t offset, void* buffer, size_t length) const {
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo("cannot read", path_, errno);
    }
    // Zero bytes means the file ended first. offset + length stays the end of the requested range
    // as both advance: 100 bytes at 4,000 that stop after 30 still report 4,100.
    if (n == 0)
      throw Error(ErrorKind::Corruption,
                  path_ + " ends before offset " + std::to_string(offset + length));
    out += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
}

void PlatformFile::write(uint64_t offset, const void* buffer, size_t length) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  // The mapped path needs the whole range inside mapSize_, and comparing length with mapSize_ -
  // offset avoids an overflowing offset + length. With mapSize_ 1,000, offset 990 and length 20,
  // the write goes to pwrite and extends the file.
  if (mappedWrites_ && faults_ == nullptr && map_ != nullptr && offset <= mapSize_ &&
      length <= mapSize_ - offset) {
    std::memcpy(const_cast<uint8_t*>(map_) + offset, in, length);
    // A page that vanished under the copy took it into a zero page, not
    // the file: the write did not land.
    if (cutWhileMapped())
      throw Error(ErrorKind::IOError, "cannot write " + path_ + ": another program cut the file while it was written");
    return;
  }
  // Under faults the first `allowed` bytes are really written and then the write fails, which
  // leaves a torn write in the file.
  bool cut = false;
  if (faults_ != nullptr) {
    size_t allowed = faults_->permit(FileFaults::Op::Write, path_, offset, length);
    cut = allowed < length;
    if (cut) length = allowed;
  }
  while (length > 0) {
    ssize_t n = ::pwrite(fd_, in, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowIo("cannot write", path_, errno);
    }
    in += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  if (cut) {
    // A nonzero errorCode becomes its strerror text (ENOSPC, for one); otherwise the message only
    // says the write was cut short.
    if (faults_->errorCode() != 0) ThrowIo("cannot write", path_, faults_->errorCode());
    throw Error(ErrorKind::IOError, "cannot write " + path_ + ": the write was cut short");
  }
}

void PlatformFile::truncate(uint64_t length) {
  // Truncate passes the new length as the offset and 1 as the length; a permit of 0 refuses before
  // the file changes.
  if (faults_ != nullptr && faults_->permit(FileFaults::Op::Truncate, path_, length, 1) == 0) {
    if (faults_->errorCode() != 0) ThrowIo("cannot truncate", path_, faults_->errorCode());
    throw Error(ErrorKind::IOError, "cannot truncate " + path_ + ": refused");
  }
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) ThrowIo("cannot truncate", path_, errno);
  // Bytes cut off must no longer be written through the mapping.
  if (mappedWrites_ && length < mapSize_) mapSize_ = length;
}

void PlatformFile::sync() {
  // fdatasync flushes the data and the metadata needed to read it back, such as the size, but not
  // the times.
  if (fd_ >= 0 && ::fdatasync(fd_) != 0) ThrowIo("cannot sync", path_, errno);
}

void PlatformFile::lockRange(uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  // A length of 0 would lock from offset to any end of the file, because fcntl reads l_len 0 that
  // way.
  fl.l_len = static_cast<off_t>(length);
  // Open-file-description locks: owned by this handle, not the process, so
  // closing another handle of the same file never drops them.
  while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
    // A signal during the wait repeats it; any other failure throws.
    if (errno != EINTR) ThrowIo("cannot lock a range of", path_, errno);
  }
}

// Failures are ignored; the lock also goes when the descriptor closes.
void PlatformFile::unlockRange(uint64_t offset, uint64_t length) noexcept {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// Directories and other entries that are not regular files count as absent.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Failures, a missing file among them, are ignored.
void RemoveFile(const std::string& path) noexcept { ::unlink(path.c_str()); }

void RenameFile(const std::string& from, const std::string& to, FileFaults* faults) {
  // The fault seam is asked about the target name, not the source.
  if (faults != nullptr && faults->permit(FileFaults::Op::Rename, to, 0, 1) == 0)
    throw Error(ErrorKind::IOError, "cannot rename " + from + " to " + to + ": refused");
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    throw Error(ErrorKind::IOError, "cannot rename " + from + " to " + to + ": " + SystemMessage(err));
  }
}

// Target data/T.DBF gives data/.T.DBF.XXXXXX with the X's filled in by mkstemp. umask can only be
// read by setting it, so it is set to 0 and put back; with mask 022 the file gets 0644.
std::string CreateFileBeside(const std::string& target) {
  std::string dir, file;
  SplitPath(target, &dir, &file);
  std::string pattern = JoinPath(dir, "." + file + ".XXXXXX");
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) ThrowIo("cannot create a file in", dir.empty() ? std::string(".") : dir, errno);
  // mkstemp makes the file private (0600); it gets the mode any new file of
  // the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  return pattern;
}

std::string MakeTempDirectory(const std::string& prefix) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
  // When the system's temporary folder cannot be found, /tmp is used.
  if (ec) pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp creates the folder with mode 0700, which keeps it private to the user.
  if (::mkdtemp(pattern.data()) == nullptr) ThrowIo("cannot make a temporary folder", pattern, errno);
  return pattern;
}

void MoveWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  // RENAME_NOREPLACE moves only when `to` is absent. EINVAL, ENOSYS and ENOTSUP mean the kernel or
  // file system lacks the flag, and those cases fall through to the link path.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) throw Error(ErrorKind::IOError, to + ": the file exists");
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw Error(ErrorKind::IOError, to + ": " + SystemMessage(errno));
#endif
  // A hard link claims the name atomically too; file systems without links
  // get a check followed by the move.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  // EEXIST from link means the name is taken; any other link failure, such as a file system
  // without hard links, falls back to a check followed by a plain rename.
  if (errno == EEXIST) throw Error(ErrorKind::IOError, to + ": the file exists");
  std::error_code ec;
  if (std::filesystem::exists(to, ec)) throw Error(ErrorKind::IOError, to + ": the file exists");
  if (std::rename(from.c_str(), to.c_str()) != 0) throw Error(ErrorKind::IOError, to + ": " + SystemMessage(errno));
}

void SyncDirectory(const std::string& dir) {
  const std::string d = dir.empty() ? "." : dir;
  int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // fsync on the directory's own descriptor flushes its entries; an empty dir stands for the
  // current one.
  if (fd < 0) ThrowIo("cannot open the directory", d, errno);
  const int rc = ::fsync(fd);
  // errno is saved before close, which may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) ThrowIo("cannot sync the directory", d, err);
}

bool FileStamp(const std::string& path, uint64_t* size, int64_t* modifiedNs) {
  struct stat st {};
  // Entries that are not regular files give false. The time is seconds times 10^9 plus
  // nanoseconds: 2 s and 5 ns give 2,000,000,005.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  *modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Names come in readdir's order, "." and ".." included, and a directory that cannot be opened
// gives an empty list.
std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

}  // namespace xbase
