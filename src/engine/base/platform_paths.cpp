// What the platform layer does the same on every system: the file-name
// routines ('/' separates names everywhere, and on Windows '\\' does too)
// and the parts of PlatformFile that ask the system nothing themselves.
#include "engine/base/platform_file.h"

namespace xbase {

namespace {

// Windows: '\\' separates names too, and names match without regard to case.
#ifdef _WIN32
constexpr bool kWindowsNames = true;
#else
constexpr bool kWindowsNames = false;
#endif

// The last separator in `path`, npos when there is none.
size_t LastSeparator(const std::string& path) {
  return path.find_last_of(kWindowsNames ? "/\\" : "/");
}

}  // namespace

void PlatformFile::setMappedWrites(bool on) {
  on = on && writable_;
  if (on == mappedWrites_) return;
  mappedWrites_ = on;
  remap();
}

std::string FindFileNoCase(const std::string& dir, const std::string& name) {
  auto join = [&](const std::string& n) { return JoinPath(dir, n); };
  // Windows finds a file whatever the case of the name asked for; the
  // folder's entry gives the name as the file has it (messages show it).
  if (!kWindowsNames && FileExists(join(name))) return join(name);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
  };
  const std::string wanted = lower(name);
  for (const std::string& entry : ListDirectory(dir))
    if (lower(entry) == wanted && FileExists(join(entry))) return join(entry);
  return {};
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/' || (kWindowsNames && dir.back() == '\\')) return dir + name;
  return dir + "/" + name;
}

void SplitPath(const std::string& path, std::string* dir, std::string* file) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) {
    *dir = "";
    *file = path;
  } else {
    *dir = path.substr(0, slash);
    *file = path.substr(slash + 1);
  }
}

std::string FileBaseName(const std::string& path) {
  size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StripExtension(const std::string& file) {
  size_t dot = file.find_last_of('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string LowerExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

}  // namespace xbase
