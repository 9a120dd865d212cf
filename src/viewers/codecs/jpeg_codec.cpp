#include "viewers/codecs/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

namespace ravolin::viewers {
namespace {

// libjpeg reports errors through error_exit, which must not return. Ours
// formats the message and jumps back to the setjmp of the codec function
// that called into libjpeg. Everything that has to survive the jump lives in
// the *State structs below, reached through a reference that never changes
// after setjmp, and no C++ object is created between setjmp and a call into
// libjpeg.
struct ErrorManager {
  jpeg_error_mgr pub{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) that mean the pixels are wrong: libjpeg would fill the
// rest of the picture with grey and carry on. Other warnings (extraneous bytes
// between markers, an unknown JFIF revision) leave the picture intact.
bool IsDamageWarning(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level == -1 && IsDamageWarning(cinfo->err->msg_code)) ErrorExit(cinfo);
  // Everything else is trace output or a harmless warning: nothing is printed.
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
}

// libjpeg allocates whole-image buffers for progressive pictures; cap what
// one decode may take so a lying header cannot exhaust memory.
constexpr long kMaxLibjpegMemory = 1024L * 1024L * 1024L;

struct DecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  JpegHeader header;
  RgbImage* out = nullptr;
  std::vector<uint8_t> row;  // one CMYK scanline
};

void ReadHeaderInto(DecodeState& s, std::span<const uint8_t> data) {
  jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  s.header.width = static_cast<int>(s.cinfo.image_width);
  s.header.height = static_cast<int>(s.cinfo.image_height);
  s.header.components = s.cinfo.num_components;
  s.header.progressive = jpeg_has_multiple_scans(&s.cinfo) != 0;
}

// Returns false when libjpeg raised an error (message in s.err.message), or
// when the picture is too large (message set here).
bool HeaderStep(DecodeState& s, std::span<const uint8_t> data) {
  if (setjmp(s.err.jump)) return false;
  ReadHeaderInto(s, data);
  return true;
}

bool DecodeStep(DecodeState& s, std::span<const uint8_t> data, int targetWidth,
                int targetHeight) {
  if (setjmp(s.err.jump)) return false;
  ReadHeaderInto(s, data);
  if (static_cast<uint64_t>(s.header.width) * static_cast<uint64_t>(s.header.height) >
      kMaxJpegPixels) {
    std::snprintf(s.err.message, sizeof s.err.message, "JPEG picture too large (%d x %d)",
                  s.header.width, s.header.height);
    return false;
  }
  const bool cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  s.cinfo.scale_num =
      static_cast<unsigned>(JpegScaleNumerator(s.header.width, s.header.height, targetWidth,
                                               targetHeight));
  s.cinfo.scale_denom = 8;
  s.cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&s.cinfo);

  const int w = static_cast<int>(s.cinfo.output_width);
  const int h = static_cast<int>(s.cinfo.output_height);
  s.out->width = w;
  s.out->height = h;
  s.out->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3u, 0);
  if (cmyk) s.row.assign(static_cast<size_t>(w) * 4u, 0);
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    uint8_t* dest = s.out->pixels.data() + static_cast<size_t>(s.cinfo.output_scanline) *
                                               static_cast<size_t>(w) * 3u;
    JSAMPROW rowPtr = cmyk ? s.row.data() : dest;
    jpeg_read_scanlines(&s.cinfo, &rowPtr, 1);
    if (cmyk) {
      // Adobe writes CMYK JPEGs inverted (0 = full ink), which is what
      // libjpeg hands back; RGB = inverted-C x inverted-K / 255.
      for (int x = 0; x < w; ++x) {
        const unsigned k = s.row[static_cast<size_t>(x) * 4u + 3u];
        for (int c = 0; c < 3; ++c)
          dest[x * 3 + c] =
              static_cast<uint8_t>(s.row[static_cast<size_t>(x) * 4u + static_cast<size_t>(c)] *
                                   k / 255u);
      }
    }
  }
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

void CreateDecompress(DecodeState& s) {
  s.cinfo.err = &s.err.pub;
  InstallErrorManager(s.err);
  jpeg_create_decompress(&s.cinfo);
  s.cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
}

void CheckInput(std::span<const uint8_t> data) {
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8)
    throw JpegError("JPEG picture: not JPEG data (no FF D8 at the start)");
}

}  // namespace

int JpegScaleNumerator(int width, int height, int targetWidth, int targetHeight) {
  if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) return 8;
  for (int m = 1; m < 8; ++m) {
    // libjpeg's output size at M/8 is ceil(size * M / 8).
    const int64_t w = (static_cast<int64_t>(width) * m + 7) / 8;
    const int64_t h = (static_cast<int64_t>(height) * m + 7) / 8;
    if (w >= targetWidth && h >= targetHeight) return m;
  }
  return 8;
}

JpegHeader ReadJpegHeader(std::span<const uint8_t> data) {
  CheckInput(data);
  DecodeState s;
  CreateDecompress(s);
  const bool ok = HeaderStep(s, data);
  jpeg_destroy_decompress(&s.cinfo);
  if (!ok) throw JpegError(std::string("JPEG picture: ") + s.err.message);
  return s.header;
}

RgbImage DecodeJpeg(std::span<const uint8_t> data, int targetWidth, int targetHeight) {
  CheckInput(data);
  RgbImage image;
  DecodeState s;
  s.out = &image;
  CreateDecompress(s);
  const bool ok = DecodeStep(s, data, targetWidth, targetHeight);
  jpeg_destroy_decompress(&s.cinfo);
  if (!ok) throw JpegError(std::string("JPEG picture: ") + s.err.message);
  return image;
}

namespace {

struct EncodeState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

bool EncodeStep(EncodeState& s, const uint8_t* rgb, int width, int height, std::ptrdiff_t stride,
                int quality) {
  if (setjmp(s.err.jump)) return false;
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.size);
  s.cinfo.image_width = static_cast<JDIMENSION>(width);
  s.cinfo.image_height = static_cast<JDIMENSION>(height);
  s.cinfo.input_components = 3;
  s.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s.cinfo);  // sequential (baseline) Huffman coding, 4:2:0
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  jpeg_start_compress(&s.cinfo, TRUE);
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    // libjpeg does not write through the row pointer.
    JSAMPROW row = const_cast<uint8_t*>(rgb + static_cast<std::ptrdiff_t>(s.cinfo.next_scanline) *
                                                  stride);
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

std::string EncodeJpeg(const uint8_t* rgb, int width, int height, std::ptrdiff_t stride,
                       int quality) {
  if (width <= 0 || height <= 0 || rgb == nullptr || stride < static_cast<std::ptrdiff_t>(width) * 3)
    throw JpegError("JPEG encoding: no picture to encode");
  EncodeState s;
  s.cinfo.err = &s.err.pub;
  InstallErrorManager(s.err);
  jpeg_create_compress(&s.cinfo);
  const bool ok = EncodeStep(s, rgb, width, height, stride, quality);
  jpeg_destroy_compress(&s.cinfo);
  std::string out;
  if (ok && s.buffer != nullptr) out.assign(reinterpret_cast<const char*>(s.buffer), s.size);
  std::free(s.buffer);
  if (!ok) throw JpegError(std::string("JPEG encoding: ") + s.err.message);
  return out;
}

}  // namespace ravolin::viewers
