// The engine's one door to the operating system: opening, mapping, reading,
// writing, syncing and locking files. Everything else in the engine works on
// the bytes this class hands out, so a port to another system changes this
// file and its implementation only: platform_file_posix.cpp (Linux) or
// platform_file_win.cpp (Windows), chosen by CMake; platform_paths.cpp holds
// the file-name routines both share.
//
// Paths are UTF-8 everywhere. On Windows they are handed to the system's
// wide-character calls (so Korean names work whatever the ANSI code page),
// and '\\' separates names as well as '/'.
//
// Locks come in two kinds:
//  - the open lock, taken once for the life of the handle: shared for a
//    shared open, exclusive for an exclusive open, never waiting (a clash is
//    an Error of kind Locked). Linux: flock. Windows: the share mode of the
//    open, as other xBase programs there use it (a shared open denies
//    nobody, an exclusive one denies reading and writing to every other
//    handle);
//  - byte-range locks on offsets past the data (records, the header, the
//    memo file's header) held for the moment of one write in shared mode.
//    They wait for the other writer, who holds them only briefly. Linux:
//    open-file-description locks; Windows: LockFileEx on the same offsets,
//    so other Windows xBase programs locking there are kept out too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xbase {

enum class OpenLock { None, Shared, Exclusive };

// The fault seam: every write, truncate and rename of a table, memo or new
// file asks its FileFaults (when one is set) first. Tests install one that
// fails the Nth write or lets only part of it through (a torn sector), to
// stop the engine at every write and look at what the files hold then. The
// program itself never sets one.
class FileFaults {
 public:
  enum class Op { Write, Truncate, Rename };
  virtual ~FileFaults() = default;
  // How many of the `length` bytes of a write to `path` at `offset` reach
  // the file (Truncate and Rename: `length` 1, and 0 refuses). Fewer than
  // `length` writes that many and then fails with Error(IOError).
  virtual size_t permit(Op op, const std::string& path, uint64_t offset, size_t length) = 0;
  // The system error a write cut short reports (errno: EIO, ENOSPC for a
  // full disk); 0 gives a message that names no system error.
  virtual int errorCode() const { return 0; }
};

class PlatformFile {
 public:
  PlatformFile() = default;
  ~PlatformFile();
  PlatformFile(const PlatformFile&) = delete;
  PlatformFile& operator=(const PlatformFile&) = delete;
  PlatformFile(PlatformFile&& other) noexcept;
  PlatformFile& operator=(PlatformFile&& other) noexcept;

  // Opens an existing file. `writable` false opens read-only. Throws Error.
  void open(const std::string& path, bool writable, OpenLock lock);
  // Creates (or truncates) a file for writing.
  void create(const std::string& path);
  // Opens a file for writing, creating it empty when it does not exist (two
  // programs doing this at once share one file; nothing is truncated).
  void openOrCreate(const std::string& path);
  void close() noexcept;
  bool isOpen() const;
  bool writable() const { return writable_; }
  // Sends this handle's writes and truncations through `faults` (may be
  // null; not owned, must outlive the handle's writes).
  void setFaults(FileFaults* faults) { faults_ = faults; }
  FileFaults* faults() const { return faults_; }
  const std::string& path() const { return path_; }

  // Size of the file now (asks the system).
  uint64_t size() const;

  // The file mapped read-only; valid until the next remap() or close().
  // Writes through write() are visible in it (shared mapping).
  //
  // Another program may cut the file while it is mapped. Touching a page
  // the file no longer has would end the process (SIGBUS); instead a guard
  // puts zero-filled pages in the place of the vanished ones, from the first
  // page touched to the end of the mapping, and cutWhileMapped() turns true.
  // Bytes past the file's end thus read as zeros, never fatally; a reader
  // that must tell them from data compares what it read with size() at its
  // batch boundaries (one system call per batch, not per record).
  const uint8_t* data() const { return map_; }
  uint64_t mappedSize() const { return mapSize_; }
  // Maps the file again at its current size (after it grew or shrank).
  // On Linux the mapping reserves room beyond the end, so a file that grows
  // by appends rarely needs a new one (see grownTo); Windows maps no byte
  // past the end (a larger mapping would extend the file), so there growth
  // maps anew.
  void remap();
  // True when a page of the present mapping vanished under a read because
  // the file was cut by another program (see data()); false again after
  // remap().
  bool cutWhileMapped() const;
  // The file now has `size` bytes because this handle wrote them: extends
  // the readable part of the mapping, mapping anew only when the reserve
  // is used up.
  void grownTo(uint64_t size);

  // Lets write() store bytes that fall inside the mapped file straight into
  // the (then writable) mapping instead of asking the system for each write:
  // the file's bytes change at once just the same, for readers and for a
  // process killed right after. Meant for a handle that is the file's only
  // writer and writes many small pieces (an index kept up to date); writes
  // that extend the file, and every write while faults are set, still go
  // through the system.
  void setMappedWrites(bool on);

  // Reads exactly `length` bytes at `offset`; throws Error when the file is
  // shorter or the system refuses.
  void read(uint64_t offset, void* buffer, size_t length) const;
  void write(uint64_t offset, const void* buffer, size_t length);
  // Windows refuses to shorten a mapped file: there the mapping is released
  // first and made again after, so data() may change.
  void truncate(uint64_t length);
  void sync();

  // Byte-range lock for a write in shared mode (waits for other holders).
  void lockRange(uint64_t offset, uint64_t length);
  void unlockRange(uint64_t offset, uint64_t length) noexcept;

 private:
  void unmap() noexcept;

#ifdef _WIN32
  void* handle_ = nullptr;   // the file's HANDLE; null when closed
  void* mapping_ = nullptr;  // the file-mapping object behind map_, null without one
#else
  int fd_ = -1;
#endif
  bool writable_ = false;
  std::string path_;
  const uint8_t* map_ = nullptr;
  uint64_t mapSize_ = 0;      // bytes of the file readable through map_
  uint64_t mapCapacity_ = 0;  // bytes mapped (the file's size and a reserve)
  bool mappedWrites_ = false;  // the mapping is writable and write() uses it
  int guardSlot_ = -1;  // the mapping's place in the cut guard's registry, -1 unguarded
  FileFaults* faults_ = nullptr;
};

// Holds a byte-range lock for one scope (a no-op when `active` is false).
class RangeLock {
 public:
  RangeLock(PlatformFile& file, uint64_t offset, uint64_t length, bool active)
      : file_(file), offset_(offset), length_(length), active_(active) {
    if (active_) file_.lockRange(offset_, length_);
  }
  ~RangeLock() {
    if (active_) file_.unlockRange(offset_, length_);
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

 private:
  PlatformFile& file_;
  uint64_t offset_, length_;
  bool active_;
};

bool FileExists(const std::string& path);
void RemoveFile(const std::string& path) noexcept;
// Renames `from` over `to` (atomically, on one file system). Throws Error.
// Windows: MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
// Windows refuses to replace a file that is mapped or open without delete
// sharing, so callers close the target's handles first.
void RenameFile(const std::string& from, const std::string& to, FileFaults* faults = nullptr);
// Whether the system renames a file over one that is open. Linux does;
// Windows refuses to replace a file that is open (or mapped), so there a
// caller holding the target closes it just before the rename.
#ifdef _WIN32
inline constexpr bool kRenameOverOpenFile = false;
#else
inline constexpr bool kRenameOverOpenFile = true;
#endif

// A new empty file beside `target` under a unique hidden name
// (".NAME.XXXXXX"), with the permissions any new file of the user gets;
// gives its path. Throws Error naming the folder when none can be made.
std::string CreateFileBeside(const std::string& target);
// A new empty folder, private to the user, in the user's temporary folder,
// named PREFIX-XXXXXX; gives its path. Throws Error when none can be made.
std::string MakeTempDirectory(const std::string& prefix);
// Gives `from` the name `to` unless `to` exists (Error "TO: the file
// exists"); the check and the move are one step where the system allows it.
void MoveWithoutReplacing(const std::string& from, const std::string& to);
// Flushes a directory's entries to disk, so that files created, renamed or
// removed in it stay so after a power loss. Throws Error. (Windows: nothing
// to do; its renames are written through, see RenameFile.)
void SyncDirectory(const std::string& dir);
// The size and last-change time (nanoseconds since 1970) of a regular file;
// false when there is none.
bool FileStamp(const std::string& path, uint64_t* size, int64_t* modifiedNs);
// The entries of a directory (names only); empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);
// `dir`/`name` when it exists, else an entry of `dir` whose name equals
// `name` without regard to ASCII case; "" when there is none.
std::string FindFileNoCase(const std::string& dir, const std::string& name);

// File names, with '/' as the separator.
std::string JoinPath(const std::string& dir, const std::string& name);
void SplitPath(const std::string& path, std::string* dir, std::string* file);
std::string StripExtension(const std::string& file);
std::string FileBaseName(const std::string& path);
// The extension of `path` from its last dot, in ASCII lower case ("" without one).
std::string LowerExtension(const std::string& path);

}  // namespace xbase
