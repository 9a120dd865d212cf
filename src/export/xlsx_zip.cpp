#include "export/xlsx_zip.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "common/utf8_path.h"
#include "engine/base/error.h"
#include "engine/base/platform_file.h"
#include "export/biff_bytes.h"

namespace ravolin::excel {

namespace {

constexpr size_t kInputChunk = 1 << 18;
constexpr uint64_t kZip32Limit = 0xFFFFFFFFu;
constexpr uint16_t kDosTime = 0;                           // 00:00:00
constexpr uint16_t kDosDate = (2000 - 1980) << 9 | 1 << 5 | 1;  // 2000-01-01

}  // namespace

ZipWriter::ZipWriter(const std::string& path) : path_(path) {
  file_ = ravolin::OpenStdioFile(path, "wb");
  if (!file_)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot create " + path + ": " + std::strerror(errno));
  output_.resize(kInputChunk);
}

ZipWriter::~ZipWriter() {
  if (stream_) {
    deflateEnd(static_cast<z_stream*>(stream_));
    delete static_cast<z_stream*>(stream_);
  }
  if (file_) {
    std::fclose(file_);
    if (!finished_) xbase::RemoveFile(path_);
  }
}

void ZipWriter::put(const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, file_) != size)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot write " + path_ + ": " + std::strerror(errno));
  offset_ += size;
}

void ZipWriter::beginMember(const std::string& name) {
  Member m;
  m.name = name;
  m.offset = offset_;
  members_.push_back(m);
  uint8_t h[30] = {};
  PutLe32(h, 0x04034b50);
  PutLe16(h + 4, 20);
  PutLe16(h + 6, 0x0800);
  PutLe16(h + 8, 8);
  PutLe16(h + 10, kDosTime);
  PutLe16(h + 12, kDosDate);
  PutLe16(h + 26, static_cast<uint16_t>(name.size()));
  put(h, sizeof h);
  put(name.data(), name.size());
  auto* z = new z_stream{};
  stream_ = z;
  if (deflateInit2(z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot start compression for " + path_);
  input_.clear();
}

void ZipWriter::write(std::string_view bytes) {
  input_.append(bytes);
  if (input_.size() >= kInputChunk) deflateInput(false);
}

void ZipWriter::deflateInput(bool finish) {
  auto* z = static_cast<z_stream*>(stream_);
  Member& m = members_.back();
  m.crc = static_cast<uint32_t>(crc32(m.crc, reinterpret_cast<const Bytef*>(input_.data()),
                                      static_cast<uInt>(input_.size())));
  m.size += input_.size();
  z->next_in = reinterpret_cast<Bytef*>(input_.data());
  z->avail_in = static_cast<uInt>(input_.size());
  int rc;
  do {
    z->next_out = output_.data();
    z->avail_out = static_cast<uInt>(output_.size());
    rc = deflate(z, finish ? Z_FINISH : Z_NO_FLUSH);
    size_t produced = output_.size() - z->avail_out;
    put(output_.data(), produced);
    m.compressed += produced;
  } while (z->avail_out == 0 || (finish && rc != Z_STREAM_END));
  input_.clear();
  if (m.size > kZip32Limit || offset_ > kZip32Limit)
    throw xbase::Error(xbase::ErrorKind::NotSupported, "the workbook is too large (over 4 GB): " + path_);
}

void ZipWriter::endMember() {
  deflateInput(true);
  auto* z = static_cast<z_stream*>(stream_);
  deflateEnd(z);
  delete z;
  stream_ = nullptr;
  const Member& m = members_.back();
  uint8_t sizes[12];
  PutLe32(sizes, m.crc);
  PutLe32(sizes + 4, static_cast<uint32_t>(m.compressed));
  PutLe32(sizes + 8, static_cast<uint32_t>(m.size));
  if (std::fseek(file_, static_cast<long>(m.offset + 14), SEEK_SET) != 0 ||
      std::fwrite(sizes, 1, 12, file_) != 12 || std::fseek(file_, 0, SEEK_END) != 0)
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot write " + path_ + ": " + std::strerror(errno));
}

void ZipWriter::finish() {
  const uint64_t cdStart = offset_;
  for (const Member& m : members_) {
    uint8_t h[46] = {};
    PutLe32(h, 0x02014b50);
    PutLe16(h + 4, 20);
    PutLe16(h + 6, 20);
    PutLe16(h + 8, 0x0800);
    PutLe16(h + 10, 8);
    PutLe16(h + 12, kDosTime);
    PutLe16(h + 14, kDosDate);
    PutLe32(h + 16, m.crc);
    PutLe32(h + 20, static_cast<uint32_t>(m.compressed));
    PutLe32(h + 24, static_cast<uint32_t>(m.size));
    PutLe16(h + 28, static_cast<uint16_t>(m.name.size()));
    PutLe32(h + 42, static_cast<uint32_t>(m.offset));
    put(h, sizeof h);
    put(m.name.data(), m.name.size());
  }
  uint8_t e[22] = {};
  PutLe32(e, 0x06054b50);
  PutLe16(e + 8, static_cast<uint16_t>(members_.size()));
  PutLe16(e + 10, static_cast<uint16_t>(members_.size()));
  PutLe32(e + 12, static_cast<uint32_t>(offset_ - cdStart));
  PutLe32(e + 16, static_cast<uint32_t>(cdStart));
  put(e, sizeof e);
  if (offset_ > kZip32Limit)
    throw xbase::Error(xbase::ErrorKind::NotSupported, "the workbook is too large (over 4 GB): " + path_);
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    xbase::RemoveFile(path_);
    throw xbase::Error(xbase::ErrorKind::IOError, "cannot write " + path_ + ": " + std::strerror(errno));
  }
  finished_ = true;
}

}  // namespace ravolin::excel
