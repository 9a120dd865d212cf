// libFuzzer target: blob field bytes through the picture detection and the
// JPEG codec (header read, full decode, and a DCT-scaled decode), as the
// picture pane reads them. A damaged picture must end in JpegError, never in
// a crash, an exit or a runaway allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "viewers/codecs/jpeg_codec.h"
#include "viewers/codecs/picture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ravolin::viewers;
  const std::span<const uint8_t> bytes(data, size);
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  (void)DetectPictureKind(bytes);
  try {
    const JpegHeader header = ReadJpegHeader(bytes);
    // Keep the fuzzer's memory in check: the codec's own limit allows
    // 200-megapixel pictures, more than a fuzzing run can hold.
    if (static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height) > 4'000'000)
      return 0;
    const RgbImage scaled = DecodeJpeg(bytes, 16, 16);
    if (scaled.pixels.size() != static_cast<size_t>(scaled.width) * scaled.height * 3u) __builtin_trap();
    const RgbImage full = DecodeJpeg(bytes);
    if (full.width != header.width || full.height != header.height) __builtin_trap();
  } catch (const JpegError&) {
  }
  return 0;
}
