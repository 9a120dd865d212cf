// File names as the program holds them (UTF-8 in std::string) handed to the
// standard library and to the system, and back. On Linux a name's bytes pass
// as they are. On Windows the standard library reads a narrow name in the
// ANSI code page, which cannot spell every name (a Korean name on a Western
// system), so names cross as UTF-16.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace ravolin {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// std::fopen for a UTF-8 name (_wfopen on Windows).
std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode);

#ifdef _WIN32
// UTF-8 and UTF-16 for the wide-character Windows API; a broken sequence
// becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
#endif

}  // namespace ravolin
