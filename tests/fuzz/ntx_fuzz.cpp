// libFuzzer target: a damaged .ntx from arbitrary bytes (the whole file).
// It is opened, walked, sampled, searched, and a key is inserted and removed
// again. Any xbase::Error is a fine outcome; a crash, a hang, a leak or a
// read outside the bytes is a fault.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/base/error.h"
#include "engine/index/ntx_index.h"
#include "fuzz_work_dir.h"

namespace {

using namespace xbase::index;

std::string WorkFile() { return fuzzsupport::WorkDir("ravolin-ntx-fuzz") + "/f.ntx"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WorkFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    SampleNtx(path, 64);
  } catch (const xbase::Error&) {
  }
  try {
    auto index = OpenNtx(path, false);
    size_t walked = 0;
    index->forEachEntry(0, [&](std::string_view, uint32_t) { ++walked; });
    const std::string key(static_cast<size_t>(index->tags()[0].keyLength), 'K');
    index->firstWithKey(0, key);
    try {
      index->insert(0, key, 7);
      index->remove(0, key, 7);
      index->forEachEntry(0, [&](std::string_view, uint32_t) { --walked; });
    } catch (const xbase::Error&) {
    }
  } catch (const xbase::Error&) {
  }
  return 0;
}
