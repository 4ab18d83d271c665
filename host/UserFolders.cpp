#include "host/UserFolders.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>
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
  return path.empty() ? nullptr : _wfopen(path.c_str(), L"ab");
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

std::FILE* OpenForAppend(const NativePath& path) {
  return path.empty() ? nullptr : std::fopen(path.c_str(), "ab");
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
  std::ifstream in(dirsFile);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  std::string documents = DocumentsFolderFromUserDirs(text.str(), home);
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
