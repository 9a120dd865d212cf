// libFuzzer target: the .xlsx writer's deflate encoder on any bytes. The
// first byte cuts the rest into up to three pieces (two cut points taken
// from it), each deflated apart, the last one ending the stream; the pieces
// joined must inflate (zlib) to exactly the input, within the encoder's
// bound. Anything else aborts.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/fast_deflate.h"

namespace {

std::string Inflate(const std::vector<unsigned char>& stream, size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  std::string out(expected + 1, '\0');
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END || z.avail_in != 0) std::abort();
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  // Cut points at the fractions the first byte's two halves say (0-15 of 15ths).
  size_t cuts[] = {in.size() * (data[0] >> 4) / 15, in.size() * (data[0] & 15) / 15};
  if (cuts[0] > cuts[1]) std::swap(cuts[0], cuts[1]);
  const std::string_view pieces[] = {in.substr(0, cuts[0]), in.substr(cuts[0], cuts[1] - cuts[0]),
                                     in.substr(cuts[1])};
  std::vector<unsigned char> joined, part;
  for (size_t i = 0; i < 3; ++i) {
    ravolin::excel::DeflateFast(pieces[i], i == 2, part);
    if (part.size() > ravolin::excel::DeflateFastBound(pieces[i].size())) std::abort();
    joined.insert(joined.end(), part.begin(), part.end());
  }
  if (Inflate(joined, in.size()) != in) std::abort();
  return 0;
}
