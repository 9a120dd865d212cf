// A compound file's stream read through its FAT or mini-FAT (cfb_reader.h).
//
// Layout read here (all numbers little-endian): a 512-byte header, then
// sectors of 2^shift bytes, sector s at file offset (s + 1) << shift.
//   header 0x00 signature D0 CF 11 E0 A1 B1 1A E1, 0x1E sector shift (9 or
//   12), 0x20 mini sector shift (6), 0x2C FAT sector count, 0x30 first
//   directory sector, 0x38 mini stream cutoff, 0x3C first mini-FAT sector,
//   0x44 first DIFAT sector, 0x48 DIFAT sector count, 0x4C 109 FAT sector
//   numbers (the rest in DIFAT sectors: sector/4 - 1 numbers and the next).
//   directory entry (128 bytes): UTF-16 name, 0x40 name bytes with the
//   terminator, 0x42 type (2 stream, 5 root), 0x74 start sector, 0x78 size.
//   The root entry's chain is the mini stream, cut into 64-byte sectors.
#include "cli/cfb_reader.h"

#include <cstdint>
#include <vector>

namespace cli {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxRegular = 0xFFFFFFFA;  // sector numbers above are markers
constexpr size_t kHeaderSize = 512;
constexpr size_t kEntrySize = 128;

uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

[[noreturn]] void Bad(const std::string& what) { throw SheetError("not a sound compound file: " + what); }

class Compound {
 public:
  explicit Compound(std::string_view bytes) : bytes_(bytes) {
    if (!IsCompoundFile(bytes) || bytes.size() < kHeaderSize) Bad("no compound-file header");
    const uint16_t shift = U16(bytes, 0x1E), miniShift = U16(bytes, 0x20);
    if (shift != 9 && shift != 12) Bad("a sector size of 2^" + std::to_string(shift) + " bytes");
    if (miniShift != 6) Bad("a mini sector size of 2^" + std::to_string(miniShift) + " bytes");
    sector_ = size_t{1} << shift;
    sectors_ = bytes.size() > sector_ ? (bytes.size() - sector_ + sector_ - 1) / sector_ : 0;
    miniCutoff_ = U32(bytes, 0x38);
    readFat();
    directory_ = chain(U32(bytes, 0x30), fat_, "directory");
    const std::string miniFat = chain(U32(bytes, 0x3C), fat_, "mini-FAT");
    for (size_t at = 0; at + 4 <= miniFat.size(); at += 4) miniFat_.push_back(U32(miniFat, at));
    if (directory_.size() < kEntrySize || static_cast<uint8_t>(directory_[0x42]) != 5) Bad("no root entry");
    miniStream_ = chain(U32(directory_, 0x74), fat_, "mini stream");
    miniStream_.resize(std::min<size_t>(miniStream_.size(), U32(directory_, 0x78)));
  }

  std::string stream(std::initializer_list<std::u16string_view> names) const {
    for (size_t at = 0; at + kEntrySize <= directory_.size(); at += kEntrySize) {
      if (directory_[at + 0x42] != 2) continue;
      const size_t nameBytes = std::min<size_t>(U16(directory_, at + 0x40), 64);
      std::u16string name;
      for (size_t i = 0; i + 1 < nameBytes; i += 2) {
        const char16_t c = U16(directory_, at + i);
        if (c == 0) break;
        name += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
      }
      bool wanted = false;
      for (std::u16string_view n : names) {
        std::u16string lower(n);
        for (char16_t& c : lower)
          if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        wanted = wanted || lower == name;
      }
      if (!wanted) continue;
      // Version 3 files keep junk in the size's high half; no stream is
      // longer than the file holding it.
      const uint64_t size = U32(directory_, at + 0x78);
      if (size > bytes_.size()) Bad("a stream longer than the file");
      std::string out = size < miniCutoff_ ? miniChain(U32(directory_, at + 0x74)) : chain(U32(directory_, at + 0x74), fat_, "stream");
      if (out.size() < size) Bad("a stream longer than its sectors");
      out.resize(static_cast<size_t>(size));
      return out;
    }
    throw SheetError("no workbook stream in the compound file");
  }

 private:
  std::string_view sectorBytes(uint32_t s, const char* what) const {
    if (s >= sectors_) Bad(std::string("a ") + what + " sector past the end of the file");
    const size_t at = (static_cast<size_t>(s) + 1) * sector_;
    return bytes_.substr(at, std::min(sector_, bytes_.size() - at));
  }

  void readFat() {
    std::vector<uint32_t> fatSectors;
    for (size_t i = 0; i < 109; ++i) fatSectors.push_back(U32(bytes_, 0x4C + 4 * i));
    const size_t perDifat = sector_ / 4 - 1;
    std::vector<bool> seen(sectors_);
    for (uint32_t d = U32(bytes_, 0x44), n = 0; d <= kMaxRegular && n < U32(bytes_, 0x48); ++n) {
      if (d >= sectors_ || seen[d]) Bad("a DIFAT chain that loops or leaves the file");
      seen[d] = true;
      const std::string_view s = sectorBytes(d, "DIFAT");
      if (s.size() < sector_) Bad("a cut DIFAT sector");
      for (size_t i = 0; i < perDifat; ++i) fatSectors.push_back(U32(s, 4 * i));
      d = U32(s, 4 * perDifat);
    }
    const uint32_t count = U32(bytes_, 0x2C);
    for (uint32_t i = 0, taken = 0; i < fatSectors.size() && taken < count; ++i) {
      if (fatSectors[i] > kMaxRegular) continue;
      ++taken;
      const std::string_view s = sectorBytes(fatSectors[i], "FAT");
      for (size_t at = 0; at + 4 <= s.size(); at += 4) fat_.push_back(U32(s, at));
      // Entries for sectors the file does not have mean nothing.
      if (fat_.size() >= sectors_) break;
    }
  }

  // The sectors of a chain in `table` from `first`, joined.
  std::string chain(uint32_t first, const std::vector<uint32_t>& table, const char* what) const {
    std::string out;
    std::vector<bool> seen(sectors_);
    for (uint32_t s = first; s != kEndOfChain;) {
      if (s > kMaxRegular) break;  // a free sector ends a chain in files written sloppily
      if (s >= sectors_ || s >= table.size()) Bad(std::string("a ") + what + " chain that leaves the file");
      if (seen[s]) Bad(std::string("a ") + what + " chain that loops");
      seen[s] = true;
      out.append(sectorBytes(s, what));
      s = table[s];
    }
    return out;
  }

  std::string miniChain(uint32_t first) const {
    std::string out;
    const size_t count = miniStream_.size() / 64;
    std::vector<bool> seen(count);
    for (uint32_t s = first; s != kEndOfChain;) {
      if (s > kMaxRegular) break;
      if (s >= count || s >= miniFat_.size()) Bad("a mini-stream chain that leaves the mini stream");
      if (seen[s]) Bad("a mini-stream chain that loops");
      seen[s] = true;
      out.append(miniStream_, static_cast<size_t>(s) * 64, 64);
      s = miniFat_[s];
    }
    return out;
  }

  std::string_view bytes_;
  size_t sector_ = 512, sectors_ = 0;
  uint32_t miniCutoff_ = 4096;
  std::vector<uint32_t> fat_, miniFat_;
  std::string directory_, miniStream_;
};

}  // namespace

bool IsCompoundFile(std::string_view bytes) { return bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8); }

std::string ReadCompoundStream(std::string_view bytes, std::initializer_list<std::u16string_view> names) {
  return Compound(bytes).stream(names);
}

}  // namespace cli
