/*
 * Handles file paths as UTF-8 on top of the platform file calls. On Windows each path is converted
 * to UTF-16 for the wide CRT functions; elsewhere it goes straight to the POSIX or C calls.
 * StatPath classifies a path, and MakeParentDirectories walks a file path's directory prefixes and
 * creates the missing ones. CheckWritable uses both, plus a probing open, to decide before any
 * work whether the output file can be written.
 */
#include "tools/hostlib/FileSystem.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#endif

namespace fxhost {

#ifdef _WIN32
std::wstring Utf8ToWide(const std::string& utf8) {
  // The first call only measures the converted length. An empty input or a failed measurement
  // yields an empty string.
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
  return utf8;
}
#endif

PathKind StatPath(const std::string& path) {
#ifdef _WIN32
  struct _stat64 st {};
  if (_wstat64(Utf8ToWide(path).c_str(), &st) != 0) return PathKind::Missing;
#else
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return PathKind::Missing;
#endif
  // Anything that exists and is not a directory counts as File. Any stat failure, not only a
  // missing entry, counts as Missing.
  return (st.st_mode & S_IFMT) == S_IFDIR ? PathKind::Directory : PathKind::File;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

namespace {
bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

bool MakeDirectory(const std::string& path) {
#ifdef _WIN32
  return _wmkdir(Utf8ToWide(path).c_str()) == 0;
#else
  return mkdir(path.c_str(), 0755) == 0;
#endif
}
}  // namespace

bool MakeParentDirectories(const std::string& path, std::string* error) {
  size_t slash = std::string::npos;
  // Scans backwards for the last separator. With none, or with only a leading one as in
  // "/out.txt", there is no parent to make.
  for (size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) {
      slash = i;
      break;
    }
  }
  if (slash == std::string::npos || slash == 0) return true;
  const std::string dir = path.substr(0, slash);
  // Visits each prefix that ends just before a separator, then the whole directory. For
  // "/a/b/c.txt", dir is "/a/b" and the prefixes are "/a" then "/a/b". Starting at 1 skips the
  // empty prefix before a leading '/'.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && !IsSeparator(dir[pos])) continue;
    const std::string part = dir.substr(0, pos);
#ifdef _WIN32
    if (part.size() == 2 && part[1] == ':') continue;  // a drive, "C:"
#endif
    const PathKind kind = StatPath(part);
    if (kind == PathKind::Directory) continue;
    if (kind == PathKind::File) {
      *error = "cannot create the output directory '" + dir + "': '" + part + "' is a file";
      return false;
    }
    // EEXIST is accepted, so a directory that appeared between the stat and the mkdir is not an
    // error.
    if (!MakeDirectory(part) && errno != EEXIST) {
      *error = "cannot create the output directory '" + dir + "': " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

bool CheckWritable(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "no output file name";
    return false;
  }
  if (!MakeParentDirectories(path, error)) return false;
  const PathKind before = StatPath(path);
  if (before == PathKind::Directory) {
    *error = "cannot write '" + path + "': it is a directory";
    return false;
  }
  // Append mode opens without truncating, so an existing file keeps its contents.
  std::FILE* f = OpenFile(path, "ab");
  if (!f) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  // Only a file this probe created is removed again; an existing file is left in place.
  if (before == PathKind::Missing) {
#ifdef _WIN32
    _wremove(Utf8ToWide(path).c_str());
#else
    std::remove(path.c_str());
#endif
  }
  return true;
}

}  // namespace fxhost
