// State that one thread writes often while another thread works beside it
// belongs on cache lines of its own: a line two threads write (or one writes
// and one reads) travels between their cores at every write. A value written
// at every record (a vector's end, a string's size, a counter) beside the
// next slot's state of a parallel pass made a two-thread pass cost a third
// more processor time than one thread. Such a struct is declared
// alignas(kCacheLine), or held in an OwnLine.
#pragma once

#include <cstddef>

namespace xbase {

inline constexpr size_t kCacheLine = 64;

template <class T>
struct alignas(kCacheLine) OwnLine {
  T value;
};

}  // namespace xbase
