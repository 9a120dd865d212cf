/*
 * Converts file names between the program's UTF-8 strings and what the system takes: on Windows
 * through UTF-16 with the CP_UTF8 converters, elsewhere by passing the bytes unchanged.
 */
#include "common/utf8_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ravolin {

#ifdef _WIN32

std::wstring WideFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call, with no buffer, returns the UTF-16 length; the second fills a string of
  // exactly that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(WideFromUtf8(utf8)); }

std::string Utf8FromPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode) {
  // The mode is widened too, since _wfopen takes both strings as wide characters.
  return _wfopen(WideFromUtf8(utf8Path).c_str(), WideFromUtf8(mode).c_str());
}

#else

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(std::string(utf8)); }

// path.string() returns the native bytes as stored, with no conversion.
std::string Utf8FromPath(const std::filesystem::path& path) { return path.string(); }

std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode) { return std::fopen(utf8Path.c_str(), mode); }

#endif

}  // namespace ravolin
