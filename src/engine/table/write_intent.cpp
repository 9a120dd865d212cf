// The write intent record: its bytes (layout in write_intent.h), the file
// beside the table and its lock.
#include "engine/table/write_intent.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_order.h"
#include "engine/base/error.h"

namespace xbase {

namespace {

constexpr uint8_t kMagic[4] = {'R', 'V', 'W', 'I'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
// The state byte's offset, shared by Decode, write and setState.
constexpr size_t kStateOffset = 5;
// Past any intent: a record is at most 64 KB twice.
constexpr uint64_t kLockOffset = 0x40000000u;

// 32-bit FNV-1a. The seed parameter lets the hash of the header continue into the images, giving
// one checksum over both.
uint32_t Fnv1a(const uint8_t* p, size_t n, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// The intent in `bytes` (a whole file's content); State::None unless it is
// whole and this program's.
WriteIntent Decode(const uint8_t* bytes, uint64_t size) {
  WriteIntent intent;
  // A file too short for the header, or with the wrong magic or version, holds no intent.
  if (size < kHeaderSize || std::memcmp(bytes, kMagic, 4) != 0 || bytes[4] != kVersion) return intent;
  const uint8_t state = bytes[kStateOffset];
  const uint8_t op = bytes[6];
  const uint32_t length = Le32(bytes + 16);
  // An unknown state or operation, or images that would run past the end of the file, also give
  // None. State 0 (cleared) is never returned as an intent.
  if (state == 0 || state > 2 || op < 1 || op > 3 || kHeaderSize + uint64_t{length} * 2 > size) return intent;
  // The sum covers the 14 bytes 6..19 and then both images, leaving out the state byte at 5 and
  // the checksum itself.
  const uint32_t sum = Fnv1a(bytes + kHeaderSize, size_t{length} * 2, Fnv1a(bytes + 6, 14));
  if (sum != Le32(bytes + 20)) return intent;
  intent.state = static_cast<WriteIntent::State>(state);
  intent.op = static_cast<WriteIntent::Op>(op);
  intent.recno = Le32(bytes + 8);
  intent.recordsBefore = Le32(bytes + 12);
  intent.before.assign(bytes + kHeaderSize, bytes + kHeaderSize + length);
  intent.after.assign(bytes + kHeaderSize + length, bytes + kHeaderSize + 2 * size_t{length});
  return intent;
}

}  // namespace

std::string WriteIntent::describe() const {
  switch (op) {
    case Op::Append: return "the append of record " + std::to_string(recno);
    case Op::Update: return "the change of record " + std::to_string(recno);
    case Op::Zap: return "the removal of every record";
  }
  // Reached only for an operation value outside the enum.
  return "a write";
}

std::string WriteIntentPath(const std::string& tablePath) { return tablePath + ".write-intent"; }

WriteIntent PeekWriteIntent(const std::string& tablePath) {
  const std::string path = WriteIntentPath(tablePath);
  if (!FileExists(path)) return {};
  try {
    PlatformFile f;
    // Opened without a lock; an Error while opening or mapping counts as no intent.
    f.open(path, false, OpenLock::None);
    return Decode(f.data(), f.mappedSize());
  } catch (const Error&) {
    return {};
  }
}

void IntentFile::open(const std::string& tablePath, FileFaults* faults) {
  file_.openOrCreate(WriteIntentPath(tablePath));
  file_.setFaults(faults);
}

void IntentFile::lock() { file_.lockRange(kLockOffset, 1); }
void IntentFile::unlock() noexcept { file_.unlockRange(kLockOffset, 1); }

WriteIntent IntentFile::read() const {
  const uint64_t size = file_.size();
  // A file shorter than the header, such as a just-created empty one, holds no intent.
  if (size < kHeaderSize) return {};
  std::vector<uint8_t> bytes(size);
  file_.read(0, bytes.data(), bytes.size());
  return Decode(bytes.data(), bytes.size());
}

void IntentFile::write(const WriteIntent& intent, bool durable) {
  // Both images take the longer length, and the shorter one is padded with zeros, so an append's
  // empty before image becomes L zero bytes.
  const size_t length = std::max(intent.before.size(), intent.after.size());
  bytes_.assign(kHeaderSize + 2 * length, 0);
  uint8_t* b = bytes_.data();
  std::memcpy(b, kMagic, 4);
  b[4] = kVersion;
  // Always written as Pending, whatever intent.state holds.
  b[kStateOffset] = static_cast<uint8_t>(WriteIntent::State::Pending);
  b[6] = static_cast<uint8_t>(intent.op);
  PutLe32(b + 8, intent.recno);
  PutLe32(b + 12, intent.recordsBefore);
  PutLe32(b + 16, static_cast<uint32_t>(length));
  if (!intent.before.empty()) std::memcpy(b + kHeaderSize, intent.before.data(), intent.before.size());
  if (!intent.after.empty()) std::memcpy(b + kHeaderSize + length, intent.after.data(), intent.after.size());
  PutLe32(b + 20, Fnv1a(b + kHeaderSize, 2 * length, Fnv1a(b + 6, 14)));
  // Checked before the write, because afterwards the size is no longer zero.
  const bool fresh = file_.size() == 0;
  file_.write(0, b, bytes_.size());
  if (!durable) return;
  file_.sync();
  // A file just made must also be in its directory after a power loss.
  if (fresh) {
    const size_t slash = file_.path().find_last_of('/');
    // The directory is the path before the last slash: "/" for a file at the root, and the empty
    // string for a bare name.
    SyncDirectory(slash == std::string::npos ? std::string() : slash == 0 ? "/" : file_.path().substr(0, slash));
  }
}

void IntentFile::setState(WriteIntent::State state) {
  const uint8_t s = static_cast<uint8_t>(state);
  // One byte with no sync; the checksum stays valid because the state lies outside it.
  file_.write(kStateOffset, &s, 1);
}

}  // namespace xbase
