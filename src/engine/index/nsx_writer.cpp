// Bottom-up writer of whole .nsx bags (see nsx_writer.h; page layouts in
// nsx_header.h and nsx_page.h), and WriteNsx of structural_index.h.
#include "engine/index/nsx_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/error.h"
#include "engine/index/structural_index.h"
#include "engine/base/platform_file.h"

namespace xbase::index::nsx {

namespace {

// Leaves are filled to four fifths, so that the inserts that follow a
// rebuild do not split nearly every leaf they touch.
constexpr size_t kLeafFill = kPageSize * 4 / 5;

class TreeWriter {
 public:
  TreeWriter(const KeyFormat& format, uint64_t& next, const PageSink& sink)
      : format_(format), next_(next), sink_(sink) {}

  // Writes the tree of `entries` and returns its root page.
  uint32_t write(const std::vector<KeyEntry>& entries) {
    Node node;
    if (entries.empty()) return put(node, true, "");

    // Leaves: as many entries as kLeafFill holds; the entry after a full
    // leaf goes up as the separator before the next one.
    std::vector<uint32_t> children;
    std::vector<const KeyEntry*> separators;
    const size_t n = entries.size();
    for (size_t i = 0; i < n;) {
      const size_t start = i;
      size_t tails = 0;
      uint32_t maxRecno = 0;
      while (i < n) {
        const size_t tail = LeafEntryTailSize(entries[i].key, i ? std::string_view(entries[i - 1].key) : "", format_);
        const uint32_t m = std::max(maxRecno, entries[i].recno);
        if (i > start && kLeafHeaderSize + tails + tail + (i - start + 1) * RecnoBytesFor(m) > kLeafFill) break;
        tails += tail;
        maxRecno = m;
        ++i;
      }
      // The last entry cannot be a separator: it would leave an empty leaf.
      if (i == n - 1) --i;
      node.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(start),
                          entries.begin() + static_cast<std::ptrdiff_t>(i));
      children.push_back(put(node, false, start ? std::string_view(entries[start - 1].key) : ""));
      if (i < n) separators.push_back(&entries[i++]);
    }
    if (children.size() == 1) return put(node, true, "", children[0]);

    // Branch levels until one page is left.
    node.leaf = false;
    const size_t perBranch = MaxBranchEntries(format_) + 1;  // children
    while (children.size() > 1) {
      const size_t k = children.size();
      const bool top = k <= perBranch;
      std::vector<uint32_t> upperChildren;
      std::vector<const KeyEntry*> upperSeparators;
      for (size_t j = 0; j < k;) {
        size_t m = std::min(perBranch, k - j);
        if (k - j - m == 1) --m;  // never leave a single child for the last branch
        node.children.assign(children.begin() + static_cast<std::ptrdiff_t>(j),
                             children.begin() + static_cast<std::ptrdiff_t>(j + m));
        node.entries.clear();
        for (size_t s = j; s + 1 < j + m; ++s) node.entries.push_back(*separators[s]);
        upperChildren.push_back(put(node, top, ""));
        if (j + m < k) upperSeparators.push_back(separators[j + m - 1]);
        j += m;
      }
      children = std::move(upperChildren);
      separators = std::move(upperSeparators);
    }
    return children[0];
  }

 private:
  uint32_t put(const Node& node, bool root, std::string_view before, uint32_t at = 0) {
    if (at == 0) {
      if (next_ + kPageSize > 0xFFFFFFFFu)
        throw Error(ErrorKind::NotSupported, "an NSX index cannot grow past 4 GB");
      at = static_cast<uint32_t>(next_);
      next_ += kPageSize;
    }
    EncodePage(node, root, before, format_, page_);
    sink_(at, page_);
    return at;
  }

  KeyFormat format_;
  uint64_t& next_;
  const PageSink& sink_;
  uint8_t page_[kPageSize];
};

}  // namespace

uint64_t WriteBag(const std::vector<BagTag>& tags, uint16_t version, const PageSink& sink) {
  RootHeader root;
  root.version = version;
  root.freePage = kNoPage;
  uint8_t page[kPageSize];
  uint64_t next = kPageSize;
  for (const BagTag& tag : tags) root.tags.push_back({tag.name, 0});
  // Everything the bag cannot hold is refused before the first page goes out.
  EncodeRootHeader(root, page);
  const std::vector<KeyEntry> none;
  for (const BagTag& tag : tags) {
    EncodeTagHeader(tag.header, page);
    const KeyFormat format = FormatOf(tag.header);
    const std::vector<KeyEntry>& entries = tag.entries ? *tag.entries : none;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].key.size() != format.keyLength)
        throw Error(ErrorKind::InvalidArgument, "tag " + tag.name + ": a key of " +
                                                    std::to_string(entries[i].key.size()) +
                                                    " bytes for a key length of " +
                                                    std::to_string(format.keyLength));
      if (i > 0 && !EntryLess(entries[i - 1], entries[i]))
        throw Error(ErrorKind::InvalidArgument, "tag " + tag.name + ": entries are not in order at record " +
                                                    std::to_string(entries[i].recno));
    }
  }

  for (size_t t = 0; t < tags.size(); ++t) {
    const BagTag& tag = tags[t];
    const KeyFormat format = FormatOf(tag.header);
    const std::vector<KeyEntry>& entries = tag.entries ? *tag.entries : none;
    const uint32_t headerOffset = static_cast<uint32_t>(next);
    next += kPageSize;
    root.tags[t].header = headerOffset;
    TagHeader header = tag.header;
    header.root = TreeWriter(format, next, sink).write(entries);
    EncodeTagHeader(header, page);
    sink(headerOffset, page);
  }
  root.fileSize = static_cast<uint32_t>(next);
  EncodeRootHeader(root, page);
  sink(0, page);
  return next;
}

}  // namespace xbase::index::nsx

namespace xbase::index {

void WriteNsx(const std::string& path, const std::vector<TagDefinition>& tags,
              const std::vector<std::vector<KeyEntry>>& sortedEntries) {
  if (sortedEntries.size() != tags.size())
    throw Error(ErrorKind::InvalidArgument, "WriteNsx: one entry list a tag is needed");
  std::vector<nsx::BagTag> bag(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    bag[i].name = tags[i].name;
    bag[i].header = nsx::FromDefinition(tags[i]);
    bag[i].entries = &sortedEntries[i];
  }
  // The bag is put together in memory and written in one piece, as the
  // .cdx writer does: the system then holds the file in large pages, so
  // that the upkeep's later stores into its mapping do not cost a fault per
  // small page. The file is made only once the bag is known to be writable.
  std::vector<uint8_t> bytes;
  const uint64_t size = nsx::WriteBag(bag, 1, [&](uint64_t offset, const uint8_t* page) {
    if (bytes.size() < offset + nsx::kPageSize) bytes.resize(offset + nsx::kPageSize);
    std::memcpy(bytes.data() + offset, page, nsx::kPageSize);
  });
  bytes.resize(size);
  PlatformFile file;
  file.create(path);
  file.write(0, bytes.data(), bytes.size());
  file.truncate(size);
  file.sync();
}

}  // namespace xbase::index
