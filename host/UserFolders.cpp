#include "host/UserFolders.h"

#include <cerrno>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace fxplatform {

#if defined(_WIN32)

namespace {

std::string WideToUtf8(const wchar_t* wide, int length) {
  if (length <= 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

// The value of an environment variable as UTF-8 (read wide, so that names outside the ANSI
// code page survive); false when the variable does not exist.
bool EnvUtf8(const wchar_t* name, std::string* value) {
  SetLastError(0);
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    value->clear();
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  std::wstring wide(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, &wide[0], size);
  if (length >= size) return false;  // changed between the two calls
  *value = WideToUtf8(wide.data(), static_cast<int>(length));
  return true;
}

// The shell's documents folder, asked once per process through SHGetFolderPathW found at run
// time (the library stays loaded); empty when the shell does not answer.
std::string ShellDocumentsFolder() {
  static const std::string folder = [] {
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return std::string();
    auto get = reinterpret_cast<GetFolderPath>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetFolderPathW")));
    if (!get) return std::string();
    wchar_t path[260] = {};
    const int kPersonal = 5;  // the user's documents folder
    if (get(nullptr, kPersonal, nullptr, 0, path) != S_OK) return std::string();
    return WideToUtf8(path, static_cast<int>(wcsnlen(path, 260)));
  }();
  return folder;
}

}  // namespace

NativePath ToNativePath(const std::string& narrow) {
  if (narrow.empty()) return NativePath();
  const int size = static_cast<int>(narrow.size());
  UINT codePage = CP_UTF8;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), size, nullptr, 0);
  if (n <= 0) {
    codePage = CP_ACP;
    n = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
    if (n <= 0) return NativePath();
  }
  NativePath wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, narrow.data(), size, &wide[0], n);
  return wide;
}

bool PathExists(const NativePath& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* OpenForAppend(const NativePath& path) {
  if (path.empty()) return nullptr;
  std::FILE* file = _wfopen(path.c_str(), L"ab");
  if (!file) return nullptr;
  // A pipe or a device could make a write wait: only files on a disk are written.
  const intptr_t handle = _get_osfhandle(_fileno(file));
  if (handle == -1 || GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::vector<std::string> QvoDocumentsFolders() {
  std::vector<std::string> folders;
  const std::string shell = ShellDocumentsFolder();
  if (!shell.empty()) folders.push_back(shell + "\\QvoFX\\");
  std::string value;
  for (const wchar_t* name : {L"OneDrive", L"USERPROFILE", L"PUBLIC"}) {
    if (EnvUtf8(name, &value)) folders.push_back(value + "\\Documents\\QvoFX\\");
  }
  return folders;
}

bool LocalTime(int64_t wallNanos, std::tm* out) {
  const std::time_t t = static_cast<std::time_t>(wallNanos / 1000000000LL);
  return localtime_s(out, &t) == 0;
}

#else  // POSIX

NativePath ToNativePath(const std::string& narrow) { return narrow; }

bool PathExists(const NativePath& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

namespace {

// Opens without ever waiting (a FIFO with no writer or no reader would block open() itself, and
// its reads or writes after) and keeps the descriptor only when it is a regular file.
int OpenRegularFile(const NativePath& path, int flags) {
  if (path.empty()) return -1;
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The text of a regular file, at most maxBytes of it; empty when it cannot be read.
std::string ReadSmallFile(const NativePath& path, size_t maxBytes) {
  std::string text;
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return text;
  char buf[4096];
  while (text.size() < maxBytes) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  if (text.size() > maxBytes) text.resize(maxBytes);
  return text;
}

}  // namespace

std::FILE* OpenForAppend(const NativePath& path) {
  const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "ab");
  if (!file) close(fd);
  return file;
}

std::vector<std::string> QvoDocumentsFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return folders;
  std::string dirsFile;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/')
    dirsFile = std::string(config) + "/user-dirs.dirs";
  else
    dirsFile = std::string(home) + "/.config/user-dirs.dirs";
  // A user-dirs file is a few hundred bytes; anything but a regular file is not read.
  std::string documents = DocumentsFolderFromUserDirs(ReadSmallFile(dirsFile, 1 << 16), home);
  if (documents.empty() || documents.back() != '/') documents += '/';
  folders.push_back(documents + "QvoFX/");
  return folders;
}

bool LocalTime(int64_t wallNanos, std::tm* out) {
  const std::time_t t = static_cast<std::time_t>(wallNanos / 1000000000LL);
  return localtime_r(&t, out) != nullptr;
}

#endif

std::string DocumentsFolderFromUserDirs(const std::string& userDirsText, const std::string& home) {
  // Lines read: XDG_DOCUMENTS_DIR="$HOME/Documents" or XDG_DOCUMENTS_DIR="/absolute/path".
  // The last such line counts; a value of any other form is ignored.
  const std::string key = "XDG_DOCUMENTS_DIR=";
  std::string found;
  size_t pos = 0;
  while (pos <= userDirsText.size()) {
    size_t end = userDirsText.find('\n', pos);
    if (end == std::string::npos) end = userDirsText.size();
    std::string line = userDirsText.substr(pos, end - pos);
    pos = end + 1;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, key.size(), key) != 0) continue;
    std::string value = line.substr(first + key.size());
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
      value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      found = home + value.substr(5);
    } else if (!value.empty() && value.front() == '/') {
      found = value;
    }
  }
  if (!found.empty()) return found;
  return home + "/Documents";
}

}  // namespace fxplatform
