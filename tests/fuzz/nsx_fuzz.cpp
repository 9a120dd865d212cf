// libFuzzer target: .nsx pages and whole .nsx bags from arbitrary bytes.
//
// Input layout: byte 0 bit 0 picks the mode.
//  - 0, one page: byte 1 gives the key length (1 + byte % 249), byte 2 bit 0
//    the pad byte (blank / 00) and bit 1 whether a previous key follows
//    (key-length bytes); the rest is the page, zero-filled to 1024 bytes.
//    A page that decodes must encode again (when it fits) and decode to the
//    same entries.
//  - 1, a bag: the rest is the file. It is opened, every tag walked, and a
//    key inserted into and removed from each tag.
// Any xbase::Error is a fine outcome; a crash, a hang, a leak or a read
// outside the bytes is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/error.h"
#include "engine/index/nsx_page.h"
#include "engine/index/structural_index.h"
#include "fuzz_work_dir.h"

namespace {

using namespace xbase::index;

std::string WorkFile() { return fuzzsupport::WorkDir("ravolin-nsx-fuzz") + "/f.nsx"; }

bool Same(const nsx::Node& a, const nsx::Node& b) {
  if (a.leaf != b.leaf || a.children != b.children || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i)
    if (a.entries[i].key != b.entries[i].key || a.entries[i].recno != b.entries[i].recno) return false;
  return true;
}

void OnePage(const uint8_t* data, size_t size) {
  if (size < 2) return;
  nsx::KeyFormat format;
  format.keyLength = 1 + data[0] % nsx::kMaxKeyLength;
  format.pad = (data[1] & 1) ? '\0' : ' ';
  std::string previous;
  data += 2;
  size -= 2;
  if (data[-1] & 2) {
    if (size < format.keyLength) return;
    previous.assign(reinterpret_cast<const char*>(data), format.keyLength);
    data += format.keyLength;
    size -= format.keyLength;
  }
  uint8_t page[nsx::kPageSize] = {};
  std::memcpy(page, data, size < nsx::kPageSize ? size : nsx::kPageSize);
  nsx::Node node;
  try {
    node = nsx::DecodePage(page, format, previous, "fuzz page");
  } catch (const xbase::Error&) {
    return;
  }
  for (const KeyEntry& e : node.entries)
    if (e.key.size() != format.keyLength) std::abort();
  if (node.leaf ? nsx::LeafSize(node.entries, previous, format) > nsx::kPageSize
                : node.entries.size() > nsx::MaxBranchEntries(format))
    return;
  // A leaf's keys must be in order for the compression against the previous
  // key to hold; the decoder does not ask for it, so skip unordered pages.
  std::string_view last = previous;
  for (const KeyEntry& e : node.entries) {
    if (node.leaf && std::string_view(e.key) < last) return;
    last = e.key;
  }
  uint8_t again[nsx::kPageSize];
  nsx::EncodePage(node, page[0] & nsx::kNodeRoot, previous, format, again);
  if (!Same(node, nsx::DecodePage(again, format, previous, "fuzz page again"))) std::abort();
}

void OneBag(const uint8_t* data, size_t size) {
  const std::string path = WorkFile();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    auto index = OpenNsx(path, false);
    for (size_t t = 0; t < index->tags().size(); ++t) {
      size_t walked = 0;
      index->forEachEntry(t, [&](std::string_view, uint32_t) { ++walked; });
      const std::string key(static_cast<size_t>(index->tags()[t].keyLength), 'K');
      try {
        index->insert(t, key, 7);
        index->remove(t, key, 7);
      } catch (const xbase::Error&) {
      }
    }
  } catch (const xbase::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    OneBag(data + 1, size - 1);
  } else {
    OnePage(data + 1, size - 1);
  }
  return 0;
}
